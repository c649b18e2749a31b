// The X11 realization of the small platform calls: start-up, screen, timers, capture.
#include "forms/Platform.h"

#include "Connection.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "forms/Timer.h"

#include <X11/extensions/Xrandr.h>

namespace forms::platform {

Startup Initialize() {
    x11::Connection::Open();
    return {wsNormal}; // X has no start-up show request
}

void SetApplicationTitle(std::string_view title) {
    x11::SetTitleOfAllForms(title);
}

// The primary RandR output's size; the root window's where RandR names no primary output.
TSize PrimaryScreenSize() {
    x11::Connection& c = x11::Connection::Get();
    TSize size{DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
    int eventBase = 0;
    int errorBase = 0;
    if (!XRRQueryExtension(c.display, &eventBase, &errorBase)) return size;
    RROutput primary = XRRGetOutputPrimary(c.display, c.root);
    if (primary == None) return size;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(c.display, c.root);
    if (!resources) return size;
    if (XRROutputInfo* output = XRRGetOutputInfo(c.display, resources, primary)) {
        if (output->crtc != None)
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(c.display, resources, output->crtc)) {
                if (crtc->width > 0 && crtc->height > 0)
                    size = {int(crtc->width), int(crtc->height)};
                XRRFreeCrtcInfo(crtc);
            }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return size;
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
