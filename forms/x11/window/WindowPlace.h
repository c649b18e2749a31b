// Where a form's top-level window is: the moves the program makes itself, and the places the
// server and the window manager report, reconciled so that the form hears only of moves that
// were not its own.
#pragma once

#include "forms/Form.h"
#include "forms/MoveEchoes.h"

#include <X11/Xlib.h>

namespace forms::x11 {

class WindowPlace {
public:
    WindowPlace(TForm& form, Window window);

    // Moves the window; the server's report of this move will not be taken for someone else's.
    void Request(TPoint topLeft);
    // A structure event of the window (ReparentNotify, ConfigureNotify, MapNotify): a place
    // reported that is not one we asked for is a move by someone else (a drag, the window
    // manager), and the form learns it.
    void Observe(const XEvent& event);
    // The window is at `topLeft`, as learnt other than from a report (say, from the pointer):
    // the form learns it.
    void Learned(TPoint topLeft);

private:
    void Reported(TPoint topLeft);
    void StartPlacement();
    void Mapped();
    bool Placed(TPoint at);

    TForm& form_;
    Window window_;
    Window parent_;
    // Where the window was created; the window manager's first placement is checked against it
    // while `placing_`.
    TPoint created_;
    bool placing_ = true;
    bool mapped_ = false;
    int placementRequests_ = 0;
    MoveEchoes echoes_;
};

} // namespace forms::x11
