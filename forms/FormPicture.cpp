#include "FormPicture.h"

#include "Bitmap.h"
#include "Form.h"

#include <algorithm>

namespace forms {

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
        // Every pixel passes here at start-up: clip once, then copy rows.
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
    const bool keyed = form.TransparentColor;
    const std::uint32_t key = RgbWord(form.TransparentColorValue);
    out.visible.resize(out.pixels.size());
    for (std::size_t i = 0; i < out.pixels.size(); ++i)
        out.visible[i] = !keyed || out.pixels[i] != key;
    return out;
}

std::vector<FormPicture::Run> FormPicture::VisibleRuns() const {
    std::vector<Run> runs;
    for (int y = 0; y < height; ++y) {
        const auto row = visible.begin() + std::ptrdiff_t(y) * width; // no per-pixel checks
        for (int x = 0; x < width;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && row[x])
                ++x;
            runs.push_back({start, y, x - start});
        }
    }
    return runs;
}

std::vector<FormPicture::Rectangle> FormPicture::VisibleRectangles() const {
    std::vector<Rectangle> rectangles;
    std::vector<std::size_t> above; // the rectangles that reach the row above
    std::vector<std::size_t> reaching;
    int row = -1;
    for (const Run& run : VisibleRuns()) {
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

bool FormPicture::AllVisible() const {
    return std::all_of(visible.begin(), visible.end(), [](bool v) { return v; });
}

std::vector<std::uint32_t> FormPicture::PremultipliedArgb() const {
    std::vector<std::uint32_t> argb(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i)
        argb[i] = visible[i] ? 0xFF000000u | pixels[i] : 0u;
    return argb;
}

} // namespace forms
