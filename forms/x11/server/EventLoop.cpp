/*
 * Feeds X events, timer ticks and descriptor readiness to their handlers on one thread of control.
 * RunUntil takes them in a fixed order on each pass: queued X events through Dispatch, then due
 * timers, then a poll() that lasts until the next deadline. Dispatch finds the target by window in
 * the table Register fills, and the innermost ModalScope decides whether input may reach it. The
 * tables and the scope pointer are shared by nested RunUntil calls and have no lock.
 */
#include "EventLoop.h"

#include "Connection.h"
#include "forms/Upcalls.h"
#include "forms/unix/desktop/WatchedFds.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace forms::x11 {
namespace {

// The loop's tables outlive every component: the application, destroyed at exit, still stops its
// timers and unregisters its windows. So they are never destroyed.
std::unordered_map<Window, EventTarget*>& Targets() {
    static auto* targets = new std::unordered_map<Window, EventTarget*>;
    return *targets;
}

std::vector<EventTarget*>& BeforeTickWatchers() {
    static auto* watchers = new std::vector<EventTarget*>;
    return *watchers;
}

desktop::WatchedFds& Watched() {
    static auto* fds = new desktop::WatchedFds;
    return *fds;
}

ModalScope* innermostScope = nullptr;

bool IsInput(int type) {
    switch (type) {
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case KeyPress:
    case KeyRelease:
    case EnterNotify:
    case LeaveNotify:
        return true;
    default:
        return false;
    }
}

// Crossing events count as input in IsInput but leave the time as it was.
void RememberTime(const XEvent& event) {
    Time& last = Connection::Get().lastInputTime;
    switch (event.type) {
    case ButtonPress:
    case ButtonRelease:
        last = event.xbutton.time;
        break;
    case KeyPress:
    case KeyRelease:
        last = event.xkey.time;
        break;
    case MotionNotify:
        last = event.xmotion.time;
        break;
    default:
        break;
    }
}

void Dispatch(XEvent& event) {
    RememberTime(event);
    auto found = Targets().find(event.xany.window);
    if (found == Targets().end()) return;
    // Other events, such as Expose, still pass, so windows outside the scope keep repainting. The
    // time was recorded above even for input dropped here.
    if (innermostScope && IsInput(event.type) && !innermostScope->Contains(event.xany.window))
        return;
    try {
        found->second->HandleEvent(event);
    } catch (...) {
        upcalls::HandleException(std::current_exception());
    }
}

int Milliseconds(TimerQueue::Clock::duration d) {
    // Rounded up, since 0.4 ms cut to 0 would make poll() return at once and the loop spin until
    // the deadline. A past deadline gives 0; a far one is cut to a day, which fits an int, and the
    // loop then works out the wait anew.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return int(std::clamp<decltype(ms)>(ms, 0, 24 * 3600 * 1000));
}

} // namespace

void Register(Window window, EventTarget* target) {
    Targets()[window] = target;
}
void Unregister(Window window) {
    Targets().erase(window);
}

bool WatchFd(int fd, short events, FdTarget* target) {
    return Watched().Watch(fd, events, target);
}

void UnwatchFd(int fd) {
    Watched().Unwatch(fd);
}

void WatchBeforeTicks(EventTarget* target, bool watch) {
    auto& watchers = BeforeTickWatchers();
    // Erasing first keeps a target in the list at most once, however often it asks.
    std::erase(watchers, target);
    if (watch) watchers.push_back(target);
}

TimerQueue& Timers() {
    static auto* timers = new TimerQueue;
    return *timers;
}

const desktop::LoopHooks& Hooks() {
    static constexpr desktop::LoopHooks hooks{WatchFd, UnwatchFd, Timers};
    return hooks;
}

void RunUntil(const bool& doneHere) {
    Display* display = Connection::Get().display;
    // An end requested inside a nested loop (a menu, a box, a move) ends that loop too.
    const bool& ending = upcalls::EndRequested();
    auto done = [&] { return doneHere || ending; };
    while (!done()) {
        while (!done() && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            Dispatch(event);
        }
        if (done()) break;
        try {
            const auto now = TimerQueue::Clock::now();
            // The watchers are walked in a copy, so BeforeTicks may call WatchBeforeTicks.
            if (auto next = Timers().NextDeadline(); next && *next <= now)
                for (EventTarget* watcher : std::vector(BeforeTickWatchers()))
                    watcher->BeforeTicks();
            Timers().FireDue(now);
        } catch (...) {
            upcalls::HandleException(std::current_exception());
        }
        // Events Xlib has already read into its queue no longer make the socket readable, so
        // sleeping now could leave them waiting.
        if (done() || XPending(display)) // XPending also sends what the handlers asked for
            continue;
        auto next = Timers().NextDeadline();
        // With no timer pending, -1 lets poll() wait without limit.
        int timeout = next ? Milliseconds(*next - TimerQueue::Clock::now()) : -1;
        // The server's connection, then the watched descriptors.
        const desktop::WatchedFds::Round watched(Watched());
        std::array<pollfd, 1 + desktop::WatchedFds::Max> fds{};
        fds[0] = {ConnectionNumber(display), POLLIN, 0};
        watched.Fill(&fds[1]);
        // A timeout or an interrupting signal goes back to the top, where due timers fire. The X
        // descriptor's result needs no check, as XPending reads it there.
        if (poll(fds.data(), nfds_t(1 + watched.Count()), timeout) <= 0) continue;
        watched.Deliver(&fds[1]);
    }
}

bool ModalLoopRuns() {
    return innermostScope != nullptr;
}

ModalScope::ModalScope(std::vector<Window> windows)
    : windows_(std::move(windows)), outer_(innermostScope) {
    innermostScope = this;
}

ModalScope::~ModalScope() {
    // Scopes must end in the reverse order of their creation, or this would bring back the wrong
    // one.
    innermostScope = outer_;
}

void ModalScope::Add(Window window) {
    windows_.push_back(window);
}

bool ModalScope::Contains(Window window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

} // namespace forms::x11
