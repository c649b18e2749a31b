// A picture in memory that menus and boxes are drawn into, whatever window system then shows
// it: 32-bit pixels, anti-aliased shapes and text. Every part is drawn here first and then shown
// in one piece, so a window never shows a half-drawn state.
#pragma once

#include "Font.h"
#include "forms/Graphics.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

typedef union pixman_image pixman_image_t;

namespace forms::drawn {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};
constexpr Rgb Hex(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
            static_cast<std::uint8_t>(rrggbb)};
}

struct PointF {
    double x = 0;
    double y = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Contains(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

class Canvas {
public:
    // Pixels are 0xAARRGGBB, premultiplied; `withAlpha` false: the alpha byte means nothing
    // (0x00RRGGBB is as opaque as 0xFFRRGGBB). What is drawn is opaque.
    Canvas(TSize size, bool withAlpha);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    TSize Size() const { return size_; }
    bool WithAlpha() const { return withAlpha_; }
    // Row after row, Size().Width pixels each.
    std::span<const std::uint32_t> Pixels() const { return pixels_; }

    void FillRect(Rect area, Rgb colour);
    // Anti-aliased where pixman is there; plain where not. The outline must be convex; every
    // shape below is drawn from convex pieces.
    void FillConvexPolygon(std::span<const PointF> outline, Rgb colour);
    void FillRoundedRect(double x, double y, double width, double height, double radius,
                         Rgb colour);
    void FillEllipse(PointF centre, double radiusX, double radiusY, Rgb colour);
    // A line through `points` of `width`, with round joins and ends.
    void StrokePolyline(std::span<const PointF> points, double width, Rgb colour);
    // Draws `text` with its baseline at `baseline`, starting at `x`; returns the advance. The
    // characters of `underline` get a line `underlineThickness` thick under them.
    int DrawText(FontSet& font, int x, int baseline, std::string_view text, Rgb colour,
                 std::optional<ByteRange> underline = std::nullopt, int underlineThickness = 1);
    // Puts pixels in the canvas's own format, `width` per row, at the top-left corner.
    void PutPixels(std::span<const std::uint32_t> pixels, int width);

private:
    void DrawMask(int x, int y, const GlyphMask& mask, Rgb colour);
    void FillPlainPolygon(std::span<const PointF> outline, Rgb colour);

    const Libraries* libraries_; // null: plain drawing
    TSize size_;
    bool withAlpha_;
    std::vector<std::uint32_t> pixels_;
    pixman_image_t* image_ = nullptr; // over pixels_
};

} // namespace forms::drawn
