// What a person sees of the shake, observed from outside: the window's place sampled over time.
// Include <gtest/gtest.h> before this header (see Harness.h).
#pragma once

#include "Harness.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace e2e {

// One tick's displacement from the rest place.
inline constexpr Point ShakeOffset{-5, 15};

using PlaceOfWindow = std::function<std::optional<Point>()>;

// Samples the window's place until each of the shake's two places around `rest` has been seen
// `enough` times. Each tick is two moves, the vertical first, so the corner between them may be
// seen too; any other place fails. `diagnostics` is appended to a failure. On a screen of pixel
// scale n the step is `offset` = n × ShakeOffset.
inline ::testing::AssertionResult ShakesAround(const PlaceOfWindow& place, Point rest,
                                               std::chrono::milliseconds timeout,
                                               const std::function<std::string()>& diagnostics,
                                               int enough = 10, Point offset = ShakeOffset) {
    const Point shaken = rest + offset;
    auto allowed = [&](Point p) {
        return p == rest || p == shaken || p == rest + Point{0, offset.y} ||
               p == rest + Point{offset.x, 0};
    };
    std::map<std::pair<int, int>, int> seen;
    bool wrong = false;
    int samplesAfterWrong = 0;
    bool done = WaitUntil(
        [&] {
            auto p = place();
            if (!p) return wrong = true;
            ++seen[{p->x, p->y}];
            if (!allowed(*p)) wrong = true;
            if (wrong) return ++samplesAfterWrong > 200; // a while longer, for the message
            return seen[{rest.x, rest.y}] >= enough && seen[{shaken.x, shaken.y}] >= enough;
        },
        timeout, "the shake's two places");
    if (done && !wrong) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "shaking around " << rest << ", the window was seen at:";
    for (const auto& [at, count] : seen)
        failure << " (" << at.first << ", " << at.second << ") " << count << "x;";
    return failure << diagnostics();
}

// Samples the window's place for `duration` while it shakes around `rest`: every sample is one
// of the shake's places (as for ShakesAround), and both of its two places are seen often.
inline ::testing::AssertionResult ShakesAroundFor(const PlaceOfWindow& place, Point rest,
                                                  std::chrono::milliseconds duration,
                                                  const std::function<std::string()>& diagnostics) {
    const Point shaken = rest + ShakeOffset;
    std::map<std::pair<int, int>, int> seen;
    bool wrong = false;
    const auto until = std::chrono::steady_clock::now() + duration;
    // The length of the shake is what is measured: this samples it to its end.
    WaitUntil(
        [&] {
            auto p = place();
            if (!p) return wrong = true;
            ++seen[{p->x, p->y}];
            wrong = wrong || !(*p == rest || *p == shaken || *p == rest + Point{0, ShakeOffset.y} ||
                               *p == rest + Point{ShakeOffset.x, 0});
            return wrong || std::chrono::steady_clock::now() >= until;
        },
        duration + DefaultTimeout, "");
    if (!wrong && seen[{rest.x, rest.y}] >= 10 && seen[{shaken.x, shaken.y}] >= 10)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "shaking around " << rest << ", the window was seen at:";
    for (const auto& [at, count] : seen)
        failure << " (" << at.first << ", " << at.second << ") " << count << "x;";
    return failure << diagnostics();
}

// Over 300 ms (fifteen ticks of the shake) the window stays at one place.
inline ::testing::AssertionResult StaysStill(const PlaceOfWindow& place,
                                             std::chrono::milliseconds timeout) {
    using namespace std::chrono_literals;
    const auto first = place();
    const auto until = std::chrono::steady_clock::now() + 300ms;
    bool moved = false;
    // An absence can only be seen over time: this waits out the ticks that must not come.
    WaitUntil(
        [&] {
            moved = place() != first;
            return moved || std::chrono::steady_clock::now() >= until;
        },
        timeout, "300 ms of stillness");
    if (!moved) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the window moved on from " << ::testing::PrintToString(first) << " to "
           << ::testing::PrintToString(place());
}

} // namespace e2e
