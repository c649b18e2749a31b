// The X11 realization of the small platform calls: start-up, screen, timers, capture.
#include "forms/Platform.h"

#include "Connection.h"
#include "DesktopScale.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "Monitors.h"
#include "forms/Timer.h"

namespace forms::platform {

Startup Initialize() {
    x11::Connection::Open();
    return {wsNormal}; // X has no start-up show request
}

void SetApplicationTitle(std::string_view title) {
    x11::SetTitleOfAllForms(title);
}

TMonitors Monitors() {
    return x11::MonitorWatch::Get().Current();
}

int PixelScale() {
    return x11::DesktopPixelScale();
}

std::unique_ptr<FormWindow> CreateFormWindow(TForm& form) {
    return std::make_unique<x11::FormWindow>(form);
}

void RunMessageLoop(const bool& done) {
    x11::RunUntil(done);
}

// Single-threaded: the loop looks at `done` after every event and tick anyway.
void WakeMessageLoop() {}

TimerId StartTimer(TTimer& timer, unsigned intervalMs) {
    return x11::Timers().Start(
        std::chrono::milliseconds(intervalMs), [&timer] { timer.Tick(); },
        TimerQueue::Clock::now());
}

void StopTimer(TimerId id) {
    x11::Timers().Stop(id);
}

void ReleaseCapture() {
    // Before Initialize (a program still building its forms) there is nothing to release.
    if (x11::Connection::IsOpen()) {
        x11::Connection& c = x11::Connection::Get();
        XUngrabPointer(c.display, CurrentTime);
    }
}

} // namespace forms::platform
