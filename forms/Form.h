// A form: one top-level window and the controls on it.
#pragma once

#include "Component.h"
#include "Controls.h"
#include "Graphics.h"
#include "Platform.h"
#include "Property.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace forms {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter };
enum TWindowState : int { wsNormal, wsMinimized, wsMaximized };

// Where a window of `window` size goes to be centred on a screen of `screen` size: the
// remainder halved, truncated, and never above or left of the screen's origin.
constexpr TPoint CentredOrigin(TSize screen, TSize window) {
    auto axis = [](int screenSide, int windowSide) {
        int origin = (screenSide - windowSide) / 2;
        return origin < 0 ? 0 : origin;
    };
    return {axis(screen.Width, window.Width), axis(screen.Height, window.Height)};
}

class TForm : public TComponent {
    int GetLeft() const { return position_.X; }
    void SetLeft(int left) { MoveTo({left, position_.Y}); }
    int GetTop() const { return position_.Y; }
    void SetTop(int top) { MoveTo({position_.X, top}); }

public:
    using TComponent::TComponent;
    ~TForm() override;

    // Outer edges in screen pixels; each assignment moves the window at once.
    Property<TForm, int, &TForm::GetLeft, &TForm::SetLeft> Left{this};
    Property<TForm, int, &TForm::GetTop, &TForm::SetTop> Top{this};

    int ClientWidth = 0;
    int ClientHeight = 0;
    TFormBorderStyle BorderStyle = bsSizeable;
    std::string Caption;
    TColor Color = clBtnFace;
    bool TransparentColor = false;
    TColor TransparentColorValue = clBlack;
    // Of the font only the face is used: menus and boxes ask for it first (on X11; Windows
    // draws them in its own UI font). Charset, colour, height and style are kept as part of
    // the window definition and have no effect here.
    TFont Font;
    TPosition Position = poDesigned;
    // Kept as part of the window definition and without effect here: there are no creation
    // events to order, and sizes are not rescaled from the density the form was designed at.
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 0;
    TWindowState WindowState = wsNormal;

    // Shows the window, creating it first if need be; the first show of a centred form places
    // it on the screen's centre.
    void Show();
    // The system's close command: closing the main form ends the program.
    void Close();
    // Delivers a message to the form's own handling at once, without a queue.
    std::intptr_t Perform(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    bool HandleAllocated() const { return window_ != nullptr; }
    // The realization's window, once shown; null before.
    platform::FormWindow* Handle() const { return window_.get(); }
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The topmost visible control under a point of the client area.
    TControl* ControlAtPos(TPoint client) const;

    // What the window system reports to the form.
    void WindowMoved(TPoint topLeft) { position_ = topLeft; }
    void MouseDown(TMouseButton button, TShiftState shift, TPoint client);
    // A context-menu request; keyboard requests carry no position.
    void ContextPopup(std::optional<TPoint> screen);

private:
    friend class TControl;
    void MoveTo(TPoint topLeft);
    void InsertControl(TControl* control) { controls_.push_back(control); }
    void RemoveControl(TControl* control);

    TPoint position_;
    std::vector<TControl*> controls_;
    std::unique_ptr<platform::FormWindow> window_;
};

} // namespace forms
