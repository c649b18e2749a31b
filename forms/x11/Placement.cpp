/*
 * Picks the monitor nearest to a point by asking RandR for the list and measuring the point's
 * distance to each area.
 */
#include "Placement.h"

#include "Connection.h"

#include <X11/extensions/Xrandr.h>

#include <climits>

namespace forms::x11 {
namespace {

// How far `point` lies outside `area`, summed over both axes; 0 inside.
long DistanceOutside(Rect area, TPoint point) {
    auto axis = [](int p, int start, int end) {
        // `end` is exclusive, hence the + 1: with an area of 0 to 1920, 1919 gives 0 and 1920
        // gives 1.
        return p < start ? long(start) - p : p >= end ? long(p) - end + 1 : 0L;
    };
    return axis(point.X, area.X, area.Right()) + axis(point.Y, area.Y, area.Bottom());
}

} // namespace

Rect MonitorAt(TPoint point) {
    Connection& c = Connection::Get();
    // Stays the answer where RandR is older than 1.5 (105 below), which XRRGetMonitors needs, or
    // lists no monitor with an area.
    Rect best{0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(c.display, &eventBase, &errorBase) ||
        !XRRQueryVersion(c.display, &major, &minor) || major * 100 + minor < 105)
        return best;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(c.display, c.root, True, &count);
    long bestDistance = LONG_MAX;
    for (int i = 0; i < count; ++i) {
        Rect area{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        long distance = DistanceOutside(area, point);
        // Strictly less, so of overlapping monitors that both hold the point the first listed
        // wins.
        if (area.Width > 0 && area.Height > 0 && distance < bestDistance) {
            best = area;
            bestDistance = distance;
        }
    }
    if (monitors) XRRFreeMonitors(monitors);
    return best;
}

} // namespace forms::x11
