// The Wayland event loop: it sleeps in poll() until the compositor sends something, a timer
// falls due or SIGTERM comes, reads and dispatches the compositor's events, then gives the
// pointer input they brought to the windows. Nested loops (a drag) run the same dispatcher, so
// timers keep ticking inside them.
#pragma once

#include "forms/TimerQueue.h"

namespace forms::wayland {

// From now on SIGTERM asks the program to end, as its close command does (it ends with 0).
void EndOnTerminate();

// Dispatches events and timer ticks until `done` is true or the application is ending.
void RunUntil(const bool& done);

TimerQueue& Timers();

} // namespace forms::wayland
