// What a form's window shows, computed once for every realization: the form's colour with its
// visible images over it, and which of those pixels are see-through (the colour key).
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <functional>
#include <span>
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

// The size of that picture.
TSize FormPictureSize(const TForm& form);

// The same picture for a window system that takes its pixels in parts: composed a band of rows
// at a time in `band`, whose size says how many rows a band has (one row at least: a smaller
// buffer gives way to one of a row). `take` is given each band, from the top, with its first
// row and its pixels (0x00RRGGBB; premultiplied with alpha where `premultiplied`). The picture
// returned has everything but the pixels: no buffer of the whole picture is made.
using FormPictureBand = std::function<void(int firstRow, std::span<const std::uint32_t> pixels)>;
FormPicture ComposeFormPictureInBands(const TForm& form, std::span<std::uint32_t> band,
                                      bool premultiplied, const FormPictureBand& take);

} // namespace forms
