// A picture held decoded in memory: read once from a device-independent bitmap, painted 1:1.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <span>
#include <vector>

namespace forms {

class TBitmap {
public:
    TBitmap() = default;

    // Reads a Windows BMP file (file header + BITMAPINFOHEADER) holding a 24-bit uncompressed
    // picture, rows bottom-up or top-down. Anything else, or anything whose sizes do not add up,
    // is refused with EInvalidGraphic before a byte outside `file` is read.
    static TBitmap FromBmp(std::span<const std::uint8_t> file);

    // Reads a picture in key-run coding, in which the see-through pixels take no room: a third
    // of a BMP's size for a cut-out on a key colour. Numbers are little-endian:
    //   "KRUN", width and height (16 bits each), the key colour (blue, green, red, 0),
    //   the resolution in pixels per metre (x, y; 32 bits each),
    //   then the rows from the top, each a sequence of runs that covers the row exactly:
    //   a count of key-coloured pixels, a count of other pixels (8 bits each), and those pixels
    //   as blue, green, red.
    // Malformed input is refused with EInvalidGraphic before a byte outside `data` is read.
    static TBitmap FromKeyRuns(std::span<const std::uint8_t> data);

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return pixels_.empty(); }

    // Pixels top-down, one 0x00RRGGBB word each: the layout both window systems take as is.
    std::span<const std::uint32_t> Pixels() const { return pixels_; }
    std::uint32_t Pixel(int x, int y) const { return pixels_[std::size_t(y) * width_ + x]; }

    // Resolution as stored in the file, in pixels per metre.
    int XPelsPerMeter() const { return xPelsPerMeter_; }
    int YPelsPerMeter() const { return yPelsPerMeter_; }

    // Largest side accepted; a desktop picture beyond it is damage, not art.
    static constexpr int MaxSide = 16384;

private:
    int width_ = 0;
    int height_ = 0;
    int xPelsPerMeter_ = 0;
    int yPelsPerMeter_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// 0x00RRGGBB from a TColor (0x00BBGGRR).
constexpr std::uint32_t RgbWord(TColor color) {
    TColor c = ColorToRGB(color);
    return std::uint32_t(GetRValue(c)) << 16 | std::uint32_t(GetGValue(c)) << 8 | GetBValue(c);
}

} // namespace forms
