// A program on the component library whose handlers throw, for the fault tests: a square
// picture whose OnMouseDown throws forms::Exception on the left button, a standard library
// exception on the right and EAbort on the middle one; with --throw-from-timer, a timer throws
// once soon after the start. Each handler says on stdout what it is about to do, so that a test
// knows it ran even when nothing is shown.
#include "forms/Forms.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

using namespace forms;

const char forms::ExecutableName[] = "throwing_handler";
const char forms::DesktopEntryId[] = "throwing_handler";

namespace {

constexpr const char* Title = "Throwing handler";
constexpr int Side = 64;

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A Side x Side picture of one colour, as a 24-bit BMP file.
std::vector<std::uint8_t> SquareBmp() {
    const std::size_t row = (Side * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + row * Side, 0);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            file[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, std::uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, Side);
    put32(22, Side);
    file[26] = 1;  // planes
    file[28] = 24; // bits per pixel
    for (std::size_t y = 0; y < Side; ++y)
        for (std::size_t x = 0; x < Side; ++x) {
            std::uint8_t* pixel = &file[54 + y * row + x * 3];
            pixel[0] = 0xCC; // blue
            pixel[1] = 0x66; // green
            pixel[2] = 0x33; // red
        }
    return file;
}

} // namespace

class TThrowingForm : public TForm {
public:
    using TForm::TForm;

    TImage* Image = nullptr;
    TTimer* Timer = nullptr;

    void ImageMouseDown(TObject*, TMouseButton button, TShiftState, int, int) {
        switch (button) {
        case mbLeft:
            Say("left: throwing forms::Exception");
            throw Exception("A handler failed on purpose");
        case mbRight:
            Say("right: throwing std::runtime_error");
            throw std::runtime_error("A library call failed on purpose");
        case mbMiddle:
            Say("middle: throwing EAbort");
            throw EAbort();
        }
    }

    void TimerTick(TObject*) {
        Timer->Enabled = false; // once
        Say("timer: throwing forms::Exception");
        throw Exception("A timer failed on purpose");
    }
};

void Define(TThrowingForm& form) {
    form.Name = "ThrowingForm";
    form.Left = 100;
    form.Top = 100;
    form.BorderStyle = bsNone;
    form.ClientWidth = Side;
    form.ClientHeight = Side;

    form.Image = Create<TImage>(&form);
    form.Image->SetParent(&form);
    form.Image->AutoSize = true;
    form.Image->SetPicture(TBitmap::FromBmp(SquareBmp()));
    form.Image->OnMouseDown = Bind(&form, &TThrowingForm::ImageMouseDown);

    form.Timer = Create<TTimer>(&form);
    form.Timer->Enabled = false;
    form.Timer->Interval = 10;
    form.Timer->OnTimer = Bind(&form, &TThrowingForm::TimerTick);
}

int main(int argc, char** argv) {
    Application->Initialize();
    Application->Title = std::string(Title);
    TThrowingForm* form = nullptr;
    Application->CreateForm(form);
    if (argc > 1 && std::strcmp(argv[1], "--throw-from-timer") == 0) form->Timer->Enabled = true;
    Application->Run();
    return 0;
}
