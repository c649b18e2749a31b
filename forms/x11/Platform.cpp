// The X11 realization of the small platform calls: start-up, screen, timers, capture. With
// TrackPopupMenu (Menu.cpp) and ShowMessageBox (MessageBox.cpp) they make the table that
// forms/unix/Platform.cpp passes the seam's calls to.
#include "forms/Timer.h"
#include "forms/unix/Realization.h"
#include "forms/unix/desktop/EndOnTerminate.h"
#include "forms/x11/desktop/DesktopScale.h"
#include "forms/x11/desktop/SettingsWatch.h"
#include "forms/x11/server/Connection.h"
#include "forms/x11/server/EventLoop.h"
#include "forms/x11/server/XLibraries.h"
#include "forms/x11/window/FormWindow.h"
#include "forms/x11/window/Monitors.h"

#include <xcb/xcb.h>

namespace forms::x11::seam {

TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen);
int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags);

namespace {

platform::Startup Initialize() {
    x11::LoadXLibraries();
    x11::Connection::Open();
    desktop::EndOnTerminate(x11::Hooks());
    // What the first form's place and size depend on, the monitors and the desktop's scale, is
    // asked for now, together, and answered while the program makes its forms.
    x11::MonitorWatch::Get();
    x11::AskForDesktopSettings();
    xcb_flush(x11::Connection::Get().xcb);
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

std::unique_ptr<platform::FormWindow> CreateFormWindow(TForm& form) {
    return std::make_unique<x11::FormWindow>(form);
}

void RunMessageLoop(const bool& done) {
    x11::RunUntil(done);
}

// Single-threaded: the loop looks at `done` after every event and tick anyway.
void WakeMessageLoop() {}

platform::TimerId StartTimer(TTimer& timer, unsigned intervalMs) {
    return x11::Timers().Start(
        std::chrono::milliseconds(intervalMs), [&timer] { timer.Tick(); },
        TimerQueue::Clock::now());
}

void StopTimer(platform::TimerId id) {
    x11::Timers().Stop(id);
}

void ReleaseCapture() {
    // Before Initialize (a program still building its forms) there is nothing to release.
    if (x11::Connection::IsOpen()) {
        x11::Connection& c = x11::Connection::Get();
        XUngrabPointer(c.display, CurrentTime);
    }
}

} // namespace
} // namespace forms::x11::seam

namespace forms {

const realization::Calls realization::X11 = {
    x11::seam::Initialize,      x11::seam::SetApplicationTitle, x11::seam::Monitors,
    x11::seam::PixelScale,      x11::seam::CreateFormWindow,    x11::seam::RunMessageLoop,
    x11::seam::WakeMessageLoop, x11::seam::TrackPopupMenu,      x11::seam::ShowMessageBox,
    x11::seam::StartTimer,      x11::seam::StopTimer,           x11::seam::ReleaseCapture,
};

} // namespace forms
