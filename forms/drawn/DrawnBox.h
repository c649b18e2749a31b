// The message box as drawn by the Unix realizations: its measures, how it shrinks to fit a
// monitor, and its picture (the text, the icon and the OK button), whatever window shows it.
#pragma once

#include "Canvas.h"
#include "Layout.h"
#include "Palette.h"

#include <string_view>

namespace forms::drawn {

enum class BoxIcon { Absent, Information, Error };

// The icon a box's MB_ flags ask for.
BoxIcon BoxIconOf(unsigned flags);

inline constexpr const char* BoxButtonLabel = "OK";
// How far a box shrinks, at most, to fit a small monitor (or a font or scale far too large);
// what still does not fit is left out of the text.
inline constexpr double BoxMinimumZoom = 0.25;

// The box's measures at `scale` (the desktop's, times the zoom) with `font`.
layout::BoxMetrics BoxMetricsAt(FontSet& font, double scale, BoxIcon icon,
                                std::string_view caption);

struct FittedBox {
    FontSet* font = nullptr;
    double scale = 1; // the desktop's scale times the zoom it fits at
    layout::BoxGeometry geometry;
};

// The box for `text` on a monitor of `limit`: at the desktop's font and scale, or smaller where
// that would not fit. `fontAt(zoom)` gives the interface font at a zoom; `pixelSize` is its size
// at a zoom of 1, so that a font no box could fit (a size of 1000) is never opened: measuring
// its glyphs alone would take seconds. A box holds a line of text and the button's at the least.
template <class FontAt>
FittedBox FitBox(std::string_view text, std::string_view caption, BoxIcon icon, TSize limit,
                 double pixelSize, double uiScale, FontAt fontAt) {
    FittedBox fitted;
    const double start = limit.Height / 4.0 / std::max(pixelSize, 1.0);
    layout::FittingZoom(start, BoxMinimumZoom, limit, [&](double zoom) {
        fitted.font = &fontAt(zoom);
        fitted.scale = uiScale * zoom;
        fitted.geometry =
            layout::LayOutBox(text, BoxMetricsAt(*fitted.font, fitted.scale, icon, caption), limit,
                              [&](std::string_view piece) { return fitted.font->Width(piece); });
        return fitted.geometry.needed;
    });
    return fitted;
}

struct BoxButtonState {
    bool hovered = false;
    bool pressed = false; // the left button went down on it and is still held
};

// The whole box: grounds, icon, the lines wholly inside the text's area, the button.
void PaintBox(Canvas& canvas, const FittedBox& box, const BoxColours& colours, BoxIcon icon,
              BoxButtonState button);
// The only button is the default one and has the focus: accent-filled, with a focus ring.
void PaintBoxButton(Canvas& canvas, const FittedBox& box, const BoxColours& colours,
                    BoxButtonState button);
// What PaintBoxButton paints over.
Rect BoxButtonArea(const FittedBox& box);

} // namespace forms::drawn
