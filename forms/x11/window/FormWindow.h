// The X window of a form: an undecorated, managed top-level window whose SHAPE equals the
// non-key pixels of its contents, painted by the server from a pixmap of those contents.
#pragma once

#include "WindowMover.h"
#include "WindowPlace.h"
#include "forms/Form.h"
#include "forms/FormPicture.h"
#include "forms/Platform.h"
#include "forms/x11/server/EventLoop.h"

#include <X11/Xlib.h>

#include <optional>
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

    Window XWindow() const { return window_; }
    void SetTitle(std::string_view title);
    // The monitors are changing: the window's place before anyone moves it for the change. The
    // program's own moves until MonitorsChanged replace it.
    void NotePlace();
    // Once the window manager had its chance to bring the window back: where the monitors show
    // too little of its figures for a person to reach them, it goes back onto the primary.
    void MonitorsChanged(const TMonitors& before, const TMonitors& after);

private:
    FormWindow(TForm& form, FormPicture picture);
    void ShowPicture(FormPicture picture);
    void SetShape(const FormPicture& picture);
    void SetProperties();
    void ButtonPressed(const XButtonEvent& event);
    void ButtonReleased(const XButtonEvent& event);
    void KeyPressed(XKeyEvent& event);
    // Whether the window shows a pixel at this point of its contents (in device pixels).
    bool IsVisiblePixel(int deviceX, int deviceY) const;
    void CheckManaged();
    bool MoveUnderWay() const;

    TForm& form_;
    int scale_ = 1; // device pixels per form pixel, fixed at creation
    int width_ = 0; // the client area, in form pixels
    int height_ = 0;
    bool argb_ = false; // on the visual with alpha (Connection::PictureWithAlpha)
    Window window_ = None;
    Pixmap contents_ = None;
    std::vector<bool> visible_; // per form pixel of the client area: not the key colour
    WindowPlace place_;
    WindowMover mover_;

    // Pointer state for double clicks and for moves.
    struct Press {
        unsigned button = 0;
        Time time = 0;
        TPoint root;
    };
    Press lastPress_;

    // After the first show, until a window manager manages the window (or long enough that
    // none will): a manager that was starting may have dropped the map request.
    TimerQueue::Id managedCheck_ = 0;
    int managedChecks_ = 0;

    std::optional<TRect> placeBeforeChange_; // while a change of the monitors is followed
};

// The X window of a form that is shown, or None.
Window XWindowOf(const TForm* form);

// The application's title names every form's window.
void SetTitleOfAllForms(std::string_view title);

// Tells every form's window that the monitors are changing (NotePlace), and once the window
// manager had its chance, that they changed (MonitorsChanged).
void NoteFormPlaces();
void BringFormsBackOnScreen(const TMonitors& before, const TMonitors& after);

} // namespace forms::x11
