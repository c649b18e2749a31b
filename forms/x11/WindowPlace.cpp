#include "WindowPlace.h"

#include "Connection.h"

namespace forms::x11 {

WindowPlace::WindowPlace(TForm& form, Window window)
    : form_(form), window_(window), parent_(Connection::Get().root),
      created_(TPoint{form.Left, form.Top}) {}

void WindowPlace::Request(TPoint topLeft) {
    Connection& c = Connection::Get();
    XMoveWindow(c.display, window_, topLeft.X, topLeft.Y);
    echoes_.Requested(topLeft);
}

void WindowPlace::Observe(const XEvent& event) {
    Connection& c = Connection::Get();
    switch (event.type) {
    case ReparentNotify:
        parent_ = event.xreparent.parent;
        // Back on the root (its window manager gone), the event carries the screen position.
        if (parent_ == c.root) Reported({event.xreparent.x, event.xreparent.y});
        break;
    case ConfigureNotify:
        // Real events carry the position in the parent; only the root's is a screen position.
        // The window manager's synthetic ones carry the screen position.
        if (event.xconfigure.send_event || parent_ == c.root)
            Reported({event.xconfigure.x, event.xconfigure.y});
        break;
    case MapNotify:
        Mapped();
        break;
    default:
        break;
    }
}

// The window asks for static gravity: the picture's corner goes where the form asked, frame or
// no frame. fvwm honours it for moves but not for its first placement (it puts the picture half
// a title bar lower), so that placement is checked once and asked for again.
void WindowPlace::Mapped() {
    if (!created_) return;
    const TPoint asked = *created_;
    created_.reset();
    if (parent_ == Connection::Get().root) return; // unmanaged: the window is where it was made
    Connection& c = Connection::Get();
    TPoint at;
    Window child = None;
    if (!XTranslateCoordinates(c.display, window_, c.root, 0, 0, &at.X, &at.Y, &child) ||
        at == asked)
        return;
    Request(asked);
    form_.WindowMoved(asked);
}

void WindowPlace::Learned(TPoint topLeft) {
    form_.WindowMoved(topLeft);
}

void WindowPlace::Reported(TPoint topLeft) {
    if (auto moved = echoes_.Reported(topLeft)) form_.WindowMoved(*moved);
}

} // namespace forms::x11
