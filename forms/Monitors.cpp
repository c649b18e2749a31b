/*
 * Chooses monitors for points and windows and works out positions on them. The TMonitors
 * constructor drops entries without area but leaves at least one, so the queries can rely on a
 * valid primary index. Overlap decides which monitor holds a window, and one shared clamp keeps
 * menus and returned windows inside an area. TMonitorChanges supplies the earlier layout, which
 * BroughtBack needs beside the new one.
 */
#include "Monitors.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace forms {
namespace {

std::int64_t OverlapArea(const TRect& a, const TRect& b) {
    // Rectangles that are apart give a negative side, and two negative sides would multiply to a
    // positive area, so both are tested.
    const std::int64_t width = std::min(a.Right(), b.Right()) - std::max(a.Left, b.Left);
    const std::int64_t height = std::min(a.Bottom(), b.Bottom()) - std::max(a.Top, b.Top);
    return width > 0 && height > 0 ? width * height : 0;
}

// How far `point` lies outside `rect`, squared; 0 inside.
std::int64_t DistanceSquared(const TRect& rect, TPoint point) {
    // Right() lies one past the last pixel, hence the 1 taken off: for a monitor from 0 to 1919, a
    // point at 1925 is 6 away.
    const std::int64_t dx = std::max({rect.Left - point.X, 0, point.X - (rect.Right() - 1)});
    const std::int64_t dy = std::max({rect.Top - point.Y, 0, point.Y - (rect.Bottom() - 1)});
    return dx * dx + dy * dy;
}

// The start of a `length` run on one axis, kept within [start, start + areaLength) where it fits
// and at `start` where it does not.
int KeptWithin(int at, int length, int start, int areaLength) {
    // For a run of 150 in an area of 100 from 0, the upper bound would be -50, below the lower
    // one, which clamp does not allow; max lifts it to 0.
    return std::clamp(at, start, std::max(start, start + areaLength - length));
}

} // namespace

TMonitors::TMonitors(std::vector<TRect> monitors, std::size_t primary, TSize screen)
    : screen_(screen) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].Width <= 0 || monitors[i].Height <= 0) continue;
        // Dropped monitors shift the indexes: if the first of three has no area, a primary of 1
        // becomes 0 here.
        if (i == primary) primary_ = monitors_.size();
        monitors_.push_back(monitors[i]);
    }
    if (primary >= monitors.size() || monitors[primary].Width <= 0 || monitors[primary].Height <= 0)
        primary_ = 0;
    if (monitors_.empty()) monitors_.push_back({0, 0, screen.Width, screen.Height});
}

const TRect& TMonitors::Nearest(TPoint point) const {
    return *std::min_element(monitors_.begin(), monitors_.end(),
                             [point](const TRect& a, const TRect& b) {
                                 return DistanceSquared(a, point) < DistanceSquared(b, point);
                             });
}

const TRect& TMonitors::Holding(const TRect& rect) const {
    const TRect* best = &Primary();
    std::int64_t bestArea = 0;
    for (const TRect& monitor : monitors_)
        if (const std::int64_t area = OverlapArea(monitor, rect); area > bestArea) {
            best = &monitor;
            bestArea = area;
        }
    return *best;
}

bool TMonitors::Shows(const TRect& rect) const {
    return std::any_of(monitors_.begin(), monitors_.end(),
                       [&rect](const TRect& monitor) { return OverlapArea(monitor, rect) > 0; });
}

TPoint PlaceMenu(TPoint pointer, TSize menu, const TRect& area) {
    auto axis = [](int at, int length, int start, int areaLength) {
        int placed = at;
        // A menu 200 wide at 1900 on a monitor ending at 1920 would reach 2100, so it is placed at
        // 1700.
        if (placed + length > start + areaLength) placed = at - length; // flip to the other side
        return KeptWithin(placed, length, start, areaLength);
    };
    return {axis(pointer.X, menu.Width, area.Left, area.Width),
            axis(pointer.Y, menu.Height, area.Top, area.Height)};
}

TSize FittedSize(TSize size, const TRect& area) {
    return {std::min(size.Width, area.Width), std::min(size.Height, area.Height)};
}

double ShownShare(const TMonitors& monitors, const TRect& window, const std::vector<bool>& figures,
                  int columns, int scale) {
    auto shown = [&monitors](TPoint device) {
        return std::any_of(monitors.All().begin(), monitors.All().end(),
                           [device](const TRect& m) { return m.Contains(device); });
    };
    std::int64_t counted = 0;
    std::int64_t seen = 0;
    if (std::find(figures.begin(), figures.end(), true) == figures.end()) {
        // Every pixel counts: the monitors' overlaps with the window, each pixel once.
        counted = std::int64_t(window.Width) * window.Height;
        for (int y = window.Top; y < window.Bottom(); ++y)
            for (int x = window.Left; x < window.Right(); ++x)
                seen += shown({x, y});
    } else {
        // A figure pixel is as shown as its top-left device pixel: `scale` is small.
        for (std::size_t i = 0; i < figures.size(); ++i) {
            if (!figures[i]) continue;
            ++counted;
            // With 4 columns and scale 2, pixel 6 is column 2 of row 1, tested 4 right of and 2
            // below the window's corner.
            const int column = int(i % std::size_t(columns));
            const int row = int(i / std::size_t(columns));
            seen += shown({window.Left + column * scale, window.Top + row * scale});
        }
    }
    // A window without area has nothing to count and is taken as fully shown.
    return counted ? double(seen) / double(counted) : 1.0;
}

TPoint BroughtBack(const TRect& window, const TMonitors& before, const TMonitors& after) {
    const TRect& was = before.Holding(window);
    const TRect& primary = after.Primary();
    // The offset within the old monitor is kept: 2000 on one starting at 1920 becomes 80 on a
    // primary starting at 0, before clamping.
    return {
        KeptWithin(primary.Left + window.Left - was.Left, window.Width, primary.Left,
                   primary.Width),
        KeptWithin(primary.Top + window.Top - was.Top, window.Height, primary.Top, primary.Height)};
}

std::optional<TMonitors> TMonitorChanges::Changed(const TMonitors& now) {
    // The new layout is stored whatever the outcome; on a first call the old value is empty, so it
    // differs from the new one and is returned as nothing.
    std::optional<TMonitors> before = std::exchange(known_, now);
    if (before == now) return std::nullopt;
    return before;
}

} // namespace forms
