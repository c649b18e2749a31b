#include "Timer.h"

namespace forms {

TTimer::~TTimer() {
    Stop();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Restart();
}

void TTimer::SetInterval(unsigned interval) {
    if (interval == interval_) return;
    interval_ = interval;
    Restart();
}

void TTimer::Restart() {
    Stop();
    if (enabled_ && interval_ > 0 && OnTimer) running_ = platform::StartTimer(*this, interval_);
}

void TTimer::Stop() {
    if (running_) platform::StopTimer(*std::exchange(running_, std::nullopt));
}

} // namespace forms
