// The X11 event loop: it sleeps in poll() until the server sends something or a timer falls
// due, and dispatches events to the windows of this library. Nested loops (menus, boxes, moves)
// run the same dispatcher, so timers keep ticking inside them.
#pragma once

#include "forms/TimerQueue.h"
#include "forms/unix/desktop/LoopHooks.h"

#include <X11/Xlib.h>

#include <vector>

namespace forms::x11 {

// A window of ours that takes its own events.
class EventTarget {
public:
    virtual void HandleEvent(XEvent& event) = 0;
    // Called before a round of timer ticks while the target asked for it (WatchBeforeTicks).
    virtual void BeforeTicks() {}

protected:
    ~EventTarget() = default;
};

// Another descriptor the loop waits on beside the X server's (a session bus).
using desktop::FdTarget;

// While watched, `fd` is polled for `events` (POLLIN, POLLOUT) and readiness goes to `target`;
// watching a watched fd again changes its events. False where the loop watches as many as it
// can (a few) already.
[[nodiscard]] bool WatchFd(int fd, short events, FdTarget* target);
void UnwatchFd(int fd);

// Events for `window` go to `target` until Unregister.
void Register(Window window, EventTarget* target);
void Unregister(Window window);

// Whether `target` must bring its state up to date before timers tick, say because someone
// else moves its window without telling it.
void WatchBeforeTicks(EventTarget* target, bool watch);

// Dispatches events and timer ticks until `done` is true or the application is ending.
void RunUntil(const bool& done);

TimerQueue& Timers();

// WatchFd, UnwatchFd and Timers, for what follows the desktop.
const desktop::LoopHooks& Hooks();

// While a scope is open, pointer and keyboard input reaches only its own windows (the newest
// scope's); input for any other window of ours is dropped, so an owner stays still while its
// modal box is open.
class ModalScope;
// Whether a scope is open (a menu or a box runs its loop).
bool ModalLoopRuns();

class ModalScope {
public:
    explicit ModalScope(std::vector<Window> windows);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
    void Add(Window window);
    bool Contains(Window window) const;

private:
    std::vector<Window> windows_;
    ModalScope* outer_;
};

} // namespace forms::x11
