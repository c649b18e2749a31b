// A window that one object of ours owns: its events go to that object, and it is destroyed
// with it.
#pragma once

#include "Connection.h"
#include "EventLoop.h"

#include <X11/Xlib.h>

namespace forms::x11 {

class OwnedWindow {
public:
    OwnedWindow(Window window, EventTarget* target) : window_(window) { Register(window, target); }
    ~OwnedWindow() {
        Unregister(window_);
        Display* display = Connection::Get().display;
        XDestroyWindow(display, window_);
        XFlush(display);
    }
    OwnedWindow(const OwnedWindow&) = delete;
    OwnedWindow& operator=(const OwnedWindow&) = delete;

    operator Window() const { return window_; }

private:
    Window window_;
};

} // namespace forms::x11
