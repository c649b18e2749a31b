// The menus' and boxes' drawing on X11: the shared layer's canvas (forms/drawn) shown in a
// window, the interface font the desktop asks for, and the X server's own font for a run without
// any other.
#pragma once

#include "forms/drawn/Canvas.h"
#include "forms/drawn/Layout.h"
#include "forms/drawn/Palette.h"
#include "forms/unix/desktop/DesktopLook.h"

#include <X11/Xlib.h>

#include <optional>

namespace forms {
class TForm;
}

namespace forms::x11 {

using desktop::DesktopFont;
using desktop::DesktopLook;
using drawn::BoxColours;
using drawn::ByteRange;
using drawn::FontSet;
using drawn::Hex;
using drawn::MenuColours;
using drawn::PaletteFor;
using drawn::PointF;
using drawn::Rect;
using drawn::Rgb;
namespace layout = drawn::layout;

// Sizes here are designed for 96 dpi; this scales them to the display's Xft.dpi.
double UiScale();
int Scaled(double pixelsAt96);

// The face that menus and boxes draw their text in, anti-aliased: the desktop's interface font
// where it names one (at its size; 9 pt where it gives none), else 9 pt of the face of `owner`'s
// font (without an owner, the main form's). Each face is opened on first use and kept open for
// the rest of the run, so a menu open while the desktop changes its font keeps drawing.
// `zoom` (at most 1) shrinks it for a menu or a box that would not fit its monitor. It is
// rendered as the desktop asks (`look.text`).
FontSet& UiFontFor(const TForm* owner, const DesktopLook& look, double zoom = 1);
// The pixel size UiFontFor opens at a zoom of 1, known without opening it.
double UiFontPixelSize(const TForm* owner, const std::optional<DesktopFont>& desktopFont);

// The picture of a window's contents, drawn in memory and put into the window on request.
class Canvas : public drawn::Canvas {
public:
    // `withAlpha`: for a window on the connection's 32-bit visual (where it has one); what is
    // drawn is opaque, and PutPixels takes premultiplied 0xAARRGGBB.
    Canvas(Window window, TSize size, bool withAlpha = false);

    // Underlines as thick as the display's scale makes a pixel.
    int DrawText(FontSet& font, int x, int baseline, std::string_view text, Rgb colour,
                 std::optional<ByteRange> underline = std::nullopt);

    // Copies `area` of the picture to the same place of `window`.
    void Show(Window window, Rect area) const;

private:
    int depth_;
};

} // namespace forms::x11
