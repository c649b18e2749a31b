// A window's picture, drawn off screen: a pixmap that is the window's background, so the server
// repaints every exposure by itself and we draw only when something changes.
#pragma once

#include "Placement.h"

#include <X11/Xft/Xft.h>
#include <X11/extensions/Xrender.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace forms::x11 {

class Font;

// The colour 0xRRGGBB as Xft takes it; nothing to allocate on our TrueColor visual.
XftColor Colour(std::uint32_t rgb);

class Canvas {
public:
    Canvas(Window window, TSize size);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void Fill(Rect area, std::uint32_t rgb);
    // A frame one pixel wide along the inside of `area`.
    void Frame(Rect area, std::uint32_t rgb);
    void Text(Font& font, int x, int baseline, std::u32string_view text, std::uint32_t rgb);
    // An antialiased polygon (any winding).
    void Polygon(std::span<const XPointDouble> corners, std::uint32_t rgb);
    void Disc(double centreX, double centreY, double radius, std::uint32_t rgb);
    // An antialiased straight stroke of `thickness` with square ends.
    void Stroke(XPointDouble from, XPointDouble to, double thickness, std::uint32_t rgb);

    // Puts what was drawn in `area` on the screen.
    void Show(Rect area);

private:
    Window window_;
    Pixmap pixmap_ = None;
    XftDraw* draw_ = nullptr;
};

} // namespace forms::x11
