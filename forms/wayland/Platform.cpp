// The Wayland realization of the seam's calls.
#include "Connection.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "Menu.h"
#include "MessageBox.h"
#include "forms/Messages.h"
#include "forms/Timer.h"
#include "forms/Upcalls.h"
#include "forms/unix/Realization.h"
#include "forms/unix/desktop/AppearancePortal.h"
#include "forms/unix/desktop/EndOnTerminate.h"

#include <cstdio>

namespace forms::wayland::seam {
namespace {

platform::Startup Initialize() {
    Connection::Open();
    desktop::EndOnTerminate(Hooks());
    return {wsNormal};
}

// The title of the toplevel forms, as on the taskbar; a layer surface has none.
void SetApplicationTitle(std::string_view title) {
    FormWindow::TitleAll(title);
}

TMonitors Monitors() {
    return Connection::Get().Monitors();
}

int PixelScale() {
    return Connection::Get().Primary().scale;
}

std::unique_ptr<platform::FormWindow> CreateFormWindow(TForm& form) {
    return std::make_unique<FormWindow>(form);
}

void RunMessageLoop(const bool& done) {
    // The desktop's look is asked for once the forms are shown, and never waited for.
    desktop::FollowPortalColourScheme(Hooks());
    RunUntil(done);
}

// Single-threaded: the loop looks at `done` after every event and tick anyway.
void WakeMessageLoop() {}

TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen) {
    return wayland::TrackPopupMenu(menu, screen);
}

int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    if (!Connection::IsOpen() || !Connection::Get().wmBase) {
        // Nowhere to show it: the message can still reach someone.
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return IDOK;
    }
    return wayland::ShowMessageBox(owner, text, caption, flags);
}

platform::TimerId StartTimer(TTimer& timer, unsigned intervalMs) {
    return Timers().Start(
        std::chrono::milliseconds(intervalMs), [&timer] { timer.Tick(); },
        TimerQueue::Clock::now());
}

void StopTimer(platform::TimerId id) {
    Timers().Stop(id);
}

// The compositor ends the implicit grab of a press itself, at the release.
void ReleaseCapture() {}

} // namespace
} // namespace forms::wayland::seam

namespace forms {

bool realization::WaylandOffersLayerShell() {
    return wayland::Connection::OffersLayerShell();
}

const realization::Calls realization::Wayland = {
    wayland::seam::Initialize,       wayland::seam::SetApplicationTitle,
    wayland::seam::Monitors,         wayland::seam::PixelScale,
    wayland::seam::CreateFormWindow, wayland::seam::RunMessageLoop,
    wayland::seam::WakeMessageLoop,  wayland::seam::TrackPopupMenu,
    wayland::seam::ShowMessageBox,   wayland::seam::StartTimer,
    wayland::seam::StopTimer,        wayland::seam::ReleaseCapture,
};

} // namespace forms
