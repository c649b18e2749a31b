#include "Timer.h"

#include <utility>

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

// A new handler changes nothing about the period: a running timer keeps its count.
void TTimer::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    if (ShouldRun() != running_.has_value()) Restart();
}

void TTimer::Restart() {
    Stop();
    if (ShouldRun()) running_ = platform::StartTimer(*this, interval_);
}

void TTimer::Stop() {
    if (running_) platform::StopTimer(*std::exchange(running_, std::nullopt));
}

} // namespace forms
