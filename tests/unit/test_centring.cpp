// Where the window first shows: the centre of the primary screen, never above or left of it.
#include "forms/Form.h"

#include <gtest/gtest.h>

namespace {

TEST(Centring, HalvesTheRemainderTruncatedAndClampsAtTheOrigin) {
    struct Case {
        forms::TSize screen;
        forms::TPoint expected;
    };
    const Case cases[] = {
        {{1024, 768}, {413, 282}}, {{1920, 1080}, {861, 438}}, {{199, 204}, {0, 0}},
        {{201, 206}, {1, 1}},      {{198, 203}, {0, 0}},       {{197, 768}, {0, 282}},
        {{1024, 202}, {413, 0}},   {{160, 120}, {0, 0}},       {{0, 0}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::CentredOrigin(c.screen, {198, 203}), c.expected)
            << c.screen.Width << " x " << c.screen.Height;
}

} // namespace
