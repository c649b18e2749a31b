// The moves of a form's window that follow the pointer while the left button is held: the window
// manager's own move where it offers one, else one of ours.
#pragma once

#include "RoundTrip.h"
#include "WindowPlace.h"
#include "forms/Form.h"
#include "forms/x11/server/EventLoop.h"

#include <X11/Xlib.h>

#include <optional>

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
    // Whether the left button is down now, as the server has it.
    bool LeftButtonHeld() const;
    // A new press of any button: the window manager's last move is over.
    void PressSeen();
    // The left button came up over the window.
    void LeftReleased();
    // The window has handled a press or a release (a menu or the application may have let the
    // pointer go meanwhile): a hold of the pointer for the window manager goes on.
    void KeepHold();
    // The pointer moved over the window with the left button held while the window manager
    // was asked to move it: no move of the manager's began (it would hold the pointer), and
    // ours takes over.
    void MovedWithoutWindowManager(const XMotionEvent& event);
    // The pointer came back to the window as a grab ended: whether that grab was the window
    // manager's move we cancelled, and it ended with the left button down, on a press that only
    // it saw. That press is the window's still.
    bool PressTakenByCancelledMove(const XCrossingEvent& event);
    // The pointer came into the window: on XWayland, with the left button held during the
    // compositor's move, that move has ended.
    void Entered(const XCrossingEvent& event);
    // The pointer moved over the window, and no move of ours runs.
    void PointerMoved(const XMotionEvent& event);
    // Someone other than the program moved the window (the compositor finishing its move, or a
    // manager carrying out a move we cancelled).
    void MovedByOthers();
    // The program moves the window itself (a shake): the place a cancelled move goes back to.
    void MovedByProgram(TPoint topLeft);

    // Whether our own move runs: the window's pointer events are then the move's.
    bool Tracking() const { return !moveEnded_; }
    // An event of the window while Tracking().
    void HandleEvent(XEvent& event) override;
    void BeforeTicks() override;

private:
    void TrackMove();
    bool GrabPointer();
    void Track(bool catchUp);
    void DropQueuedMotions();
    void Follow(TPoint pointer);
    void EndWindowManagerMove(bool cancel);
    void CancelLateMove();
    bool HoldPointer();
    void EndHold();
    void HoldOutlived();

    TForm& form_;
    Window window_;
    WindowPlace& place_;
    TPoint pressRoot_;
    // Where the window was when the window manager was asked to move it: what it moved since is
    // in the place the form knows, and not in the pointer's offset from the press.
    TPoint placeAtStart_;
    bool moveEnded_ = true;
    // The window manager moves us and tells us where only at the end.
    bool windowManagerMoving_ = false;
    // We cancelled a move of the window manager's, and have seen no press nor the end of a grab
    // since.
    bool cancelSent_ = false;
    // The button came up before the window manager took the pointer for the move it was asked
    // for: we hold the pointer until the manager has handled that request, so that its move
    // finds the pointer taken and never begins. A manager that ignores a cancel would otherwise
    // move the window with no button held, until the next click.
    bool holding_ = false;
    WindowManagerRoundTrip managerRoundTrip_{[this] { EndHold(); }};
    TimerQueue::Id holdLimit_ = 0;
    // Where the window was when the button came up before the manager's move began: a move of
    // the manager's since then is one we cancelled, and the window goes back there.
    std::optional<TPoint> placeAtCancel_;
    TPoint trackedPointer_;
    // XWayland puts its pointer where the compositor's enter at the end of a move says, over
    // the window's place as the X server knows it then. KWin enters the window before it tells
    // the X server the move's last place: X's pointer then stays where the window was, and the
    // next click without a motion goes to whatever lies there. Until the next press, or until
    // the pointer is seen to have moved, this says where the compositor's pointer is in the
    // window and where X's pointer was left. KWin may follow that enter with a motion to where
    // its pointer is in the window at the move's end, made over the old place too: that motion
    // says it instead.
    struct PointerAfterMove {
        TPoint root;
        TPoint inWindow;
    };
    std::optional<PointerAfterMove> pointerAfterMove_;
};

} // namespace forms::x11
