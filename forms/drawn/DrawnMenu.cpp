/*
 * Gives the pop-up menu's measures at a scale and paints it in two layers. PaintMenuBody lays the
 * border and the ground; PaintMenuRows, which must come after it, clears the rows' area and draws
 * each row in the band it is given. The rows can be drawn again alone when the highlight moves, as
 * no state is kept here.
 */
#include "DrawnMenu.h"

#include <algorithm>
#include <cmath>

namespace forms::drawn {
namespace {

using namespace menu_look;

int Px(double pixelsAt96, double scale) {
    return static_cast<int>(std::lround(pixelsAt96 * scale));
}

void PaintRow(Canvas& canvas, FontSet& font, const MenuRowPicture& row, const layout::MenuRow& band,
              Rect body, Rect rowsArea, bool highlighted, const MenuColours& colours, double scale,
              int underline) {
    if (row.separator) {
        // Measured from the body's edges, not from the rows' area: 4 + 6 = 10 pixels at either end
        // at a scale of 1.
        const int inset = Px(BodyPadding + 6, scale);
        canvas.FillRect({body.x + inset, band.top + band.height / 2, body.width - 2 * inset,
                         std::max(1, Px(1, scale))},
                        colours.separator);
        return;
    }
    // The tick and the caption share this colour; on a highlighted row the highlight's text colour
    // replaces it.
    Rgb text = row.enabled ? colours.text : colours.disabledText;
    if (highlighted) {
        canvas.FillRoundedRect(rowsArea.x, band.top, rowsArea.width, band.height, Px(4, scale),
                               colours.highlight);
        text = colours.highlightText;
    }
    const int checkLeft = rowsArea.x;
    if (row.checked) {
        // A tick, centred in the check column.
        const double cx = checkLeft + Px(CheckColumn, scale) / 2.0 - Px(1, scale);
        const double cy = band.top + band.height / 2.0;
        const double s = scale;
        // The points stay fractional, unlike the other measures, so that the tick keeps its shape
        // at every scale.
        const PointF tick[] = {{cx - 4.5 * s, cy + 0.2 * s},
                               {cx - 1.4 * s, cy + 3.3 * s},
                               {cx + 4.6 * s, cy - 3.6 * s}};
        canvas.StrokePolyline(tick, 1.7 * s, text);
    }
    // Centres the font's height in the band: 26 high with a font of 16 and an ascent of 12 puts
    // the baseline 5 + 12 = 17 below the top.
    const int baseline = band.top + (band.height - font.Height()) / 2 + font.Ascent();
    canvas.DrawText(font, checkLeft + Px(CheckColumn, scale), baseline, row.caption, text,
                    row.accessKey, underline);
}

} // namespace

layout::MenuMetrics MenuMetricsAt(const FontSet& font, double scale) {
    // The font's height is already at this scale, so only the padding around it is scaled.
    return {.border = Px(1, scale),
            .padding = Px(BodyPadding, scale),
            .itemHeight = font.Height() + Px(RowPadding, scale),
            .separatorHeight = Px(SeparatorHeight, scale),
            .checkColumn = Px(CheckColumn, scale),
            .trailingSpace = Px(TrailingSpace, scale),
            .minimumWidth = Px(MinimumWidth, scale)};
}

void PaintMenuBody(Canvas& canvas, Rect body, bool rounded, const MenuColours& colours,
                   double scale) {
    if (!rounded) {
        canvas.FillRect(body, colours.border);
        canvas.FillRect({body.x + 1, body.y + 1, body.width - 2, body.height - 2},
                        colours.background);
        return;
    }
    // The inner radius is smaller by the border, 6 and 5 at a scale of 1, which keeps the border
    // equally thick around the corners.
    const double radius = Px(CornerRadius, scale);
    const double border = Px(1, scale);
    canvas.FillRoundedRect(body.x, body.y, body.width, body.height, radius, colours.border);
    canvas.FillRoundedRect(body.x + border, body.y + border, body.width - 2 * border,
                           body.height - 2 * border, radius - border, colours.background);
}

void PaintMenuRows(Canvas& canvas, FontSet& font, std::span<const MenuRowPicture> rows,
                   std::span<const layout::MenuRow> bands, Rect body, Rect rowsArea,
                   std::optional<std::size_t> highlight, const MenuColours& colours, double scale,
                   int underline) {
    // Wipes the previous highlight and text, so that soft edges are not blended over older ones.
    canvas.FillRect(rowsArea, colours.background);
    // The shorter list ends the loop. An empty `highlight` equals no index, so no row is
    // highlighted then.
    for (std::size_t i = 0; i < rows.size() && i < bands.size(); ++i)
        PaintRow(canvas, font, rows[i], bands[i], body, rowsArea, highlight == i, colours, scale,
                 underline);
}

} // namespace forms::drawn
