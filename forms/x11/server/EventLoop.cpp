#include "EventLoop.h"

#include "Connection.h"
#include "forms/Upcalls.h"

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

constexpr std::size_t MaxWatchedFds = 4;

struct WatchedFd {
    int fd;
    short events;
    FdTarget* target;
};

std::vector<WatchedFd>& WatchedFds() {
    static auto* fds = new std::vector<WatchedFd>;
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
    if (innermostScope && IsInput(event.type) && !innermostScope->Contains(event.xany.window))
        return;
    try {
        found->second->HandleEvent(event);
    } catch (...) {
        upcalls::HandleException(std::current_exception());
    }
}

int Milliseconds(TimerQueue::Clock::duration d) {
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
    UnwatchFd(fd);
    if (WatchedFds().size() == MaxWatchedFds) return false;
    WatchedFds().push_back({fd, events, target});
    return true;
}

void UnwatchFd(int fd) {
    std::erase_if(WatchedFds(), [fd](const WatchedFd& watched) { return watched.fd == fd; });
}

void WatchBeforeTicks(EventTarget* target, bool watch) {
    auto& watchers = BeforeTickWatchers();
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
            if (auto next = Timers().NextDeadline(); next && *next <= now)
                for (EventTarget* watcher : std::vector(BeforeTickWatchers()))
                    watcher->BeforeTicks();
            Timers().FireDue(now);
        } catch (...) {
            upcalls::HandleException(std::current_exception());
        }
        if (done() || XPending(display)) // XPending also sends what the handlers asked for
            continue;
        auto next = Timers().NextDeadline();
        int timeout = next ? Milliseconds(*next - TimerQueue::Clock::now()) : -1;
        // On the stack: this runs at every tick of a shake.
        std::array<WatchedFd, MaxWatchedFds> watched;
        const std::size_t count = WatchedFds().size(); // targets may unwatch when called
        std::copy(WatchedFds().begin(), WatchedFds().end(), watched.begin());
        std::array<pollfd, 1 + MaxWatchedFds> fds{};
        fds[0] = {ConnectionNumber(display), POLLIN, 0};
        for (std::size_t i = 0; i < count; ++i)
            fds[i + 1] = {watched[i].fd, watched[i].events, 0};
        if (poll(fds.data(), nfds_t(1 + count), timeout) <= 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (!fds[i + 1].revents) continue;
            // Still watched by the same target: an earlier one may have closed it.
            const auto& now = WatchedFds();
            if (std::none_of(now.begin(), now.end(), [&](const WatchedFd& w) {
                    return w.fd == watched[i].fd && w.target == watched[i].target;
                }))
                continue;
            try {
                watched[i].target->FdReady(fds[i + 1].revents);
            } catch (...) {
                upcalls::HandleException(std::current_exception());
            }
        }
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
    innermostScope = outer_;
}

void ModalScope::Add(Window window) {
    windows_.push_back(window);
}

bool ModalScope::Contains(Window window) const {
    return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

} // namespace forms::x11
