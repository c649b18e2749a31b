#include "FormPicture.h"

#include "Bitmap.h"
#include "Form.h"

#include <algorithm>

namespace forms {
namespace {

// Rows `first` to `first + rows` of `form`'s picture, `width` × `height`, into `out`: the form's
// colour with the visible images over it, each clipped once and copied by rows.
void ComposeRows(const TForm& form, int width, int height, int first, int rows,
                 std::uint32_t* out) {
    std::fill(out, out + std::size_t(rows) * std::size_t(width), RgbWord(form.Color));
    for (TControl* control : form.Controls()) {
        auto* image = dynamic_cast<TImage*>(control);
        if (!image || !image->Visible || image->Picture().Empty()) continue;
        const TBitmap& picture = image->Picture();
        const int firstX = std::max(0, -image->Left);
        const int endX = std::min(picture.Width(), width - image->Left);
        const int firstY = std::max({0, -image->Top, first - image->Top});
        const int endY =
            std::min({picture.Height(), height - image->Top, first + rows - image->Top});
        if (firstX >= endX) continue;
        for (int y = firstY; y < endY; ++y) {
            const std::uint32_t* in = picture.Pixels().data() + std::size_t(y) * picture.Width();
            std::copy(in + firstX, in + endX,
                      out + std::ptrdiff_t(image->Top + y - first) * width + image->Left + firstX);
        }
    }
}

// The runs of pixels other than `key` in rows `first` to `first + rows`, whose pixels `rowPixels`
// holds (all of each row where `keyed` is false), appended to `runs`. Every pixel passes here at
// start-up: the rows are compared as words.
void AppendVisibleRuns(std::vector<FormPicture::Run>& runs, const std::uint32_t* rowPixels,
                       int width, int first, int rows, bool keyed, std::uint32_t key) {
    for (int y = first; y < first + rows; ++y) {
        const std::uint32_t* row = rowPixels + std::size_t(y - first) * std::size_t(width);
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
}

// Visible pixels opaque, all others 0, a run at a time: `pixels` are whole rows from row
// `first`, and `runs` the runs that lie in them.
void PremultiplyRuns(std::span<std::uint32_t> pixels, int width, int first,
                     std::span<const FormPicture::Run> runs) {
    std::uint32_t* const data = pixels.data();
    std::size_t at = 0; // the first pixel not yet made
    for (const FormPicture::Run& run : runs) {
        const std::size_t start =
            std::size_t(run.y - first) * std::size_t(width) + std::size_t(run.x);
        std::fill(data + at, data + start, 0u);
        at = start + std::size_t(run.width);
        for (std::size_t i = start; i < at; ++i)
            data[i] |= 0xFF000000u;
    }
    std::fill(data + at, data + pixels.size(), 0u);
}

// The bits of `visible` for the runs, a run at a time (word by word).
void MarkVisible(FormPicture& picture) {
    picture.visible.assign(std::size_t(picture.width) * std::size_t(picture.height), false);
    for (const FormPicture::Run& run : picture.runs) {
        const auto first = picture.visible.begin() + std::ptrdiff_t(run.y) * picture.width + run.x;
        std::fill(first, first + run.width, true);
    }
}

} // namespace

TSize FormPictureSize(const TForm& form) {
    return {std::max(form.ClientWidth, 1), std::max(form.ClientHeight, 1)};
}

FormPicture ComposeFormPicture(const TForm& form) {
    FormPicture out;
    const TSize size = FormPictureSize(form);
    out.width = size.Width;
    out.height = size.Height;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    ComposeRows(form, out.width, out.height, 0, out.height, out.pixels.data());
    AppendVisibleRuns(out.runs, out.pixels.data(), out.width, 0, out.height, form.TransparentColor,
                      RgbWord(form.TransparentColorValue));
    MarkVisible(out);
    return out;
}

FormPicture ComposeFormPictureInBands(const TForm& form, std::span<std::uint32_t> band,
                                      bool premultiplied, const FormPictureBand& take) {
    FormPicture out;
    const TSize size = FormPictureSize(form);
    out.width = size.Width;
    out.height = size.Height;
    const auto width = std::size_t(out.width);
    std::vector<std::uint32_t> row; // where `band` cannot hold a row
    if (band.size() < width) {
        row.resize(width);
        band = row;
    }
    const int bandRows = int(std::min(band.size() / width, std::size_t(out.height)));
    for (int first = 0; first < out.height; first += bandRows) {
        const int rows = std::min(bandRows, out.height - first);
        const std::span<std::uint32_t> pixels = band.first(std::size_t(rows) * width);
        ComposeRows(form, out.width, out.height, first, rows, pixels.data());
        const std::size_t runsBefore = out.runs.size();
        AppendVisibleRuns(out.runs, pixels.data(), out.width, first, rows, form.TransparentColor,
                          RgbWord(form.TransparentColorValue));
        if (premultiplied)
            PremultiplyRuns(pixels, out.width, first, std::span(out.runs).subspan(runsBefore));
        take(first, pixels);
    }
    MarkVisible(out);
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
    PremultiplyRuns(pixels, width, 0, runs);
}

std::vector<std::uint32_t> FormPicture::PremultipliedArgb() const {
    std::vector<std::uint32_t> argb = pixels;
    PremultiplyRuns(argb, width, 0, runs);
    return argb;
}

} // namespace forms
