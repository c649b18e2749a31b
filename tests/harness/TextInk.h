// What the text of a menu or a box shows in a screenshot: its ink, and whether it is grey or
// has the colour fringes of subpixel rendering and in which order.
#pragma once

#include "Harness.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace e2e {

// Pixels darker than a quarter in every channel.
inline std::size_t CountDark(const Image& image) {
    std::size_t count = 0;
    for (std::uint32_t p : image.pixels)
        count += (p >> 16 & 0xFF) < 0x40 && (p >> 8 & 0xFF) < 0x40 && (p & 0xFF) < 0x40;
    return count;
}

// Pixels whose channels differ by more than a little: the fringes of subpixel text.
inline std::size_t CountColoured(const Image& image) {
    std::size_t count = 0;
    for (std::uint32_t p : image.pixels) {
        const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
        count += std::max({r, g, b}) - std::min({r, g, b}) > 16;
    }
    return count;
}

// How far red's ink lies after blue's, across (axis 0) or down (axis 1), in pixels: a subpixel
// order puts them a part of a pixel apart along it, grey text not at all.
inline double RedAfterBlue(const Image& image, std::uint32_t ground, int axis) {
    double red = 0, blue = 0, redSum = 0, blueSum = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.At(x, y);
            const double at = axis == 0 ? x : y;
            const double redInk = std::max(0, int(ground >> 16 & 0xFF) - int(p >> 16 & 0xFF));
            const double blueInk = std::max(0, int(ground & 0xFF) - int(p & 0xFF));
            red += redInk * at, redSum += redInk;
            blue += blueInk * at, blueSum += blueInk;
        }
    return red / redSum - blue / blueSum;
}

// The part of `image` inside the bounding box of its pixels of `colour`, less `inset` on each
// side (a rounded body's corners show what lies beneath).
inline Image Cropped(const Image& image, std::uint32_t colour, int inset) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.At(x, y) == colour) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    left += inset, top += inset, right -= inset, bottom -= inset;
    if (right < left || bottom < top) return {};
    Image cropped(right - left + 1, bottom - top + 1);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            cropped.Set(x - left, y - top, image.At(x, y));
    return cropped;
}

} // namespace e2e
