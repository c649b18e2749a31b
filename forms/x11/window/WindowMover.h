// The moves of a form's window that follow the pointer while the left button is held: the window
// manager's own move where it offers one, else one of ours.
#pragma once

#include "WindowPlace.h"
#include "forms/Form.h"
#include "forms/x11/server/EventLoop.h"

#include <X11/Xlib.h>

namespace forms::x11 {

class WindowMover final : public EventTarget {
public:
    WindowMover(TForm& form, Window window, WindowPlace& place);
    ~WindowMover();
    WindowMover(const WindowMover&) = delete;
    WindowMover& operator=(const WindowMover&) = delete;

    // A caption press at `pressRoot` (screen coordinates): the move counts from there. A press
    // seen only after its button was released (the program was busy) starts no move at all.
    void Start(TPoint pressRoot);

    // Whether the window manager moves the window now; the place is then its to set.
    bool WindowManagerMoving() const { return windowManagerMoving_; }
    // A new press of any button: the window manager's last move is over.
    void PressSeen();
    // The left button came up over the window.
    void LeftReleased();
    // The pointer moved over the window with the left button held while the window manager
    // was asked to move it: no move of the manager's began (it would hold the pointer), and
    // ours takes over.
    void MovedWithoutWindowManager(const XMotionEvent& event);
    // The pointer came back to the window as a grab ended: whether that grab was the window
    // manager's move we cancelled, and it ended with the left button down, on a press that only
    // it saw. That press is the window's still.
    bool PressTakenByCancelledMove(const XCrossingEvent& event);

    // Whether our own move runs: the window's pointer events are then the move's.
    bool Tracking() const { return !moveEnded_; }
    // An event of the window while Tracking().
    void HandleEvent(XEvent& event) override;
    void BeforeTicks() override;

private:
    void TrackMove();
    bool GrabPointer();
    void Track(bool catchUp);
    void Follow(TPoint pointer);
    void EndWindowManagerMove(bool cancel);

    TForm& form_;
    Window window_;
    WindowPlace& place_;
    TPoint pressRoot_;
    bool moveEnded_ = true;
    // The window manager moves us and tells us where only at the end.
    bool windowManagerMoving_ = false;
    // We cancelled a move of the window manager's, and have seen no press nor the end of a grab
    // since.
    bool cancelSent_ = false;
    TPoint trackedPointer_;
};

} // namespace forms::x11
