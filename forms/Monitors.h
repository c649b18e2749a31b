// The monitors of the desktop and where windows go on them: a window centred on the primary, a
// box on its owner's monitor, a menu on the pointer's, and a window that a change of monitors
// left where nobody sees it brought back. Pure geometry in screen pixels, no window system.
#pragma once

#include "Graphics.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace forms {

class TMonitors {
public:
    // `monitors` in the window system's order; `primary` indexes it. An empty list, a primary
    // out of range or monitors without area fall back to what is left: the first monitor as
    // the primary, and one monitor of `screen` where none is left at all.
    TMonitors(std::vector<TRect> monitors, std::size_t primary, TSize screen);
    // A desktop of one monitor that is the whole screen.
    explicit TMonitors(TSize screen) : TMonitors({}, 0, screen) {}

    const std::vector<TRect>& All() const { return monitors_; }
    const TRect& Primary() const { return monitors_[primary_]; }
    // The whole screen, which holds every monitor (and may hold gaps no monitor shows).
    TSize Screen() const { return screen_; }

    // The monitor that holds `point`; in a gap between monitors, the nearest one.
    const TRect& Nearest(TPoint point) const;
    // The monitor that shows most of `rect`; the primary where none shows any of it.
    const TRect& Holding(const TRect& rect) const;
    // Whether any monitor shows any pixel of `rect`.
    bool Shows(const TRect& rect) const;

    bool operator==(const TMonitors&) const = default;

private:
    std::vector<TRect> monitors_;
    std::size_t primary_ = 0;
    TSize screen_;
};

// Where a window of `window` size goes to be centred on `area`: the remainder halved, truncated,
// and never above or left of the area's top-left corner.
constexpr TPoint CentredOrigin(const TRect& area, TSize window) {
    auto axis = [](int start, int areaSide, int windowSide) {
        const int offset = (areaSide - windowSide) / 2;
        return start + (offset < 0 ? 0 : offset);
    };
    return {axis(area.Left, area.Width, window.Width), axis(area.Top, area.Height, window.Height)};
}

// Where a menu of `menu` size opens for a request at `pointer` within `area` (the pointer's
// monitor): its top-left corner at the pointer; where it would run off the right or bottom edge
// it opens to the left of or above the pointer instead, and it never starts left of or above
// the area.
TPoint PlaceMenu(TPoint pointer, TSize menu, const TRect& area);

// `size`, no wider and no taller than `area`.
TSize FittedSize(TSize size, const TRect& area);

// How much of a window's figures the monitors show, from 0 to 1. `figures` flags the pixels of
// the window that show something, `columns` of them a row, each `scale` × `scale` device pixels
// of `window`; where none is flagged, every pixel counts.
double ShownShare(const TMonitors& monitors, const TRect& window, const std::vector<bool>& figures,
                  int columns, int scale);

// What of a window's figures the monitors must show for a person to find it and take hold of it.
inline constexpr double ReachableShare = 1.0 / 8;

// Where a window that was at `window` goes to be seen again, once the monitors changed from
// `before` to `after`: onto the primary, at the place it had on the monitor that held it, moved
// in as far as needed to show all of it.
TPoint BroughtBack(const TRect& window, const TMonitors& before, const TMonitors& after);

// The layout a change of monitors is measured from. Whoever reads the monitors in between (a box
// or a menu that opens) leaves it alone: only a change, or the first read, sets it.
class TMonitorChanges {
public:
    // The monitors as someone read them; the first read is the layout changes start from.
    void Seen(const TMonitors& now) {
        if (!known_) known_ = now;
    }
    bool KnowsLayout() const { return known_.has_value(); }
    // At a change of the monitors, now `now`: the layout they changed from, or nothing where
    // they did not change (or nothing was known of them before).
    std::optional<TMonitors> Changed(const TMonitors& now);

private:
    std::optional<TMonitors> known_;
};

} // namespace forms
