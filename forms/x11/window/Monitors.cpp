#include "Monitors.h"

#include "FormWindow.h"
#include "forms/x11/server/Connection.h"
#include "forms/x11/server/Randr.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

namespace forms::x11 {
namespace {

// How long a change waits for the window manager to pass its round trip on.
constexpr std::chrono::milliseconds WindowManagerAnswerLimit{1000};

// The RandR events that come from one change arrive together: they are taken at once, so the
// monitors are read when the change is complete rather than at each of its steps.
Bool IsRandrEvent(Display*, XEvent* event, XPointer base) {
    const int first = *reinterpret_cast<int*>(base);
    return event->type == first + randr::ScreenChangeNotify || event->type == first + randr::Notify;
}

} // namespace

MonitorWatch& MonitorWatch::Get() {
    static auto* watch = new MonitorWatch; // outlives the forms that leave it at exit
    return *watch;
}

MonitorWatch::MonitorWatch() {
    Connection& c = Connection::Get();
    // Asked for when the connection opened: no wait here.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.xcb, &randr::Extension());
    if (randr && randr->present) {
        eventBase_ = randr->first_event;
        randr::ConvertEvents(c.display, eventBase_, c.root);
        // 1.5 has the monitors. The monitors are asked for before the version is known: a server
        // without them answers that question with an error, and its screen is one monitor.
        version_ = randr::AskVersion(c.xcb, 1, 5);
        hasMonitors_ = true;
        // Selected before the first read, so that no change falls between the two.
        randr::SelectInput(c.xcb, c.root,
                           randr::ScreenChangeNotifyMask | randr::CrtcChangeNotifyMask |
                               randr::OutputChangeNotifyMask);
        Register(c.root, this);
    }
    first_ = Ask();
}

MonitorWatch::Question MonitorWatch::Ask() const {
    Connection& c = Connection::Get();
    Question question;
    question.geometry = xcb_get_geometry(c.xcb, xcb_drawable_t(c.root)).sequence;
    if (hasMonitors_) question.monitors = randr::AskMonitors(c.xcb, c.root);
    return question;
}

TMonitors MonitorWatch::Answer(Question question) {
    Connection& c = Connection::Get();
    if (version_) {
        const auto version = randr::Version(c.xcb, std::exchange(version_, 0));
        hasMonitors_ =
            version && (version->first > 1 || (version->first == 1 && version->second >= 5));
    }
    TSize screen{DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
    if (auto* geometry =
            xcb_get_geometry_reply(c.xcb, xcb_get_geometry_cookie_t{question.geometry}, nullptr)) {
        screen = {geometry->width, geometry->height};
        std::free(geometry);
    }
    std::optional<std::vector<randr::Monitor>> read;
    if (question.monitors) read = randr::Monitors(c.xcb, question.monitors);
    if (!hasMonitors_ || !read) return TMonitors(screen);
    std::vector<TRect> monitors;
    std::size_t primary = 0;
    for (const randr::Monitor& monitor : *read) {
        if (monitor.primary) primary = monitors.size();
        monitors.push_back({monitor.x, monitor.y, monitor.width, monitor.height});
    }
    return TMonitors(std::move(monitors), primary, screen);
}

TMonitors MonitorWatch::Read() {
    if (first_) return Answer(*std::exchange(first_, std::nullopt));
    return Answer(Ask());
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
    Connection& c = Connection::Get();
    XEvent more; // the others of the same change go with this one
    while (XCheckIfEvent(c.display, &more, IsRandrEvent, reinterpret_cast<XPointer>(&eventBase_)))
        continue;
    const TMonitors after = Read();
    // Xlib's own idea of the screen's size, which it does not follow itself.
    Screen* screen = ScreenOfDisplay(c.display, c.screen);
    screen->width = after.Screen().Width;
    screen->height = after.Screen().Height;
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
