// What following the desktop (the appearance portal's conversation) needs of the event loop of
// the realization it runs in: a descriptor watched beside the display server's, and timers.
#pragma once

#include "forms/TimerQueue.h"

namespace forms::desktop {

// Another descriptor the loop waits on beside its display server's (a session bus).
class FdTarget {
public:
    // `revents` as poll() gives them.
    virtual void FdReady(short revents) = 0;

protected:
    ~FdTarget() = default;
};

struct LoopHooks {
    // While watched, `fd` is polled for `events` (POLLIN, POLLOUT) and readiness goes to
    // `target`; watching a watched fd again changes its events. False where the loop watches as
    // many as it can (a few) already.
    bool (*WatchFd)(int fd, short events, FdTarget* target);
    void (*UnwatchFd)(int fd);
    TimerQueue& (*Timers)();
};

} // namespace forms::desktop
