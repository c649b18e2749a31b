// Timers: the deadline queue of the X11 loop on a clock the test turns by hand, and TTimer's
// Enabled, Interval and OnTimer.
#include "RecordingPlatform.h"
#include "forms/TimerQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace forms;
using namespace std::chrono_literals;

namespace {

// The tests pass every moment to the queue as an offset from t0, so nothing here sleeps or depends
// on the speed of the machine.
class TimerQueueTest : public ::testing::Test {
protected:
    TimerQueue queue;
    TimerQueue::Clock::time_point t0{};
    int ticks = 0;
};

TEST_F(TimerQueueTest, TicksOnceAtEachDeadline) {
    queue.Start(
        20ms, [&] { ++ticks; }, t0);
    EXPECT_EQ(queue.NextDeadline(), t0 + 20ms);
    // One millisecond short of the deadline must not tick, while the exact deadline below must:
    // the comparison includes the deadline itself.
    queue.FireDue(t0 + 19ms);
    EXPECT_EQ(ticks, 0);
    queue.FireDue(t0 + 20ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(queue.NextDeadline(), t0 + 40ms);
}

TEST_F(TimerQueueTest, ALateTickComesOnceAndTheNextIsOneIntervalAfterIt) {
    queue.Start(
        20ms, [&] { ++ticks; }, t0);
    queue.FireDue(t0 + 500ms); // the thread was busy for 25 periods
    EXPECT_EQ(ticks, 1);
    // The next deadline is counted from the moment of the late round, 500 + 20 = 520 ms, and not
    // from the missed deadline at 20 ms, so the 24 further periods are dropped instead of being
    // fired in a burst.
    EXPECT_EQ(queue.NextDeadline(), t0 + 520ms);
    queue.FireDue(t0 + 519ms);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerQueueTest, ATickMayStopItselfOrAnotherAndStartNewOnes) {
    // Declared ahead of the first timer because its callback captures it by reference; the real id
    // is filled in below, before any round runs.
    TimerQueue::Id second = 0;
    int secondTicks = 0;
    int started = 0;
    TimerQueue::Id first = queue.Start(
        10ms,
        [&] {
            ++ticks;
            queue.Stop(second);
            // Started as of t0 + 10ms, this timer is due at t0 + 20ms, so the round at t0 + 10ms
            // that creates it must leave it alone.
            queue.Start(
                10ms, [&] { ++started; }, t0 + 10ms);
        },
        t0);
    second = queue.Start(
        10ms, [&] { ++secondTicks; }, t0);
    queue.FireDue(t0 + 10ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(secondTicks, 0) << "stopped by the first tick of the same round";
    EXPECT_EQ(started, 0) << "a timer started in a round waits for its own deadline";
    // Without this stop the first timer would be due again at t0 + 20ms, and ticks would become 2.
    queue.Stop(first);
    queue.FireDue(t0 + 20ms);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerQueueTest, ATickMayRunANestedLoopThatFiresTheNextRounds) {
    int inner = 0;
    bool nested = false;
    queue.Start(
        10ms, [&] { ++inner; }, t0);
    queue.Start(
        10ms,
        [&] {
            ++ticks;
            // The exchange lets just the first tick open a nested round; the tick inside that
            // round finds `nested` already true, so the recursion ends at one level.
            if (!std::exchange(nested, true))
                queue.FireDue(t0 + 30ms); // a box opened from a tick runs the loop inside it
        },
        t0);
    // The outer round ticks both timers for t0 + 10ms. The nested one, at t0 + 30ms, ticks each
    // once more although two further periods have passed, which makes two apiece. The ticking
    // timer must have its next deadline set before its callback runs for this to hold.
    queue.FireDue(t0 + 10ms);
    EXPECT_EQ(ticks, 2) << "once in the outer round, once in the nested one";
    EXPECT_EQ(inner, 2);
}

TEST_F(TimerQueueTest, EmptyQueueHasNoDeadline) {
    EXPECT_FALSE(queue.NextDeadline());
    TimerQueue::Id id = queue.Start(
        5ms, [] {}, t0);
    queue.Stop(id);
    EXPECT_FALSE(queue.NextDeadline());
}

class TTimerTest : public ::testing::Test {
protected:
    // Members are constructed before SetUp runs, so the reset also clears whatever creating the
    // timer has recorded.
    void SetUp() override { recording::Reset(); }
    TComponent owner{nullptr};
    TTimer* timer = Create<TTimer>(&owner);
};

TEST_F(TTimerTest, AssigningTheCurrentValueDoesNothingAndEachStartCountsAfresh) {
    // Disabling first lets the interval and the handler be set without a start, so the counts
    // below begin at zero.
    timer->Enabled = false;
    timer->Interval = 20;
    timer->OnTimer = [](TObject*) {};
    auto& calls = recording::Current();
    timer->Enabled = false;
    EXPECT_EQ(calls.timerStarts, 0);
    timer->Enabled = true;
    timer->Enabled = true;
    EXPECT_EQ(calls.timerStarts, 1);
    ASSERT_EQ(calls.runningTimers.size(), 1u);
    EXPECT_EQ(calls.intervals.begin()->second, 20u);
    timer->Enabled = false;
    EXPECT_TRUE(calls.runningTimers.empty());
    timer->Enabled = true;
    EXPECT_EQ(calls.timerStarts, 2);
    // The handler and Enabled stay as they are here, so the third start comes from the interval
    // alone, and the old timer must be gone for one to remain running.
    timer->Interval = 50; // a new period while running starts it afresh
    EXPECT_EQ(calls.timerStarts, 3);
    EXPECT_EQ(calls.runningTimers.size(), 1u);
}

// Each of Enabled, Interval and OnTimer brings the window system's timer in line with the
// other two, starting from the timer as it is created (enabled, 1000 ms, no handler).
enum class Step { HandlerA, HandlerB, NoHandler, Enable, Disable, Interval0, Interval20 };

// One row: the assignments to make in order, then what must hold after the last of them. `starts`
// counts over the whole row, so it can be 1 even when nothing is running at the end.
struct TimerCase {
    const char* name;
    std::vector<Step> steps;
    bool running;
    int starts;
    char ticksGoTo; // 'A', 'B', or 0 for none
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// in place of its raw bytes.
void PrintTo(const TimerCase& timerCase, std::ostream* out) {
    *out << timerCase.name;
}

class TTimerSteps : public ::testing::TestWithParam<TimerCase> {
protected:
    void SetUp() override { recording::Reset(); }
    TComponent owner{nullptr};
    TTimer* timer = Create<TTimer>(&owner);
};

TEST_P(TTimerSteps, RunsExactlyWhenEnabledWithAHandlerAndAnInterval) {
    int ticksA = 0;
    int ticksB = 0;
    for (Step step : GetParam().steps) {
        switch (step) {
        case Step::HandlerA:
            timer->OnTimer = [&](TObject*) { ++ticksA; };
            break;
        case Step::HandlerB:
            timer->OnTimer = [&](TObject*) { ++ticksB; };
            break;
        case Step::NoHandler:
            timer->OnTimer = nullptr;
            break;
        case Step::Enable:
            timer->Enabled = true;
            break;
        case Step::Disable:
            timer->Enabled = false;
            break;
        case Step::Interval0:
            timer->Interval = 0;
            break;
        case Step::Interval20:
            timer->Interval = 20;
            break;
        }
    }
    auto& calls = recording::Current();
    EXPECT_EQ(calls.runningTimers.size(), GetParam().running ? 1u : 0u);
    EXPECT_EQ(calls.timerStarts, GetParam().starts);
    // Ticking comes after the checks on the counts and shows which handler is attached now; with
    // no timer running, both tick counts must stay 0.
    calls.TickAll();
    EXPECT_EQ(ticksA, GetParam().ticksGoTo == 'A' ? 1 : 0);
    EXPECT_EQ(ticksB, GetParam().ticksGoTo == 'B' ? 1 : 0);
}

using enum Step;
// In the row ZeroIntervalStopsAndAnIntervalStartsAgain the handler makes the first start, interval
// 0 stops the timer and interval 20 makes the second, hence 2. Replacing handler A by B leaves the
// count at 1, and the tick goes to B. The names become part of the test names, so they must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Timers, TTimerSteps,
    ::testing::Values(
        TimerCase{"EnabledAsCreatedThenGivenAHandler", {HandlerA}, true, 1, 'A'},
        TimerCase{"HandlerTakenAway", {HandlerA, NoHandler}, false, 1, 0},
        TimerCase{"ANewHandlerKeepsTheRunningPeriod", {HandlerA, HandlerB}, true, 1, 'B'},
        TimerCase{"DisabledThenGivenAHandler", {Disable, HandlerA}, false, 0, 0},
        TimerCase{"DisabledGivenAHandlerThenEnabled", {Disable, HandlerA, Enable}, true, 1, 'A'},
        TimerCase{"ZeroIntervalThenAHandler", {Interval0, HandlerA}, false, 0, 0},
        TimerCase{"ZeroIntervalStopsAndAnIntervalStartsAgain",
                  {HandlerA, Interval0, Interval20},
                  true,
                  2,
                  'A'},
        TimerCase{"EnabledWithoutAHandlerStaysStill", {Disable, Enable}, false, 0, 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(TTimerTest, DestroyingTheOwnerStopsItsRunningTimers) {
    {
        // A separate owner in an inner scope, so that its destructor runs before the last check.
        // The fixture's own timer has no handler and does not add to the count.
        TComponent form(nullptr);
        TTimer* running = Create<TTimer>(&form);
        running->OnTimer = [](TObject*) {};
        running->Enabled = false;
        running->Enabled = true;
        ASSERT_EQ(recording::Current().runningTimers.size(), 1u);
    }
    EXPECT_TRUE(recording::Current().runningTimers.empty());
}

} // namespace
