#include "Monitors.h"

#include "FormWindow.h"
#include "forms/x11/server/Connection.h"

#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

namespace forms::x11 {
namespace {

// How long a change waits for the window manager to pass its round trip on.
constexpr std::chrono::milliseconds WindowManagerAnswerLimit{1000};

TSize RootSize() {
    Connection& c = Connection::Get();
    Window root = None;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(c.display, c.root, &root, &x, &y, &width, &height, &border, &depth))
        return {DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
    return {int(width), int(height)};
}

// The RandR events that come from one change arrive together: they are taken at once, so the
// monitors are read when the change is complete rather than at each of its steps.
Bool IsRandrEvent(Display*, XEvent* event, XPointer base) {
    const int first = *reinterpret_cast<int*>(base);
    return event->type == first + RRScreenChangeNotify || event->type == first + RRNotify;
}

} // namespace

MonitorWatch& MonitorWatch::Get() {
    static auto* watch = new MonitorWatch; // outlives the forms that leave it at exit
    return *watch;
}

MonitorWatch::MonitorWatch() {
    Connection& c = Connection::Get();
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XRRQueryExtension(c.display, &eventBase_, &errorBase) &&
        XRRQueryVersion(c.display, &major, &minor)) {
        hasMonitors_ = major > 1 || (major == 1 && minor >= 5);
        // Selected before the first read, so that no change falls between the two.
        XRRSelectInput(c.display, c.root,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                           RROutputChangeNotifyMask);
        Register(c.root, this);
    }
}

TMonitors MonitorWatch::Read() const {
    const TSize screen = RootSize();
    if (!hasMonitors_) return TMonitors(screen);
    Connection& c = Connection::Get();
    int count = 0;
    auto free = [](XRRMonitorInfo* info) { XRRFreeMonitors(info); };
    std::unique_ptr<XRRMonitorInfo, decltype(free)> info(
        XRRGetMonitors(c.display, c.root, True, &count), free);
    std::vector<TRect> monitors;
    std::size_t primary = 0;
    for (int i = 0; info && i < count; ++i) {
        const XRRMonitorInfo& monitor = info.get()[i];
        if (monitor.primary) primary = monitors.size();
        monitors.push_back({monitor.x, monitor.y, monitor.width, monitor.height});
    }
    return TMonitors(std::move(monitors), primary, screen);
}

TMonitors MonitorWatch::Current() {
    TMonitors now = Read();
    changes_.Seen(now);
    return now;
}

void MonitorWatch::Follow() {
    if (!changes_.KnowsLayout()) Current();
}

void MonitorWatch::HandleEvent(XEvent& event) {
    if (!IsRandrEvent(nullptr, &event, reinterpret_cast<XPointer>(&eventBase_))) return;
    Display* display = Connection::Get().display;
    XRRUpdateConfiguration(&event); // Xlib's own idea of the screen's size
    XEvent more;
    while (XCheckIfEvent(display, &more, IsRandrEvent, reinterpret_cast<XPointer>(&eventBase_)))
        XRRUpdateConfiguration(&more);
    const TMonitors after = Read();
    if (auto before = changes_.Changed(after)) Changed(*before, after);
}

// The windows' places before any window manager moves them; a change that comes while one
// waits joins it.
void MonitorWatch::Changed(const TMonitors& before, const TMonitors& after) {
    if (pending_) {
        pending_->after = after;
    } else {
        NoteFormPlaces();
        pending_ = Pending{before, after};
        roundTripLimit_ = Timers().Start(
            WindowManagerAnswerLimit, [this] { WindowManagerHadItsChance(); },
            TimerQueue::Clock::now());
    }
    roundTrip_.Ask();
}

void MonitorWatch::WindowManagerHadItsChance() {
    Timers().Stop(roundTripLimit_);
    const Pending change = *std::exchange(pending_, std::nullopt);
    BringFormsBackOnScreen(change.before, change.after);
    BringBoxesBackOnScreen(change.after);
    DismissPopupMenuOffScreen(change.after);
}

} // namespace forms::x11
