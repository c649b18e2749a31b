// The descriptors an event loop waits on beside its display server's (a session bus), as both
// Unix realizations' loops keep them: few, so that each wait polls them from a small table on the
// stack, at every tick of a shake.
#pragma once

#include "LoopHooks.h"

#include <array>
#include <cstddef>
#include <vector>

#include <poll.h>

namespace forms::desktop {

class WatchedFds {
public:
    static constexpr std::size_t Max = 4;

    // As LoopHooks::WatchFd and UnwatchFd.
    bool Watch(int fd, short events, FdTarget* target);
    void Unwatch(int fd);

    // What one wait polls: a copy, since targets may unwatch (and watch anew) while called.
    class Round {
    public:
        explicit Round(const WatchedFds& all);
        std::size_t Count() const { return count_; }
        // Their pollfds, Count() of them, from `out` on.
        void Fill(pollfd* out) const;
        // The readiness `polled` (as Fill wrote it, after the poll) to the targets that still
        // watch what was polled: an earlier one may have closed it.
        void Deliver(const pollfd* polled) const;

    private:
        const WatchedFds& all_;
        std::array<pollfd, Max> fds_{};
        std::array<FdTarget*, Max> targets_{};
        std::size_t count_ = 0;
    };

private:
    struct Watched {
        int fd;
        short events;
        FdTarget* target;
    };
    bool StillWatches(int fd, const FdTarget* target) const;

    std::vector<Watched> watched_;
};

} // namespace forms::desktop
