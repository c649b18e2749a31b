/*
 * Turns design sizes at 96 dpi into the pixel measures of a message box and paints the box once it
 * has been laid out. BoxMetricsAt supplies the measures from which FitBox has a geometry made;
 * PaintBox draws from that geometry, with the font and scale it was fitted at, and finishes with
 * PaintBoxButton. No state is kept between calls: whether the button is hovered or pressed comes
 * in each time.
 */
#include "DrawnBox.h"

#include "forms/Messages.h"

#include <algorithm>
#include <cmath>

namespace forms::drawn {
namespace {

// The look, in pixels at 96 dpi; the colours are the palette's.
constexpr double Margin = 20;
constexpr double IconSize = 32;
constexpr double IconGap = 14; // between the icon and the text
constexpr double LineGap = 5;
constexpr double ButtonWidth = 88;
constexpr double ButtonHeight = 28;
constexpr double ButtonPadding = 16; // beside the label
constexpr double FooterPadding = 12; // around the button
constexpr double MinimumWidth = 260;
constexpr double CaptionAllowance = 120; // title bar buttons beside the caption
constexpr double LabelPadding = 4;       // above and below the button's label, at the least

// Halves round away from zero: a gap of 5 at a scale of 1.5 is 7.5 and becomes 8. Small measures
// can reach 0, as 1 does at a scale of 0.25.
int Px(double pixelsAt96, double scale) {
    return static_cast<int>(std::lround(pixelsAt96 * scale));
}

Rect ToRect(const TRect& r) {
    return {r.Left, r.Top, r.Width, r.Height};
}

void PaintIcon(Canvas& canvas, const TRect& area, BoxIcon icon, const BoxColours& colours) {
    if (icon == BoxIcon::Absent || area.Width <= 0) return;
    const double s = area.Width / 32.0; // the marks are designed on a 32-pixel circle
    const PointF centre{area.Left + area.Width / 2.0, area.Top + area.Height / 2.0};
    canvas.FillEllipse(centre, 16 * s, 16 * s,
                       icon == BoxIcon::Error ? colours.error : colours.information);
    if (icon == BoxIcon::Information) {
        canvas.FillEllipse({centre.x, centre.y - 7.5 * s}, 2.3 * s, 2.3 * s, colours.iconMark);
        // In design units the dot spans 9.8 to 5.2 above the centre and the stem's round end
        // reaches up to 3.7, which leaves a gap of 1.5 between them.
        const PointF stem[] = {{centre.x, centre.y - 1.8 * s}, {centre.x, centre.y + 8 * s}};
        canvas.StrokePolyline(stem, 3.8 * s, colours.iconMark);
    } else {
        const double arm = 5.8 * s;
        const PointF down[] = {{centre.x - arm, centre.y - arm}, {centre.x + arm, centre.y + arm}};
        const PointF up[] = {{centre.x - arm, centre.y + arm}, {centre.x + arm, centre.y - arm}};
        canvas.StrokePolyline(down, 3.2 * s, colours.iconMark);
        canvas.StrokePolyline(up, 3.2 * s, colours.iconMark);
    }
}

} // namespace

BoxIcon BoxIconOf(unsigned flags) {
    // The icon is a number held in these four bits, not one flag per bit, so it is compared whole:
    // a warning's 0x30 contains the error's 0x10 and must not pass for it.
    switch (flags & 0xF0) {
    case MB_ICONINFORMATION:
        return BoxIcon::Information;
    case MB_ICONERROR:
        return BoxIcon::Error;
    default:
        return BoxIcon::Absent;
    }
}

layout::BoxMetrics BoxMetricsAt(FontSet& font, double scale, BoxIcon icon,
                                std::string_view caption) {
    const bool withIcon = icon != BoxIcon::Absent;
    // The font's own measures already include the zoom and are not scaled again. The button grows
    // with its label: at a scale of 1, a label wider than 56 pixels takes it beyond 88, and a font
    // taller than 20 takes it beyond 28.
    return {.margin = Px(Margin, scale),
            .iconSize = withIcon ? Px(IconSize, scale) : 0,
            .iconGap = withIcon ? Px(IconGap, scale) : 0,
            .lineHeight = font.Height(),
            .lineGap = Px(LineGap, scale),
            .buttonWidth = std::max(Px(ButtonWidth, scale),
                                    font.Width(BoxButtonLabel) + 2 * Px(ButtonPadding, scale)),
            .buttonHeight =
                std::max(Px(ButtonHeight, scale), font.Height() + 2 * Px(LabelPadding, scale)),
            .footerPadding = Px(FooterPadding, scale),
            .minimumWidth = Px(MinimumWidth, scale),
            .captionWidth = font.Width(caption) + Px(CaptionAllowance, scale)};
}

void PaintBox(Canvas& canvas, const FittedBox& box, const BoxColours& colours, BoxIcon icon,
              BoxButtonState button) {
    const layout::BoxGeometry& g = box.geometry;
    FontSet& font = *box.font;
    const Rect footer = ToRect(g.footer);
    canvas.FillRect({0, 0, g.size.Width, footer.y}, colours.content);
    canvas.FillRect(footer, colours.footer);
    // Drawn after the footer's ground because it lies on the footer's top edge.
    canvas.FillRect({0, footer.y, g.size.Width, std::max(1, Px(1, box.scale))}, colours.footerRule);
    PaintIcon(canvas, g.icon, icon, colours);
    // Only the lines wholly inside the text's own area: none reaches into the footer.
    int top = g.textOrigin.Y;
    for (std::size_t i = 0; i < g.shownLines; ++i) {
        canvas.DrawText(font, g.textOrigin.X, top + font.Ascent(), g.lines[i], colours.text);
        top += g.lineStep;
    }
    PaintBoxButton(canvas, box, colours, button);
}

void PaintBoxButton(Canvas& canvas, const FittedBox& box, const BoxColours& colours,
                    BoxButtonState state) {
    const double scale = box.scale;
    FontSet& font = *box.font;
    const int ring = Px(2, scale);
    const int gap = Px(1, scale);
    const double radius = Px(4, scale);
    const Rect button = ToRect(box.geometry.button);
    const Rect outer{button.x - ring - gap, button.y - ring - gap, button.width + 2 * (ring + gap),
                     button.height + 2 * (ring + gap)};
    // The square ground goes first: the rounded shapes leave its corners uncovered, and their soft
    // edges would otherwise blend with the picture of an earlier state.
    canvas.FillRect(outer, colours.footer);
    // The ring is what the next, smaller fill leaves showing. Each radius shrinks with its inset,
    // 7, 5 and 4 at a scale of 1, so the curves stay concentric.
    canvas.FillRoundedRect(outer.x, outer.y, outer.width, outer.height, radius + ring + gap,
                           colours.focusRing);
    canvas.FillRoundedRect(outer.x + ring, outer.y + ring, outer.width - 2 * ring,
                           outer.height - 2 * ring, radius + gap, colours.footer);
    // A held button looks released while the pointer is off it and goes down again when the
    // pointer returns.
    const bool down = state.pressed && state.hovered;
    canvas.FillRoundedRect(button.x, button.y, button.width, button.height, radius,
                           down            ? colours.accentPressed
                           : state.hovered ? colours.accentHover
                                           : colours.accent);
    const int labelWidth = font.Width(BoxButtonLabel);
    const int shift = down ? Px(1, scale) : 0;
    // With a button 28 high, a font 16 high and an ascent of 12, the baseline lies 6 + 12 = 18
    // below the button's top, or 19 while it is down.
    const int baseline = button.y + (button.height - font.Height()) / 2 + font.Ascent() + shift;
    canvas.DrawText(font, button.x + (button.width - labelWidth) / 2, baseline, BoxButtonLabel,
                    colours.buttonText);
}

Rect BoxButtonArea(const FittedBox& box) {
    // Must cover the ring and the gap, which are rounded separately: 4 against 2 + 1 at a scale of
    // 1, and 2 against 1 + 1 at 0.5.
    const int around = Px(4, box.scale);
    const Rect button = ToRect(box.geometry.button);
    return {button.x - around, button.y - around, button.width + 2 * around,
            button.height + 2 * around};
}

} // namespace forms::drawn
