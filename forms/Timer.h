// A periodic tick on the GUI thread.
#pragma once

#include "Component.h"
#include "Events.h"
#include "Platform.h"
#include "Property.h"

namespace forms {

class TTimer : public TComponent {
    bool GetEnabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    unsigned GetInterval() const { return interval_; }
    void SetInterval(unsigned interval);
    TNotifyEvent GetOnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

public:
    using TComponent::TComponent;
    ~TTimer() override;

    // The window system's timer runs exactly while the timer is enabled, has a handler and a
    // non-zero interval; each of the three assignments brings it in line. Assigning the current
    // value does nothing; each start counts the period afresh.
    Property<TTimer, bool, &TTimer::GetEnabled, &TTimer::SetEnabled> Enabled{this};
    Property<TTimer, unsigned, &TTimer::GetInterval, &TTimer::SetInterval> Interval{this};
    Property<TTimer, TNotifyEvent, &TTimer::GetOnTimer, &TTimer::SetOnTimer> OnTimer{this};

    // The window system's tick.
    void Tick() {
        if (onTimer_) onTimer_(this);
    }

private:
    bool ShouldRun() const { return enabled_ && interval_ > 0 && onTimer_; }
    void Restart();
    void Stop();

    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
    std::optional<platform::TimerId> running_;
};

} // namespace forms
