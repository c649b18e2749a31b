// The Wayland event loop: it sleeps in poll() until the compositor sends something, a timer
// falls due or a watched descriptor is ready, reads and dispatches the compositor's events, then
// gives the pointer input they brought to the windows. Nested loops (a drag) run the same
// dispatcher, so timers keep ticking inside them.
#pragma once

#include "forms/TimerQueue.h"
#include "forms/unix/desktop/LoopHooks.h"

namespace forms::wayland {

// Dispatches events and timer ticks until `done` is true or the application is ending.
void RunUntil(const bool& done);

TimerQueue& Timers();

// While watched, `fd` is polled beside the compositor's socket for `events` and readiness goes
// to `target` (as desktop::LoopHooks describes); false where as many as the loop takes are.
[[nodiscard]] bool WatchFd(int fd, short events, desktop::FdTarget* target);
void UnwatchFd(int fd);

// WatchFd, UnwatchFd and Timers, for what follows the desktop.
const desktop::LoopHooks& Hooks();

} // namespace forms::wayland
