// Where pop-up menus and boxes go on the screen.
#pragma once

#include "forms/Graphics.h"

namespace forms::x11 {

struct Rect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    constexpr int Right() const { return X + Width; }
    constexpr int Bottom() const { return Y + Height; }
    constexpr bool Contains(TPoint p) const {
        return p.X >= X && p.X < Right() && p.Y >= Y && p.Y < Bottom();
    }
    bool operator==(const Rect&) const = default;
};

namespace placement {
// One axis: from `start`, moved into [areaStart, areaEnd) as far as `length` allows; where it is
// longer than the area, its start stays on the area's start.
constexpr int Inside(int start, int length, int areaStart, int areaEnd) {
    if (start + length > areaEnd) start = areaEnd - length;
    return start < areaStart ? areaStart : start;
}
// One axis of a pop-up: after the anchor where it fits, else before it, then inside the area.
constexpr int Beside(int anchor, int length, int areaStart, int areaEnd) {
    int start = anchor + length <= areaEnd ? anchor : anchor - length;
    return Inside(start, length, areaStart, areaEnd);
}
} // namespace placement

// The top-left corner of a pop-up menu of `size` opened at `anchor`: right of and below the
// anchor where it fits in `area`, else flipped to the left of or above it; kept inside `area`.
constexpr TPoint PlacePopup(TPoint anchor, TSize size, Rect area) {
    return {placement::Beside(anchor.X, size.Width, area.X, area.Right()),
            placement::Beside(anchor.Y, size.Height, area.Y, area.Bottom())};
}

// The top-left corner of a window of `size` centred over `over` and kept inside `area`.
constexpr TPoint PlaceCentred(Rect over, TSize size, Rect area) {
    return {placement::Inside(over.X + (over.Width - size.Width) / 2, size.Width, area.X,
                              area.Right()),
            placement::Inside(over.Y + (over.Height - size.Height) / 2, size.Height, area.Y,
                              area.Bottom())};
}

// The screen area of the monitor that shows `point` (the nearest one where none does); the
// whole root window where the server names no monitors.
Rect MonitorAt(TPoint point);

} // namespace forms::x11
