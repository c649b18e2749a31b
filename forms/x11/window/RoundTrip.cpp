/*
 * Resizes one never-mapped window, made on first use, and runs the callback once a ConfigureNotify
 * brings back the width last asked for.
 */
#include "RoundTrip.h"

#include "forms/x11/server/Connection.h"

#include <utility>

namespace forms::x11 {

WindowManagerRoundTrip::WindowManagerRoundTrip(std::function<void()> answered)
    : answered_(std::move(answered)) {}

WindowManagerRoundTrip::~WindowManagerRoundTrip() {
    if (window_ == None) return;
    Unregister(window_);
    if (Connection::IsOpen()) XDestroyWindow(Connection::Get().display, window_);
}

void WindowManagerRoundTrip::Ask() {
    Connection& c = Connection::Get();
    if (window_ == None) {
        XSetWindowAttributes attributes{};
        // Without this mask the server would send the window no ConfigureNotify.
        attributes.event_mask = StructureNotifyMask;
        window_ = XCreateWindow(c.display, c.root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                CWEventMask, &attributes);
        Register(window_, this);
    }
    // From 0 the widths run 2, 4, up to 1000, then 2 again: each differs from the last, so there
    // is a change to report.
    asked_ = asked_ % 1000 + 2; // never the 1 it was made with
    XResizeWindow(c.display, window_, asked_, 1);
    XFlush(c.display);
}

void WindowManagerRoundTrip::HandleEvent(XEvent& event) {
    // A late answer to an earlier Ask has another width and is ignored.
    if (event.type == ConfigureNotify && unsigned(event.xconfigure.width) == asked_) answered_();
}

} // namespace forms::x11
