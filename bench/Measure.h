// The single measurements: one start-up, one footprint, one menu opening, one idle or shaking
// window, one SIGSTOP. bench.cpp repeats and alternates them and reports.
#pragma once

#include "Bmp.h"
#include "ProcessStats.h"
#include "XWatch.h"
#include "harness/Geometry.h"
#include "harness/Process.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using harness::Point;
using harness::Process;

struct Program {
    std::string label; // as the table heads it
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    bool shapes = true;       // start-up waits for its bounding shape too
    bool waitForPaint = true; // start-up waits for its first paint to settle
    bool hasMenu = false;     // a build of the program: its menu and box are measured too
    std::chrono::seconds timeout{10};
};

// A started program and its main window: the first top-level larger than 1 x 1 that it mapped
// and that is not override-redirect.
struct Launch {
    Process process;
    Window window = None;
    double startupMs = 0; // exec to viewable, shaped and painted
    double mappedMs = 0;  // exec to the MapNotify of the window
    double createdMs = 0; // exec to the CreateNotify of the window
    double paintedMs = 0; // exec to the last paint inside it (0: none waited for)
    bool keptPainting = false;
    std::string failure; // empty when the window came up
    bool Ok() const { return failure.empty(); }
};

// Starts the program and waits until its window is viewable, has its bounding shape and its first
// paint is done: the start-up time is the latest of those three moments, taken from the events
// (MapNotify, ShapeNotify or the shape query at the map, the last DAMAGE notification inside the
// window before the screen stays still for `quiet`). The clock starts just before posix_spawn.
Launch StartAndWait(XWatch& watch, const Program& program, int log,
                    std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

// Ends the program and waits until its windows are gone.
void EndAndClear(XWatch& watch, Launch& launch);

// The visible pixel of the picture farthest from any see-through pixel: a safe place to click.
Point SafeClickPoint(const Picture& picture);
// Pixels of the window that differ from the picture's visible ones (see-through pixels are not
// compared).
std::size_t PictureMismatches(XWatch& watch, const Launch& launch, const Picture& picture);

// How long the harness holds the right button: a quick click (a person's lasts about 100 ms).
inline constexpr std::chrono::milliseconds PressToRelease{30};

struct MenuOpening {
    Window menu = None;
    double latencyMs = 0;   // right-button release to the MapNotify of the menu
    double fromPressMs = 0; // right-button press to the same MapNotify
    std::string failure;
    bool Ok() const { return failure.empty(); }
};
// Right-clicks the window at `at` (client coordinates) and waits for an override-redirect window
// to be mapped.
MenuOpening OpenMenu(XWatch& watch, const Launch& launch, Point at);
// Presses `key` and waits until `window` is unmapped or destroyed.
bool PressAndWaitGone(XWatch& watch, const char* key, Window window,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));
// Waits for a new top-level of the program, not override-redirect, other than its main window.
Window WaitForBox(XWatch& watch, const Launch& launch, Clock::time_point deadline);
// Waits until the screen has not been painted for `quiet` (at most until `deadline`).
void WaitStill(XWatch& watch, std::chrono::milliseconds quiet, Clock::time_point deadline);

struct Usage {
    double seconds = 0;
    double cpuPercent = 0;     // utime + stime over the wall time, of one core
    double cpuPercentFine = 0; // the same from schedstat (nanoseconds)
    std::uint64_t wakeUps = 0; // context switches, voluntary and involuntary
};
Usage UsageBetween(const ProcessSample& before, const ProcessSample& after);

// One window position as reported by ConfigureNotify.
struct Move {
    Clock::time_point at;
    int x = 0;
    int y = 0;
};
// Reads events until `deadline`, keeping the moves of `window`.
void RecordMoves(XWatch& watch, Window window, Clock::time_point deadline,
                 std::vector<Move>& moves);

} // namespace bench
