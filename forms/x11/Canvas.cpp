/*
 * Draws a window's content into a pixmap that also serves as the window's background. Drawing
 * calls change the pixmap alone; Show then makes the server repaint the given area from it.
 * Rectangles and text go through Xft, while discs and strokes are reduced to corner points that
 * Polygon fills through XRender. The connection must be open before a canvas is made and still be
 * there when it goes.
 */
#include "Canvas.h"

#include "Connection.h"
#include "Font.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace forms::x11 {

XftColor Colour(std::uint32_t rgb) {
    XftColor colour;
    colour.pixel = rgb; // the visual's masks are 0xFF0000, 0x00FF00, 0x0000FF
    // Multiplying by 0x101 repeats the byte, stretching 8 bits over the full 16-bit range: 0x80
    // becomes 0x8080 and 0xFF becomes 0xFFFF.
    colour.color.red = static_cast<unsigned short>((rgb >> 16 & 0xFF) * 0x101);
    colour.color.green = static_cast<unsigned short>((rgb >> 8 & 0xFF) * 0x101);
    colour.color.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    colour.color.alpha = 0xFFFF;
    return colour;
}

Canvas::Canvas(Window window, TSize size) : window_(window) {
    Connection& c = Connection::Get();
    // X rejects a pixmap with a zero side, and leaves a new one's content undefined, so paint the
    // whole area before showing it.
    pixmap_ = XCreatePixmap(c.display, window, unsigned(size.Width), unsigned(size.Height),
                            unsigned(c.depth));
    draw_ = XftDrawCreate(c.display, pixmap_, c.visual, c.colormap);
    XSetWindowBackgroundPixmap(c.display, window, pixmap_);
}

Canvas::~Canvas() {
    Connection& c = Connection::Get();
    // The draw refers to the pixmap, so it goes first. Freeing the pixmap gives up our id; the
    // server keeps the storage while the window still has it as background.
    XftDrawDestroy(draw_);
    XFreePixmap(c.display, pixmap_);
}

void Canvas::Fill(Rect area, std::uint32_t rgb) {
    // A negative size would turn into a huge one in the unsigned conversion below. Frame relies on
    // this check too.
    if (area.Width <= 0 || area.Height <= 0) return;
    XftColor colour = Colour(rgb);
    XftDrawRect(draw_, &colour, area.X, area.Y, unsigned(area.Width), unsigned(area.Height));
}

void Canvas::Frame(Rect area, std::uint32_t rgb) {
    Fill({area.X, area.Y, area.Width, 1}, rgb);
    Fill({area.X, area.Bottom() - 1, area.Width, 1}, rgb);
    // The sides leave out the corner pixels the top and bottom rows already cover. For a height of
    // 2 that leaves 0, which Fill skips.
    Fill({area.X, area.Y + 1, 1, area.Height - 2}, rgb);
    Fill({area.Right() - 1, area.Y + 1, 1, area.Height - 2}, rgb);
}

void Canvas::Text(Font& font, int x, int baseline, std::u32string_view text, std::uint32_t rgb) {
    XftColor colour = Colour(rgb);
    font.Draw(draw_, colour, x, baseline, text);
}

void Canvas::Polygon(std::span<const XPointDouble> corners, std::uint32_t rgb) {
    Display* display = Connection::Get().display;
    XftColor colour = Colour(rgb);
    Picture source = XRenderCreateSolidFill(display, &colour.color);
    // The A8 mask holds how much of each pixel the polygon covers, so edge pixels blend with what
    // the pixmap already shows.
    XRenderCompositeDoublePoly(display, PictOpOver, source, XftDrawPicture(draw_),
                               XRenderFindStandardFormat(display, PictStandardA8), 0, 0, 0, 0,
                               corners.data(), int(corners.size()), 0);
    XRenderFreePicture(display, source);
}

void Canvas::Disc(double centreX, double centreY, double radius, std::uint32_t rgb) {
    // Enough corners that no edge shows at icon sizes.
    constexpr int Corners = 64;
    std::vector<XPointDouble> corners(Corners);
    for (int i = 0; i < Corners; ++i) {
        double angle = 2 * std::numbers::pi * i / Corners;
        corners[std::size_t(i)] = {centreX + radius * std::cos(angle),
                                   centreY + radius * std::sin(angle)};
    }
    Polygon(corners, rgb);
}

void Canvas::Stroke(XPointDouble from, XPointDouble to, double thickness, std::uint32_t rgb) {
    double dx = to.x - from.x;
    double dy = to.y - from.y;
    double length = std::hypot(dx, dy);
    // A stroke without length has no direction, and the divisions below would be by zero.
    if (length == 0) return;
    // Half the thickness across the stroke, and half of it along, for the square ends.
    double ax = dx / length * thickness / 2;
    double ay = dy / length * thickness / 2;
    // From (0,0) to (10,0) with thickness 2, ax is 1 and ay is 0, giving (-1,1), (11,1), (11,-1)
    // and (-1,-1): one unit beyond each end and to each side.
    XPointDouble corners[] = {{from.x - ax - ay, from.y - ay + ax},
                              {to.x + ax - ay, to.y + ay + ax},
                              {to.x + ax + ay, to.y + ay - ax},
                              {from.x - ax + ay, from.y - ay - ax}};
    Polygon(corners, rgb);
}

void Canvas::Show(Rect area) {
    // To X a zero width or height means "up to the window's edge", not an empty area. False asks
    // for no Expose events, as the background is the whole picture.
    XClearArea(Connection::Get().display, window_, area.X, area.Y, unsigned(area.Width),
               unsigned(area.Height), False);
}

} // namespace forms::x11
