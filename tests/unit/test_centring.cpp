// Where the window first shows: the centre of the primary monitor, never above or left of it.
#include "forms/Monitors.h"

#include <gtest/gtest.h>

namespace {

TEST(Centring, HalvesTheRemainderTruncatedAndClampsAtTheAreasTopLeft) {
    struct Case {
        forms::TRect area;
        forms::TPoint expected;
    };
    const Case cases[] = {
        {{0, 0, 1024, 768}, {413, 282}},
        {{0, 0, 1920, 1080}, {861, 438}},
        {{0, 0, 199, 204}, {0, 0}},
        {{0, 0, 201, 206}, {1, 1}},
        {{0, 0, 198, 203}, {0, 0}},
        {{0, 0, 197, 768}, {0, 282}},
        {{0, 0, 1024, 202}, {413, 0}},
        {{0, 0, 160, 120}, {0, 0}},
        {{0, 0, 0, 0}, {0, 0}},
        // Monitors that do not start at the screen's origin.
        {{1920, 0, 1024, 768}, {2333, 282}},
        {{1024, 0, 1920, 1080}, {1885, 438}},
        {{1024, 500, 1920, 1080}, {1885, 938}},
        {{-1280, -200, 1280, 1024}, {-739, 210}},
        // Too small for the window: its top-left corner at the monitor's, not at 0,0.
        {{1920, 300, 160, 120}, {1920, 300}},
        {{-160, -120, 160, 120}, {-160, -120}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::CentredOrigin(c.area, {198, 203}), c.expected)
            << c.area.Width << " x " << c.area.Height << " at " << c.area.Left << ", "
            << c.area.Top;
}

} // namespace
