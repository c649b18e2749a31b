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

TEST_P(ShakeReports, TenSecondsOfShakingEndWhereTheyBegan) {
    const Schedule& s = GetParam();
    ShakingForm form({413, 282});
    const TPoint rest = form.believed;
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
    for (int phase = 0; phase < 500; ++phase) { // 10 s at 20 ms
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
                                           Schedule{"LateAndOutOfOrder", 2, 5, true}),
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

TEST(MoveEchoes, OnlyTheLatestMovesAreRemembered) {
    MoveEchoes echoes;
    echoes.Requested({1, 1});
    for (int i = 0; i < int(MoveEchoes::Remembered); ++i)
        echoes.Requested({100 + i, 0});
    EXPECT_EQ(echoes.Reported({1, 1}), (TPoint{1, 1})) << "an echo from long ago";
    EXPECT_EQ(echoes.Reported({100 + int(MoveEchoes::Remembered) - 1, 0}), std::nullopt);
}

} // namespace
