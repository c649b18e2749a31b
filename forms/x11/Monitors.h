// The monitors as RandR tells them (RandR 1.5 lists each output and each monitor a user defines
// with `xrandr --setmonitor`), and what follows when they change.
#pragma once

#include "EventLoop.h"
#include "forms/Monitors.h"

namespace forms::x11 {

class MonitorWatch final : public EventTarget {
public:
    // The watch, listening for RandR changes from the first call on.
    static MonitorWatch& Get();

    // Asks the server, since a monitor defined by a user comes and goes without any event.
    TMonitors Current();
    // Makes sure a change from now on is measured from the monitors as they are: reads them
    // where nobody has yet.
    void Follow();

    void HandleEvent(XEvent& event) override;

private:
    MonitorWatch();
    TMonitors Read() const;

    bool hasMonitors_ = false; // RandR 1.5
    int eventBase_ = 0;
    TMonitorChanges changes_;
};

} // namespace forms::x11
