// The small drawing layer of the menus and boxes: the interface font with its fallbacks, and an
// off-screen canvas that draws anti-aliased text and shapes and then shows itself in a window.
#pragma once

#include "forms/Graphics.h"
#include "forms/x11/desktop/DesktopLook.h"
#include "forms/x11/server/EventLoop.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace forms {
class TForm;
}

namespace forms::x11 {

struct FontLibraries;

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

// A byte range of a text, such as the underlined access key of a caption.
using ByteRange = std::pair<std::size_t, std::size_t>;

// One face at one size: the first of `face`'s families there is (or the best Japanese face there
// is), in its weight and slant, and for each character it lacks the next font of fontconfig's
// list that has it. Without any usable font, or without the font libraries, it measures and
// draws what the X server's core font "fixed" has (Latin letters, digits, signs), and where
// even that is missing, nothing. The face's own size is not looked at: `pixelSize` is.
class FontSet {
public:
    FontSet(const DesktopFont& face, double pixelSize);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int Height() const { return ascent_ + descent_; }

    // A stretch of text that one font draws.
    struct Run {
        XftFont* font = nullptr; // null: the core font's characters (CoreFont()), or none
        std::vector<FcChar32> characters;
        ByteRange bytes;
        int advance = 0;
    };
    // The text in runs, cut also at the ends of `cut` so that a range can be underlined.
    std::vector<Run> Shape(std::string_view utf8, std::optional<ByteRange> cut = std::nullopt);
    int Width(std::string_view utf8);
    // The X server's font that draws where no Xft font was found; null while one was.
    const XFontStruct* CoreFont() const { return core_; }

private:
    void Find(const DesktopFont& face, double pixelSize);
    // Whether any face found has a glyph for `character`.
    bool Covers(char32_t character) const;
    void TellMissingJapanese() const;
    XftFont* FontFor(FcChar32 character);
    XftFont* Open(std::size_t candidate);

    const FontLibraries* libraries_;  // null: they cannot be loaded, so there is no font
    FcPattern* request_ = nullptr;    // what was asked for; fallbacks are prepared from it
    FcFontSet* candidates_ = nullptr; // fontconfig's list, best first
    // Per candidate: not tried yet, failed to open (null), or open.
    std::vector<std::optional<XftFont*>> opened_;
    XftFont* primary_ = nullptr;
    const XFontStruct* core_ = nullptr; // not owned: kept for the run
    int ascent_ = 0;
    int descent_ = 0;
};

// Sizes here are designed for 96 dpi; this scales them to the display's Xft.dpi.
double UiScale();
int Scaled(double pixelsAt96);

// The face that menus and boxes draw their text in, anti-aliased: the desktop's interface font
// where it names one (at its size; 9 pt where it gives none), else 9 pt of the face of `owner`'s
// font (without an owner, the main form's). Each face is opened on first use and kept open for
// the rest of the run, so a menu open while the desktop changes its font keeps drawing.
// `zoom` (at most 1) shrinks it for a menu or a box that would not fit its monitor.
FontSet& UiFontFor(const TForm* owner, const std::optional<DesktopFont>& desktopFont,
                   double zoom = 1);
// The pixel size UiFontFor opens at a zoom of 1, known without opening it.
double UiFontPixelSize(const TForm* owner, const std::optional<DesktopFont>& desktopFont);

// An off-screen picture of a window's contents: everything is drawn here first and then copied
// in one request, so the window never shows a half-drawn state.
class Canvas {
public:
    // `withAlpha`: for a window on the connection's 32-bit visual; what is drawn is opaque,
    // and PutPixels takes premultiplied 0xAARRGGBB.
    Canvas(Window window, TSize size, bool withAlpha = false);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    TSize Size() const { return size_; }

    void FillRect(Rect area, Rgb colour);
    // Anti-aliased where the server has RENDER; plain polygons where not. The outline must be
    // convex; every shape below is drawn from convex pieces.
    void FillConvexPolygon(std::span<const PointF> outline, Rgb colour);
    void FillRoundedRect(double x, double y, double width, double height, double radius,
                         Rgb colour);
    void FillEllipse(PointF centre, double radiusX, double radiusY, Rgb colour);
    // A line through `points` of `width`, with round joins and ends.
    void StrokePolyline(std::span<const PointF> points, double width, Rgb colour);
    // Draws `text` with its baseline at `baseline`, starting at `x`; returns the advance. The
    // characters of `underline` get a line under them.
    int DrawText(FontSet& font, int x, int baseline, std::string_view text, Rgb colour,
                 std::optional<ByteRange> underline = std::nullopt);
    // Puts 0x00RRGGBB pixels (0xAARRGGBB with alpha), `width` per row, at the top-left corner.
    void PutPixels(std::span<const std::uint32_t> pixels, int width);

    // Copies `area` of the picture to the same place of `window`.
    void Show(Window window, Rect area) const;

private:
    const FontLibraries* libraries_; // null: plain X drawing and no text
    Pixmap pixmap_ = None;
    GC gc_ = nullptr;
    XftDraw* draw_ = nullptr;
    TSize size_;
    int depth_ = 0;
    unsigned long opaque_ = 0; // the alpha bits of an opaque pixel
};

} // namespace forms::x11
