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

public:
    using TComponent::TComponent;
    ~TTimer() override;

    // Assigning the current value does nothing; each start counts the period afresh.
    Property<TTimer, bool, &TTimer::GetEnabled, &TTimer::SetEnabled> Enabled{this};
    Property<TTimer, unsigned, &TTimer::GetInterval, &TTimer::SetInterval> Interval{this};
    TNotifyEvent OnTimer;

    // The window system's tick.
    void Tick() {
        if (OnTimer) OnTimer(this);
    }

private:
    void Restart();
    void Stop();

    bool enabled_ = true;
    unsigned interval_ = 1000;
    std::optional<platform::TimerId> running_;
};

} // namespace forms
