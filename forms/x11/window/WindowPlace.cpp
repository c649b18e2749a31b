#include "WindowPlace.h"

#include "forms/x11/server/Connection.h"

namespace forms::x11 {

WindowPlace::WindowPlace(TForm& form, Window window)
    : form_(form), window_(window), parent_(Connection::Get().root),
      created_(form.DevicePosition()) {}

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
        // A window manager takes the window (one that started late, too): where it places it
        // is checked again, from where the window is now.
        else
            StartPlacement();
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
// a title bar lower), so until the window manager has first reported the mapped window, a
// place it chose other than the one asked for is asked for again, twice at most. A window
// mapped before any manager took it is where it was made.
constexpr int PlacementRequests = 2;

void WindowPlace::StartPlacement() {
    created_ = form_.DevicePosition();
    placing_ = true;
    mapped_ = false;
    placementRequests_ = 0;
}

void WindowPlace::Mapped() {
    Connection& c = Connection::Get();
    mapped_ = true;
    if (!placing_) return;
    if (parent_ == c.root) { // unmanaged: the window is where it was made
        placing_ = false;
        return;
    }
    TPoint at;
    Window child = None;
    if (XTranslateCoordinates(c.display, window_, c.root, 0, 0, &at.X, &at.Y, &child)) Placed(at);
}

// `at`: a place the window manager chose, not one of our moves. True when it was not taken.
bool WindowPlace::Placed(TPoint at) {
    if (!placing_) return false;
    // Once mapped, the manager's first word on the place is its last: any later place it
    // reports is a move (the user's, through it).
    if (mapped_) placing_ = false;
    if (at == created_ || placementRequests_ >= PlacementRequests) return false;
    ++placementRequests_;
    Request(created_);
    form_.WindowMoved(created_);
    return true;
}

void WindowPlace::Learned(TPoint topLeft) {
    placing_ = false;
    form_.WindowMoved(topLeft);
}

void WindowPlace::Reported(TPoint topLeft) {
    auto moved = echoes_.Reported(topLeft);
    if (!moved) {
        if (mapped_) placing_ = false; // the manager carried out our move of the mapped window
        return;
    }
    if (!Placed(*moved)) form_.WindowMoved(*moved);
}

} // namespace forms::x11
