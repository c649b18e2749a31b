/*
 * Takes single timed measurements of a program from the X events it causes. StartAndWait yields a
 * Launch, whose window the menu, box and picture checks then use; EndAndClear ends the program and
 * waits for the screen to empty before the next start. The waits share one XWatch and use up the
 * events they read, so they must be called in the order in which things happen on screen. Event
 * times are the stamps the events carry, not the moments at which they are handled.
 */
#include "Measure.h"

#include <algorithm>
#include <limits>

namespace bench {

using namespace std::chrono_literals;

Launch StartAndWait(XWatch& watch, const Program& program, int log,
                    std::chrono::milliseconds quiet) {
    Launch launch;
    // Events left over from earlier work are dealt with before the clock starts, so they do not
    // count towards this launch.
    watch.Settle();
    const auto start = Clock::now();
    launch.process = Process::Start(
        program.argv,
        {.environment = program.environment, .output = log, .spawn = harness::Spawn::Timed});
    const auto deadline = start + program.timeout;

    struct Paint {
        Clock::time_point at;
        Rect area;
    };
    // Paints are kept from the start, because which of them count can be told only once the
    // window's map time and rectangle are known.
    std::vector<Paint> paints;
    std::optional<Clock::time_point> readyAt;
    std::optional<Clock::time_point> paintedAt;
    // Before the window is ready there is no quiet period to end, so only the deadline limits the
    // wait.
    Clock::time_point stillUntil = Clock::time_point::max();
    Clock::time_point paintCap = Clock::time_point::max();

    while (auto timed = watch.Next(std::min(deadline, stillUntil))) {
        if (watch.IsDamage(timed->event)) {
            paints.push_back({timed->at, XWatch::DamageArea(timed->event)});
            watch.RearmDamage();
        }
        // The creation time rules out windows from before this start. Once one is chosen it stays,
        // so later windows of the program are ignored.
        if (launch.window == None && timed->event.type == MapNotify &&
            !timed->event.xmap.override_redirect)
            if (const TopLevel* top = watch.Find(timed->event.xmap.window);
                top && top->createdAt >= start && top->rect.width > 1 && top->rect.height > 1)
                launch.window = top->id; // Wine maps a 1 x 1 stand-in before the real window
        if (launch.window == None) continue;

        const TopLevel* top = watch.Find(launch.window);
        if (!top) {
            launch.failure = "its window went away";
            return launch;
        }
        if (!top->mapped || (program.shapes && !top->shaped)) continue;
        std::optional<Clock::time_point> lastPaint;
        // The list is in order of arrival, so the last match is the latest paint. Paints from
        // before the map or elsewhere on the screen do not count.
        for (const Paint& paint : paints)
            if (paint.at >= *top->mappedAt && paint.area.Intersects(top->rect))
                lastPaint = paint.at;
        if (program.waitForPaint && !lastPaint) continue;

        Clock::time_point ready = *top->mappedAt;
        if (program.shapes) ready = std::max(ready, *top->shapedAt);
        if (lastPaint) ready = std::max(ready, *lastPaint);
        paintedAt = lastPaint;
        // The cap is set once, at the first readiness, while readyAt may still move with later
        // paints.
        if (!readyAt) paintCap = ready + 2s; // a program that keeps painting is cut off here
        readyAt = ready;
        // Counted from the last moment that mattered, not from now, so unrelated events do not
        // lengthen the wait. Ready at 200 ms with a quiet of 300 ms waits until 500 ms; a paint at
        // 450 ms moves that to 750 ms, and the cap stays at 2200 ms.
        stillUntil = std::min(ready + quiet, paintCap);
    }
    if (!readyAt) {
        launch.failure = launch.window == None ? "no window was mapped within the timeout"
                                               : "the window was not shaped and painted in time";
        return launch;
    }
    launch.keptPainting = Clock::now() >= paintCap;
    launch.startupMs = Milliseconds(*readyAt - start);
    const TopLevel* top = watch.Find(launch.window);
    launch.mappedMs = Milliseconds(*top->mappedAt - start);
    launch.createdMs = Milliseconds(top->createdAt - start);
    if (paintedAt) launch.paintedMs = Milliseconds(*paintedAt - start);
    return launch;
}

void EndAndClear(XWatch& watch, Launch& launch) {
    launch.process.Terminate(1s);
    // The server destroys the windows of a client that is gone; wait until it has.
    const auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
        // Every mapped top-level counts, not just the launch's own window. If one stays for the
        // full 2 s, the function goes on without reporting it.
        const bool any = std::any_of(watch.TopLevels().begin(), watch.TopLevels().end(),
                                     [](const auto& entry) { return entry.second.mapped; });
        if (!any) break;
        watch.Next(deadline);
    }
    watch.Settle();
}

