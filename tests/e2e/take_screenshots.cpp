// Pictures of the program for its documentation, on a 640 × 400 desktop of its own:
//   take_screenshots DIRECTORY
// writes screenshot.png (the window over a desktop), menu.png, kwsk.png and apology.png there.
#include "Program.h"

#include <X11/keysym.h>

#include <cmath>
#include <cstdio>
#include <iostream>

namespace e2e {
namespace {

constexpr int ScreenWidth = 640;
constexpr int ScreenHeight = 400;

// Blends each 8-bit channel on its own, so no carry crosses from one colour into the next. With t
// = 0 the result is a, with t = 1 it is b; t must stay within 0 to 1 to keep a channel in its
// byte.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, double t) {
    auto channel = [&](int shift) {
        double from = double(a >> shift & 0xFF);
        double to = double(b >> shift & 0xFF);
        return std::uint32_t(std::lround(from + (to - from) * t)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

// A calm desktop: a sky-blue to deep-blue gradient with a soft light in the upper left.
Image Desktop() {
    Image desktop(ScreenWidth, ScreenHeight);
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) {
            std::uint32_t sky = Mix(0x6FA3D8, 0x1D3557, double(y) / (ScreenHeight - 1));
            // Offsets are fractions of the screen's sides, so the light is an ellipse with the
            // desktop's proportions, centred on (160, 80). There glow peaks at 0.35 and lifts the
            // sky's red from 95 to 151; towards the far corner it fades to almost nothing.
            double dx = (x - ScreenWidth * 0.25) / ScreenWidth;
            double dy = (y - ScreenHeight * 0.2) / ScreenHeight;
            double glow = std::exp(-(dx * dx + dy * dy) * 6.0) * 0.35;
            desktop.Set(x, y, Mix(sky, 0xFFFFFF, glow));
        }
    return desktop;
}

void Require(bool ok, const char* what) {
    if (!ok) throw HarnessError(what);
}

// The barrier comes before the capture, and its failure throws, so no picture is written from a
// program that no longer answers.
void Take(ProgramSession& session, const std::filesystem::path& path) {
    Require(session.Barrier(), "the program stopped answering");
    Screenshot(session.display(), path);
    std::cout << path.string() << "\n";
}

void TakeBox(ProgramSession& session, KeySym entry, std::string_view caption,
             const std::filesystem::path& path) {
    Require(session.PickFromMenu(entry), "the menu did not open");
    // The polling lambda stores each lookup here, so once the wait succeeds this holds the window
    // whose closing is awaited below.
    Window box = None;
    Require(WaitUntil([&] { return (box = session.FindBox(caption)) != None; }, DefaultTimeout,
                      "the box"),
            "the box did not show");
    Take(session, path);
    TapKey(session.display(), XK_Return);
    // Waiting for the box to go keeps it out of the next picture and off the screen when the next
    // menu is opened.
    Require(WaitUntil([&] { return !IsWindowViewable(session.display(), box); }, DefaultTimeout,
                      "the box to close"),
            "the box did not close");
}

// Any failed step throws and ends the run; pictures already written stay in the directory.
int Run(const std::filesystem::path& directory) {
    std::filesystem::create_directories(directory);
    ProgramSession session({ScreenWidth, ScreenHeight, true});
    SetRootPicture(session.display(), Desktop());
    MovePointer(session.display(), 20, ScreenHeight - 20); // no pointer over the picture
    Take(session, directory / "screenshot.png");

    const Point fish = session.OnScreen(PictureFacts::Get().fish);
    Window menu = session.OpenMenu(fish);
    Require(menu != None, "the menu did not open");
    Take(session, directory / "menu.png");
    TapKey(session.display(), XK_Escape);
    // TakeBox opens a menu of its own, so this one must be gone first.
    Require(WaitUntil([&] { return !IsWindowViewable(session.display(), menu); }, DefaultTimeout,
                      "the menu to close"),
            "the menu did not close");

    TakeBox(session, XK_s, DefinitionsCaption, directory / "kwsk.png");
    TakeBox(session, XK_w, ApologyCaption, directory / "apology.png");
    return 0;
}

} // namespace
} // namespace e2e

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    // Exit status 1 means a step failed, 2 a wrong command line.
    try {
        return e2e::Run(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "take_screenshots: %s\n", error.what());
        return 1;
    }
}
