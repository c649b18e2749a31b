// The X window of a form: an undecorated, managed top-level window whose SHAPE equals the
// non-key pixels of its contents, painted by the server from a pixmap of those contents.
#pragma once

#include "EventLoop.h"
#include "forms/Form.h"
#include "forms/Platform.h"

#include <X11/Xlib.h>

#include <chrono>
#include <deque>
#include <string_view>
#include <vector>

namespace forms::x11 {

class FormWindow final : public platform::FormWindow, public EventTarget {
public:
    explicit FormWindow(TForm& form);
    ~FormWindow() override;

    void Show(TWindowState state) override;
    void MoveTo(TPoint topLeft) override;
    std::intptr_t DefaultHandler(unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam) override;
    void HandleEvent(XEvent& event) override;
    void BeforeTicks() override;

    Window XWindow() const { return window_; }
    void SetTitle(std::string_view title);
    // A window that no monitor shows any more goes back onto the primary.
    void MonitorsChanged(const TMonitors& before, const TMonitors& after);

private:
    void ComposeContents();
    void SetShape();
    void SetProperties();
    void RequestMove(TPoint topLeft);
    void PositionReported(TPoint topLeft);
    void ButtonPressed(const XButtonEvent& event);
    void ButtonReleased(const XButtonEvent& event);
    void KeyPressed(XKeyEvent& event);
    bool IsVisiblePixel(int x, int y) const;
    void MoveInteractively();
    void TrackMove();
    void EndWindowManagerMove(bool cancel);
    void Tracked(const XEvent& event);

    TForm& form_;
    Window window_ = None;
    Window parent_ = None;
    Pixmap contents_ = None;
    int width_ = 0;
    int height_ = 0;
    std::vector<bool> visible_; // per client pixel: not the key colour

    // Moves we asked for and the server has not reported yet, oldest first: a report that
    // matches one confirms it; any other report is a move by someone else (a drag, the WM).
    std::deque<TPoint> pendingMoves_;

    // Pointer state for double clicks and for moves.
    struct Press {
        unsigned button = 0;
        Time time = 0;
        TPoint root;
    };
    Press lastPress_;
    bool moveEnded_ = true;
    // The window manager moves us and tells us where only at the end.
    bool windowManagerMoving_ = false;
    TPoint trackedPointer_;
};

// The X window of a form that is shown, or None.
Window XWindowOf(const TForm* form);

// The application's title names every form's window.
void SetTitleOfAllForms(std::string_view title);

// Tells every form's window that the monitors changed.
void BringFormsBackOnScreen(const TMonitors& before, const TMonitors& after);

} // namespace forms::x11
