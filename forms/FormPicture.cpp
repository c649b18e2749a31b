#include "FormPicture.h"

#include "Bitmap.h"
#include "Form.h"

#include <algorithm>

namespace forms {
namespace {

// The runs of pixels other than `key` in each row (all of each row where `keyed` is false).
// Every pixel passes here at start-up: the rows are compared as words, and the bits of
// `visible` are then set a run at a time.
std::vector<FormPicture::Run> VisibleRunsOf(const std::vector<std::uint32_t>& pixels, int width,
                                            int height, bool keyed, std::uint32_t key) {
    std::vector<FormPicture::Run> runs;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = pixels.data() + std::size_t(y) * std::size_t(width);
        if (!keyed) {
            runs.push_back({0, y, width});
            continue;
        }
        for (int x = 0; x < width;) {
            while (x < width && row[x] == key)
                ++x;
            if (x == width) break;
            const int start = x;
            while (x < width && row[x] != key)
                ++x;
            runs.push_back({start, y, x - start});
        }
    }
    return runs;
}

// Visible pixels opaque, all others 0: a run at a time.
void PremultiplyRuns(std::vector<std::uint32_t>& pixels, int width,
                     const std::vector<FormPicture::Run>& runs) {
    std::uint32_t* const data = pixels.data();
    std::size_t at = 0; // the first pixel not yet made
    for (const FormPicture::Run& run : runs) {
        const std::size_t start = std::size_t(run.y) * std::size_t(width) + std::size_t(run.x);
        std::fill(data + at, data + start, 0u);
        at = start + std::size_t(run.width);
        for (std::size_t i = start; i < at; ++i)
            data[i] |= 0xFF000000u;
    }
    std::fill(data + at, data + pixels.size(), 0u);
}

} // namespace

FormPicture ComposeFormPicture(const TForm& form) {
    FormPicture out;
    out.width = std::max(form.ClientWidth, 1);
    out.height = std::max(form.ClientHeight, 1);
    const int width = out.width;
    out.pixels.assign(std::size_t(width) * out.height, RgbWord(form.Color));
    for (TControl* control : form.Controls()) {
        auto* image = dynamic_cast<TImage*>(control);
        if (!image || !image->Visible || image->Picture().Empty()) continue;
        const TBitmap& picture = image->Picture();
        // Clipped once, then copied by rows.
        const int firstX = std::max(0, -image->Left);
        const int endX = std::min(picture.Width(), width - image->Left);
        const int firstY = std::max(0, -image->Top);
        const int endY = std::min(picture.Height(), out.height - image->Top);
        if (firstX >= endX) continue;
        for (int y = firstY; y < endY; ++y) {
            const std::uint32_t* in = picture.Pixels().data() + std::size_t(y) * picture.Width();
            std::copy(in + firstX, in + endX,
                      out.pixels.begin() + std::ptrdiff_t(image->Top + y) * width + image->Left +
                          firstX);
        }
    }
    out.runs = VisibleRunsOf(out.pixels, width, out.height, form.TransparentColor,
                             RgbWord(form.TransparentColorValue));
    out.visible.assign(out.pixels.size(), false);
    for (const FormPicture::Run& run : out.runs) {
        const auto first = out.visible.begin() + std::ptrdiff_t(run.y) * width + run.x;
        std::fill(first, first + run.width, true); // word by word
    }
    return out;
}

bool FormPicture::AllVisible() const {
    // Runs are as long as they can be: all is visible where each row is one whole run.
    return runs.size() == std::size_t(height) &&
           std::all_of(runs.begin(), runs.end(),
                       [this](const Run& run) { return run.width == width; });
}

std::vector<FormPicture::Rectangle> FormPicture::VisibleRectangles() const {
    std::vector<Rectangle> rectangles;
    std::vector<std::size_t> above; // the rectangles that reach the row above
    std::vector<std::size_t> reaching;
    int row = -1;
    for (const Run& run : runs) {
        if (run.y != row) {
            above = run.y == row + 1 ? std::move(reaching) : std::vector<std::size_t>{};
            reaching.clear();
            row = run.y;
        }
        const auto continued = std::ranges::find_if(above, [&](std::size_t i) {
            return rectangles[i].x == run.x && rectangles[i].width == run.width;
        });
        if (continued == above.end()) {
            reaching.push_back(rectangles.size());
            rectangles.push_back({run.x, run.y, run.width, 1});
        } else {
            reaching.push_back(*continued);
            ++rectangles[*continued].height;
        }
    }
    return rectangles;
}

void FormPicture::Premultiply() {
    PremultiplyRuns(pixels, width, runs);
}

std::vector<std::uint32_t> FormPicture::PremultipliedArgb() const {
    std::vector<std::uint32_t> argb = pixels;
    PremultiplyRuns(argb, width, runs);
    return argb;
}

} // namespace forms
