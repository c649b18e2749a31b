#include "EventLoop.h"

#include "Keyboard.h"

#include "Connection.h"
#include "forms/Upcalls.h"
#include "forms/unix/desktop/WatchedFds.h"

#include "Client.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace forms::wayland {
namespace {

desktop::WatchedFds& Watched() {
    static auto* fds = new desktop::WatchedFds; // outlives the targets that unwatch at exit
    return *fds;
}

int Milliseconds(TimerQueue::Clock::duration d) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return int(std::clamp<decltype(ms)>(ms, 0, 24 * 3600 * 1000));
}

void FireDueTimers() {
    try {
        Timers().FireDue(TimerQueue::Clock::now());
    } catch (...) {
        upcalls::HandleException(std::current_exception());
    }
}

// Sends what the handlers asked for; a full socket waits for room in the poll.
bool Flush(wl_display* display) {
    if (wl_display_flush(display) >= 0) return true;
    if (errno != EAGAIN) Connection::Get().Lost();
    return false;
}

} // namespace

TimerQueue& Timers() {
    static auto* timers = new TimerQueue; // outlives the components that stop their timers
    return *timers;
}

bool WatchFd(int fd, short events, desktop::FdTarget* target) {
    return Watched().Watch(fd, events, target);
}

void UnwatchFd(int fd) {
    Watched().Unwatch(fd);
}

const desktop::LoopHooks& Hooks() {
    static constexpr desktop::LoopHooks hooks{WatchFd, UnwatchFd, Timers};
    return hooks;
}

void RunUntil(const bool& doneHere) {
    Connection& c = Connection::Get();
    wl_display* display = c.display;
    // An end requested inside a nested loop (a drag) ends that loop too.
    const bool& ending = upcalls::EndRequested();
    auto done = [&] { return doneHere || ending; };
    while (!done()) {
        if (wl_display_dispatch_pending(display) < 0) c.Lost();
        c.DeliverPointerInput();
        DeliverKeyInput();
        if (done()) break;
        FireDueTimers();
        if (done()) break;
        c.CommitPending();
        // Reading is announced first; events already queued are dispatched before any wait.
        if (wl_display_prepare_read(display) != 0) continue;
        const bool flushed = Flush(display);
        const auto next = Timers().NextDeadline();
        const int timeout = next ? Milliseconds(*next - TimerQueue::Clock::now()) : -1;
        // The compositor's socket, then the watched descriptors.
        const desktop::WatchedFds::Round watched(Watched());
        std::array<pollfd, 1 + desktop::WatchedFds::Max> fds{};
        fds[0] = {wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        watched.Fill(&fds[1]);
        const int ready = poll(fds.data(), nfds_t(1 + watched.Count()), timeout);
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (wl_display_read_events(display) < 0) c.Lost();
        } else {
            wl_display_cancel_read(display);
        }
        if (ready > 0) watched.Deliver(&fds[1]);
    }
    c.CommitPending();
    Flush(display);
}

} // namespace forms::wayland
