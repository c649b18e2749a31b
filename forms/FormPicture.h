// What a form's window shows, computed once for every realization: the form's colour with its
// visible images over it, and which of those pixels are see-through (the colour key).
#pragma once

#include <cstdint>
#include <vector>

namespace forms {

class TForm;

struct FormPicture {
    int width = 0; // the client area, in form pixels
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, top-down
    std::vector<bool> visible;         // per pixel: not the key colour

    // A row's stretch of visible pixels, in form pixels.
    struct Run {
        int x;
        int y;
        int width;
        bool operator==(const Run&) const = default;
    };
    // The visible pixels as runs, row by row from the top, left to right: the shape a window
    // system clips the window to, and takes the pointer in. They say the same as `visible`.
    std::vector<Run> runs;
    // The same pixels as rectangles, one to each stack of runs with the same x and width in
    // consecutive rows: fewer, for a region made anew at every place.
    struct Rectangle {
        int x;
        int y;
        int width;
        int height;
        bool operator==(const Rectangle&) const = default;
    };
    std::vector<Rectangle> VisibleRectangles() const;
    bool AllVisible() const;
    // The pixels with alpha, premultiplied: visible ones opaque, see-through ones 0.
    std::vector<std::uint32_t> PremultipliedArgb() const;
    // The same, in place of `pixels`, for a picture that is shown once.
    void Premultiply();
};

// The picture of `form`'s client area (at least 1 × 1).
FormPicture ComposeFormPicture(const TForm& form);

} // namespace forms