// The first pass carries distances from above and the left, the second from below and the right.
// In a fully visible 5 x 5 picture the edge pixels get 1 and the centre 3, so the centre is
// chosen.
Point SafeClickPoint(const Picture& picture) {
    // Chessboard distance to the nearest see-through pixel or the border, in two passes.
    const int w = picture.width;
    const int h = picture.height;
    std::vector<int> distance(std::size_t(w) * std::size_t(h));
    auto at = [&](int x, int y) -> int& { return distance[std::size_t(y) * std::size_t(w) + x]; };
    // Outside the picture the distance is 0, which makes the border count like a see-through
    // pixel.
    auto get = [&](int x, int y) { return x < 0 || y < 0 || x >= w || y >= h ? 0 : at(x, y); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            at(x, y) = !picture.Visible(x, y) ? 0
                                              : 1 + std::min({get(x - 1, y), get(x - 1, y - 1),
                                                              get(x, y - 1), get(x + 1, y - 1)});
    Point best;
    int bestDistance = -1;
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            if (at(x, y) > 0)
                at(x, y) = std::min({at(x, y), 1 + get(x + 1, y), 1 + get(x + 1, y + 1),
                                     1 + get(x, y + 1), 1 + get(x - 1, y + 1)});
            // The second pass has already finished the neighbours this value depends on, so it is
            // final and can be compared here. On a tie the first one met wins, the lowest and then
            // the rightmost. With no visible pixel the result is the bottom right corner.
            if (at(x, y) > bestDistance) {
                bestDistance = at(x, y);
                best = {x, y};
            }
        }
    return best;
}

// The largest size_t means that no comparison was possible: the window is gone or the grab has
// another size than the picture.
std::size_t PictureMismatches(XWatch& watch, const Launch& launch, const Picture& picture) {
    const TopLevel* top = watch.Find(launch.window);
    if (!top) return std::numeric_limits<std::size_t>::max();
    const Rect rect{top->rect.x, top->rect.y, picture.width, picture.height};
    const std::vector<std::uint32_t> shown = watch.Grab(rect);
    if (shown.size() != picture.pixels.size()) return std::numeric_limits<std::size_t>::max();
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (picture.pixels[i] != KeyColour && shown[i] != picture.pixels[i]) ++mismatches;
    return mismatches;
}

MenuOpening OpenMenu(XWatch& watch, const Launch& launch, Point at) {
    MenuOpening opening;
    const TopLevel* top = watch.Find(launch.window);
    if (!top) {
        opening.failure = "the window is gone";
        return opening;
    }
    watch.MovePointer(top->rect.x + at.x, top->rect.y + at.y);
    watch.Settle();
    const auto pressed = Clock::now();
    watch.Button(3, true);
    // The hold is counted from the press itself, so the time spent sending it is part of the 30
    // ms. With a press at 0, a release at 31 and a map at 45 ms, latencyMs is 14 and fromPressMs
    // 45.
    watch.Pump(pressed + PressToRelease);
    watch.Settle();
    const auto released = Clock::now();
    watch.Button(3, false);
    const auto deadline = released + 3s;
    while (auto timed = watch.Next(deadline)) {
        if (timed->event.type != MapNotify || !timed->event.xmap.override_redirect) continue;
        opening.menu = timed->event.xmap.window;
        opening.latencyMs = Milliseconds(timed->at - released);
        opening.fromPressMs = Milliseconds(timed->at - pressed);
        // Let it draw and take the keyboard before anyone types at it.
        WaitStill(watch, 40ms, Clock::now() + 1s);
        return opening;
    }
    opening.failure = "no menu was mapped within 3 s";
    return opening;
}

bool PressAndWaitGone(XWatch& watch, const char* key, Window window,
                      std::chrono::milliseconds timeout) {
    watch.TapKey(key);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // The window is looked up before each wait, so one that is already gone needs no further
        // event to end the loop.
        const TopLevel* top = watch.Find(window);
        if (!top || !top->mapped) return true;
        if (!watch.Next(deadline)) return false;
    }
}

Window WaitForBox(XWatch& watch, const Launch& launch, Clock::time_point deadline) {
    while (auto timed = watch.Next(deadline)) {
        if (timed->event.type != MapNotify || timed->event.xmap.override_redirect ||
            timed->event.xmap.window == launch.window)
            continue;
        WaitStill(watch, 40ms, Clock::now() + 1s);
        return timed->event.xmap.window;
    }
    return None;
}

void WaitStill(XWatch& watch, std::chrono::milliseconds quiet, Clock::time_point deadline) {
    auto stillUntil = std::min(Clock::now() + quiet, deadline);
    while (auto timed = watch.Next(stillUntil))
        if (watch.IsDamage(timed->event)) {
            watch.RearmDamage();
            // Each paint restarts the quiet period from its own time: with 40 ms of quiet, a paint
            // at 25 ms moves the end to 65 ms, but not past the deadline.
            stillUntil = std::min(timed->at + quiet, deadline);
        }
}

// Both samples must be of the same process, with the earlier one first and some time between them,
// since the elapsed time is a divisor. Half a CPU second over 2 s gives 25 percent; two busy cores
// can give 200.
Usage UsageBetween(const ProcessSample& before, const ProcessSample& after) {
    Usage usage;
    usage.seconds = std::chrono::duration<double>(after.at - before.at).count();
    usage.cpuPercent = 100.0 * (after.cpuSeconds - before.cpuSeconds) / usage.seconds;
    usage.cpuPercentFine = 100.0 * double(after.runNs - before.runNs) / 1e9 / usage.seconds;
    usage.wakeUps = (after.voluntarySwitches - before.voluntarySwitches) +
                    (after.involuntarySwitches - before.involuntarySwitches);
    return usage;
}

void RecordMoves(XWatch& watch, Window window, Clock::time_point deadline,
                 std::vector<Move>& moves) {
    // The damage is not rearmed here: a shaking window would make two notifications a tick.
    while (auto timed = watch.Next(deadline)) {
        if (timed->event.type == ConfigureNotify && timed->event.xconfigure.window == window)
            moves.push_back({timed->at, timed->event.xconfigure.x, timed->event.xconfigure.y});
    }
}

} // namespace bench
