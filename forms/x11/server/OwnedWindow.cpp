/*
 * Unregisters the window before destroying it, so events still queued for it find no target; a
 * moved-from owner does nothing.
 */
#include "OwnedWindow.h"

#include "Connection.h"

namespace forms::x11 {

OwnedWindow::OwnedWindow(Window window, EventTarget* target) : window_(window) {
    Register(window_, target);
}

OwnedWindow::~OwnedWindow() {
    if (window_ == None) return;
    Unregister(window_);
    Display* display = Connection::Get().display;
    XDestroyWindow(display, window_);
    XFlush(display);
}

} // namespace forms::x11
