// The monitors as RandR tells them (RandR 1.5 lists each output and each monitor a user defines
// with `xrandr --setmonitor`), and what follows when they change: the forms' windows, the boxes
// and the menu go where a person still sees them.
#pragma once

#include "RoundTrip.h"
#include "forms/Monitors.h"
#include "forms/x11/server/EventLoop.h"

#include <optional>

namespace forms::x11 {

class MonitorWatch final : public EventTarget {
public:
    // The watch, listening for RandR changes from the first call on. The first call also asks
    // for the monitors, and the first Current() takes that answer: made early, the watch's
    // questions are answered while the program does other work.
    static MonitorWatch& Get();

    // Asks the server, since a monitor defined by a user comes and goes without any event.
    TMonitors Current();
    // Makes sure a change from now on is measured from the monitors as they are: reads them
    // where nobody has yet.
    void Follow();

    void HandleEvent(XEvent& event) override;

private:
    MonitorWatch();
    // The root's size and the monitors, asked for together.
    struct Question {
        unsigned geometry = 0;
        unsigned monitors = 0; // 0 without RandR 1.5
    };
    Question Ask() const;
    TMonitors Answer(Question question);
    TMonitors Read();
    void Changed(const TMonitors& before, const TMonitors& after);
    void WindowManagerHadItsChance();

    unsigned version_ = 0;     // the version's request until its answer is read
    bool hasMonitors_ = false; // RandR 1.5, as far as is known
    int eventBase_ = 0;
    std::optional<Question> first_; // asked for when the watch was made
    TMonitorChanges changes_;

    // A change waits for a round trip through the window manager, which may bring windows back
    // itself: until it comes back, or for a limit where a manager that dies holds it.
    struct Pending {
        TMonitors before;
        TMonitors after;
    };
    std::optional<Pending> pending_;
    WindowManagerRoundTrip roundTrip_{[this] {
        if (pending_) WindowManagerHadItsChance();
    }};
    TimerQueue::Id roundTripLimit_ = 0;
};

// What the boxes and the menu do once the monitors changed to `monitors` (MessageBox.cpp,
// Menu.cpp): a box that they do not show whole comes back onto one; a menu closes.
void BringBoxesBackOnScreen(const TMonitors& monitors);
void DismissPopupMenuOffScreen(const TMonitors& monitors);

} // namespace forms::x11
