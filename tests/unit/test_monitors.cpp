// The monitor model: which monitor is the primary, which holds a point or a window, how big a
// box may be, and where a window goes when the monitors change under it.
#include "forms/Monitors.h"

#include <gtest/gtest.h>

#include <vector>

using namespace forms;

namespace {

// These tests build monitor layouts by hand from a list of rectangles, the index of the primary
// and the size of the whole screen, and check the answers drawn from them. Most are tables of
// cases run through one call, with the case's name traced where a failure would otherwise be hard
// to place. The first tests query a single layout; those on bringing a window back pair the layout
// before a change with the one after it. The last two check the small memory that supplies the
// layout before, where the order of the calls is what matters.
const TRect Large{0, 0, 1920, 1080};
// A rectangle is left, top, width, height, and its right and bottom edges lie outside it. Large
// covers columns 0 to 1919, so this one adjoins it without gap or overlap, and the two span 1920 +
// 1024 = 2944 columns.
const TRect SmallRight{1920, 0, 1024, 768};
// Rows 1080 to 1199 lie between Large and this one and belong to no monitor.
const TRect SmallBelow{0, 1200, 1024, 768};

// The index counts the list as given, empty rectangles included: with an empty one first, index 2
// still means SmallRight, though only two monitors are kept. Index 2 in a list of two names none,
// so the first is taken.
TEST(Monitors, ThePrimaryIsTheNamedOneElseTheFirstElseTheWholeScreen) {
    struct Case {
        const char* name;
        TMonitors monitors;
        TRect primary;
        // Rectangles without area are not counted, yet the count never falls to 0 in these cases:
        // the whole screen stands in as the one monitor.
        std::size_t count;
    };
    const Case cases[] = {
        {"named", TMonitors({Large, SmallRight}, 1, {2944, 1080}), SmallRight, 2},
        {"none named", TMonitors({Large, SmallRight}, 2, {2944, 1080}), Large, 2},
        {"no monitors", TMonitors({}, 0, {800, 600}), {0, 0, 800, 600}, 1},
        {"the named one has no area", TMonitors({Large, {5, 5, 0, 10}}, 1, {1920, 1080}), Large, 1},
        {"an empty one before the named",
         TMonitors({{0, 0, 10, 0}, Large, SmallRight}, 2, {2944, 1080}), SmallRight, 2},
        {"only empty ones", TMonitors({{0, 0, 0, 0}}, 0, {640, 480}), {0, 0, 640, 480}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.monitors.Primary(), c.primary);
        EXPECT_EQ(c.monitors.All().size(), c.count);
    }
}

// Distance is to the nearest edge, not to the centre. From row 1100 it is 21 rows up to Large's
// last row and 100 down to SmallBelow; from row 1150 it is 71 against 50.
TEST(Monitors, APointIsOnTheMonitorThatHoldsItElseOnTheNearest) {
    // The small monitor below the large one, a gap between them; the screen 1920 x 1968.
    const TMonitors monitors({Large, SmallBelow}, 0, {1920, 1968});
    struct Case {
        TPoint point;
        TRect expected;
    };
    const Case cases[] = {
        {{0, 0}, Large},
        {{1919, 1079}, Large},
        {{0, 1200}, SmallBelow},
        {{1023, 1967}, SmallBelow},
        {{500, 1100}, Large},       // in the gap, nearer the large monitor
        {{500, 1150}, SmallBelow},  // in the gap, nearer the small one
        {{1500, 1900}, SmallBelow}, // right of the small one, below the large one: nearer it
        {{1900, 1500}, Large},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitors.Nearest(c.point), c.expected) << c.point.X << ", " << c.point.Y;
}

// The primary is the small monitor here, so falling back to it cannot be confused with taking the
// first in the list. At left 1800 the window has 120 columns on Large and 78 beyond; at 1850 it
// has 70 and 128.
TEST(Monitors, AWindowIsOnTheMonitorShowingMostOfItElseOnThePrimary) {
    const TMonitors monitors({Large, SmallRight}, 1, {2944, 1080});
    struct Case {
        const char* name;
        TRect window;
        TRect expected;
        // Tells a window really on the primary from one that is merely assigned to it: both expect
        // SmallRight from Holding.
        bool shown;
    };
    const Case cases[] = {
        {"inside the large one", {413, 282, 198, 203}, Large, true},
        {"inside the primary", {2333, 282, 198, 203}, SmallRight, true},
        {"straddling, more on the large one", {1800, 100, 198, 203}, Large, true},
        {"straddling, more on the primary", {1850, 100, 198, 203}, SmallRight, true},
        {"below the primary, on no monitor", {2333, 900, 198, 203}, SmallRight, false},
        {"left of the screen", {-300, 100, 198, 203}, SmallRight, false},
        {"one pixel on the large one", {-197, -202, 198, 203}, Large, true},
        {"touching the large one's edge only", {-198, 0, 198, 203}, SmallRight, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monitors.Holding(c.window), c.expected);
        EXPECT_EQ(monitors.Shows(c.window), c.shown);
    }
}

// Width and height are limited separately, so the proportions may change: 662 x 489 on a monitor
// 480 high loses 9 rows and no columns. The monitor's position plays no part.
TEST(BoxSize, NeverLargerThanTheMonitor) {
    EXPECT_EQ(FittedSize({662, 489}, {0, 0, 800, 480}), (TSize{662, 480}));
    EXPECT_EQ(FittedSize({900, 300}, {1920, 0, 800, 480}), (TSize{800, 300}));
    EXPECT_EQ(FittedSize({300, 200}, {0, 0, 1024, 768}), (TSize{300, 200}));
}

// The window's offset from its old monitor's corner is added to the new primary's corner, then
// limited so that the window ends inside. From (2900, 700) the offset is (980, 700), which an 800
// x 600 screen cuts to (602, 397). Where the window is larger than the primary, the top left
// corner wins.
TEST(BringingBack, AWindowGoesOntoThePrimaryAtItsPlaceOnItsOldMonitor) {
    const TSize window{198, 203};
    auto at = [window](int x, int y) { return TRect{x, y, window.Width, window.Height}; };
    const TMonitors twoMonitors({Large, SmallRight}, 0, {2944, 1080});
    const TMonitors largeOnly({Large}, 0, {1920, 1080});
    const TMonitors shrunk(TSize{1024, 768});
    const TMonitors small(TSize{800, 600});
    // The primary keeps its size but starts at (1024, 500), so a window at (100, 900) would land
    // at row 1400 and is raised to 1377, the lowest row that shows all of it.
    const TMonitors movedPrimary({{1024, 500, 1920, 1080}, {0, 0, 1024, 768}}, 0, {2944, 1580});
    struct Case {
        const char* name;
        TRect window;
        const TMonitors& before;
        // The last case binds a temporary here. Brace-initialising an aggregate keeps it alive as
        // long as the array; giving Case a constructor would leave the reference dangling.
        const TMonitors& after;
        TPoint expected;
    };
    const Case cases[] = {
        {"its monitor removed", at(2333, 282), twoMonitors, largeOnly, {413, 282}},
        {"its monitor removed, its place on it kept",
         at(2700, 500),
         twoMonitors,
         largeOnly,
         {2700 - 1920, 500}},
        {"its monitor removed, moved in to show all of it on a smaller primary",
         at(2900, 700),
         twoMonitors,
         small,
         {800 - 198, 600 - 203}},
        {"the screen shrunk under it", at(1500, 800), largeOnly, shrunk, {1024 - 198, 768 - 203}},
        {"the primary moved away from under it",
         at(100, 900),
         twoMonitors,
         movedPrimary,
         {1124, 1080 + 500 - 203}},
        {"a primary smaller than the window",
         at(2333, 282),
         twoMonitors,
         TMonitors({{0, 0, 160, 120}}, 0, {160, 120}),
         {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BroughtBack(c.window, c.before, c.after), c.expected);
    }
}

// A 4 x 2 window whose figures are its left column and its bottom-right pixel: 3 of 8 pixels.
TEST(BringingBack, WhatCountsIsTheShareOfTheFiguresTheMonitorsShow) {
    // Row by row, four columns to a row. The share is the shown figure pixels over all three: with
    // only the left column on the monitor it is 2 / 3, though just 2 of the window's 8 pixels
    // show.
    const std::vector<bool> figures = {true, false, false, false, //
                                       true, false, false, true};
    const TMonitors shrunk(TSize{1024, 768});
    // Both monitors show the same area, so adding up their shares would give 4 / 3 where 2 / 3 is
    // expected.
    const TMonitors mirrored({{0, 0, 1024, 768}, {0, 0, 1024, 768}}, 0, {1024, 768});
    struct Case {
        const char* name;
        const TMonitors& monitors;
        TRect window;
        const std::vector<bool>& figures;
        int scale;
        double expected;
    };
    const std::vector<bool> none;
    const Case cases[] = {
        {"all shown", shrunk, {10, 10, 4, 2}, figures, 1, 1.0},
        {"only see-through pixels shown", shrunk, {-1, 767, 4, 2}, figures, 1, 0.0},
        {"the left column shown", shrunk, {1023, 100, 4, 2}, figures, 1, 2.0 / 3},
        {"the bottom row shown", shrunk, {100, -1, 4, 2}, figures, 1, 2.0 / 3},
        {"off the screen", shrunk, {2000, 100, 4, 2}, figures, 1, 0.0},
        {"at scale 2, its left column's pixels shown",
         shrunk,
         {1022, 100, 8, 4},
         figures,
         2,
         2.0 / 3},
        {"mirrored monitors count each pixel once",
         mirrored,
         {1021, 100, 4, 2},
         figures,
         1,
         2.0 / 3},
        {"no figures: every pixel counts", shrunk, {1022, 767, 4, 2}, none, 1, 2.0 / 8},
        {"no figures, wholly shown", mirrored, {0, 0, 4, 2}, none, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty mask has no row length to give.
        const int columns = c.figures.empty() ? 0 : 4;
        EXPECT_DOUBLE_EQ(ShownShare(c.monitors, c.window, c.figures, columns, c.scale), c.expected);
    }
}

// A box or a menu that opens between a change and its event reads the new monitors; the change
// is still measured from the layout before it.
TEST(MonitorChanges, ReadsBetweenAChangeAndItsEventDoNotHideIt) {
    const TMonitors two({Large, SmallRight}, 1, {2944, 1080});
    const TMonitors one({Large}, 0, {1920, 1080});
    TMonitorChanges changes;
    // The call reports nothing but still remembers this layout, which the next event is measured
    // from.
    EXPECT_EQ(changes.Changed(two), std::nullopt) << "nothing known before: no change";
    changes.Seen(one); // a box opens after the monitor went, before the event
    // Seen did not replace the remembered layout, so the old one comes back. This call then makes
    // the new layout the remembered one, which is why repeating it yields nothing.
    EXPECT_EQ(changes.Changed(one), two);
    EXPECT_EQ(changes.Changed(one), std::nullopt) << "a second event of the same change";
}

// Seen sets the starting layout only while none is known; if each read replaced it, the change
// from two monitors to one would be lost.
TEST(MonitorChanges, TheFirstReadIsWhereChangesStart) {
    const TMonitors two({Large, SmallRight}, 1, {2944, 1080});
    const TMonitors one({Large}, 0, {1920, 1080});
    TMonitorChanges changes;
    changes.Seen(two);
    changes.Seen(one); // read again before any event: the first read stays
    EXPECT_EQ(changes.Changed(one), two);
}

} // namespace
