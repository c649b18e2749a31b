// A window manager's reports of the program's own moves never become the place the next move
// starts from, however they come: at once, twice, late, between the two moves of one tick.
#include "forms/MoveEchoes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using forms::MoveEchoes;
using forms::TPoint;

// A shaking form as the program keeps it: each tick two moves (vertical, then horizontal),
// every other tick back again; the window manager's reports arrive as a case schedules them.
struct ShakingForm {
    explicit ShakingForm(TPoint start) : believed(start) {}
    TPoint believed;
    MoveEchoes echoes;
    std::deque<TPoint> unreported; // moves the window manager has carried out, not yet reported

    void Move(TPoint to) {
        believed = to;
        echoes.Requested(to);
        unreported.push_back(to);
    }
    void Report(TPoint place) {
        if (auto moved = echoes.Reported(place)) believed = *moved;
    }
    void Tick(int phase) {
        const int sign = phase % 2 == 0 ? 1 : -1;
        Move({believed.X, believed.Y + 15 * sign});
        Move({believed.X - 5 * sign, believed.Y});
    }
};

struct Schedule {
    std::string name;
    int copies;      // how often each report comes (a real and a synthetic event: 2)
    std::size_t lag; // reports wait until this many later moves were made
    bool reversed;   // the waiting reports come newest first
};

class ShakeReports : public ::testing::TestWithParam<Schedule> {};

// A drag of 100 px, a move to each pixel, then 10 s of shaking at a tick every 20 ms: a move
// every 10 ms throughout. The drag's 100 places are more than a short memory of moves holds.
TEST_P(ShakeReports, TenSecondsOfShakingAfterADragEndWhereTheyBegan) {
    const Schedule& s = GetParam();
    const TPoint grabbed{413, 282};
    ShakingForm form(grabbed);
    auto deliver = [&](std::size_t keep) {
        std::vector<TPoint> due;
        while (form.unreported.size() > keep) {
            due.push_back(form.unreported.front());
            form.unreported.pop_front();
        }
        if (s.reversed) std::reverse(due.begin(), due.end());
        for (TPoint place : due)
            for (int i = 0; i < s.copies; ++i)
                form.Report(place);
    };
    for (int step = 1; step <= 100; ++step) { // the drag follows the pointer, not its reports
        const TPoint to{grabbed.X + step, grabbed.Y};
        form.Move(to);
        deliver(s.lag);
        ASSERT_EQ(form.believed, to) << "a late report took the drag back, at step " << step;
    }
    const TPoint rest = form.believed;
    for (int phase = 0; phase < 500; ++phase) {
        const TPoint shaken{rest.X - 5, rest.Y + 15};
        ASSERT_TRUE(form.believed == rest || form.believed == shaken)
            << "tick " << phase << " starts from " << form.believed.X << ", " << form.believed.Y;
        const int sign = phase % 2 == 0 ? 1 : -1;
        form.Move({form.believed.X, form.believed.Y + 15 * sign});
        deliver(s.lag); // between the two moves of one tick
        form.Move({form.believed.X - 5 * sign, form.believed.Y});
        deliver(s.lag);
    }
    deliver(0);
    EXPECT_EQ(form.believed, rest);
}

INSTANTIATE_TEST_SUITE_P(Schedules, ShakeReports,
                         ::testing::Values(Schedule{"AtOnce", 1, 0, false},
                                           Schedule{"Twice", 2, 0, false},
                                           Schedule{"LateByOneMove", 1, 1, false},
                                           Schedule{"LateByThreeTicks", 2, 6, false},
                                           Schedule{"LateAndOutOfOrder", 2, 5, true},
                                           // a window manager half a second behind
                                           Schedule{"LateByFiftyMoves", 2, 50, false}),
                         [](const auto& test) { return test.param.name; });

TEST(MoveEchoes, AMoveBySomeoneElseBecomesTheBaseAndLateEchoesDoNotUndoIt) {
    ShakingForm form({413, 282});
    form.Tick(0);
    form.Tick(1);
    const TPoint dragged{600, 100}; // the user moved the window with the window manager
    form.Report(dragged);
    EXPECT_EQ(form.believed, dragged);
    for (TPoint late : form.unreported)
        form.Report(late);
    EXPECT_EQ(form.believed, dragged);
    form.Tick(0);
    EXPECT_EQ(form.believed, (TPoint{595, 115}));
}

// Whoever moves the window back to where the program sent it 10 s of moves ago (1000 at one
// every 10 ms) moved it: so long ago, no report is an echo any more.
TEST(MoveEchoes, APlaceOfLongAgoIsAMoveBySomeoneElse) {
    MoveEchoes echoes;
    echoes.Requested({1, 1});
    for (int i = 0; i < 1000; ++i)
        echoes.Requested({100 + i, 0});
    EXPECT_EQ(echoes.Reported({1, 1}), (TPoint{1, 1})) << "an echo from 1000 moves ago";
    EXPECT_EQ(echoes.Reported({1099, 0}), std::nullopt) << "the latest move";
    EXPECT_EQ(echoes.Reported({1050, 0}), std::nullopt) << "half a second ago";
}

} // namespace
