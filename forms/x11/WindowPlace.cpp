#include "WindowPlace.h"

#include "Connection.h"

#include <algorithm>
#include <cstddef>

namespace forms::x11 {
namespace {

constexpr std::size_t MaxPendingMoves = 64;

} // namespace

WindowPlace::WindowPlace(TForm& form, Window window)
    : form_(form), window_(window), parent_(Connection::Get().root) {}

void WindowPlace::Request(TPoint topLeft) {
    Connection& c = Connection::Get();
    XMoveWindow(c.display, window_, topLeft.X, topLeft.Y);
    pendingMoves_.push_back(topLeft);
    if (pendingMoves_.size() > MaxPendingMoves) pendingMoves_.pop_front();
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
    default:
        break;
    }
}

void WindowPlace::Learned(TPoint topLeft) {
    pendingMoves_.clear();
    form_.WindowMoved(topLeft);
}

void WindowPlace::Reported(TPoint topLeft) {
    auto confirmed = std::find(pendingMoves_.begin(), pendingMoves_.end(), topLeft);
    if (confirmed != pendingMoves_.end()) {
        pendingMoves_.erase(pendingMoves_.begin(), confirmed + 1);
        return;
    }
    pendingMoves_.clear();
    form_.WindowMoved(topLeft);
}

} // namespace forms::x11
