// The pop-up menu as drawn by the Unix realizations: its measures and its picture (the body, the
// rows with their check marks, captions and access keys), whatever window shows it.
#pragma once

#include "Canvas.h"
#include "Layout.h"
#include "Palette.h"

#include <optional>
#include <span>
#include <string>

namespace forms::drawn {

// The look, in pixels at 96 dpi; the colours are the palette's.
namespace menu_look {
inline constexpr double CornerRadius = 6;
inline constexpr double BodyPadding = 4;    // between the border and the rows
inline constexpr double CheckColumn = 28;   // left of the captions, where check marks go
inline constexpr double TrailingSpace = 28; // right of the longest caption
inline constexpr double RowPadding = 10;    // above and below a caption, together
inline constexpr double SeparatorHeight = 9;
inline constexpr double MinimumWidth = 132;
// How far a menu shrinks, at most, to fit a small monitor (or a font or scale far too large).
inline constexpr double MinimumZoom = 0.25;
// The shadow: a blurred copy of the body, a little lower, darkening what lies beneath.
inline constexpr double ShadowBlur = 7;
inline constexpr double ShadowDrop = 2;
inline constexpr double ShadowOpacity = 0.32;
} // namespace menu_look

// One row as it shows.
struct MenuRowPicture {
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::string caption;
    std::optional<ByteRange> accessKey; // underlined
};

// The menu's measures at `scale` (the desktop's, times the zoom) with `font`.
layout::MenuMetrics MenuMetricsAt(const FontSet& font, double scale);

// The border and the ground: rounded where the window shows the corners' shadow, else square.
void PaintMenuBody(Canvas& canvas, Rect body, bool rounded, const MenuColours& colours,
                   double scale);
// The rows in `rowsArea` (the body inside its padding), `highlight` highlighted; `bands` says
// where each lies. Access keys are underlined `underline` thick.
void PaintMenuRows(Canvas& canvas, FontSet& font, std::span<const MenuRowPicture> rows,
                   std::span<const layout::MenuRow> bands, Rect body, Rect rowsArea,
                   std::optional<std::size_t> highlight, const MenuColours& colours, double scale,
                   int underline);

} // namespace forms::drawn
