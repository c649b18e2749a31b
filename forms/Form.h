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

// Floor division and its remainder, for screen places left of or above the origin too.
constexpr int FloorDivide(int value, int by) {
    return value / by - (value % by != 0 && (value < 0) != (by < 0));
}
constexpr int FloorRemainder(int value, int by) {
    return value - FloorDivide(value, by) * by;
}

class TForm : public TComponent {
    // The form's places are in its own pixels, Scale device pixels each; the device place keeps
    // what lies between two of them, so that a step of the form's is exactly Scale times as far.
    int GetLeft() const { return FloorDivide(position_.X, scale_); }
    void SetLeft(int left) {
        MoveTo({left * scale_ + FloorRemainder(position_.X, scale_), position_.Y});
    }
    int GetTop() const { return FloorDivide(position_.Y, scale_); }
    void SetTop(int top) {
        MoveTo({position_.X, top * scale_ + FloorRemainder(position_.Y, scale_)});
    }

public:
    using TComponent::TComponent;
    ~TForm() override;

    // Outer edges in the form's pixels (screen pixels at Scale() 1); each assignment moves the
    // window at once.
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
    // it on the centre of the primary monitor.
    void Show();
    // The system's close command: closing the main form ends the program.
    void Close();
    // Delivers a message to the form's own handling at once, without a queue.
    std::intptr_t Perform(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // Device pixels per pixel of the form: the window system's scale for its windows, taken at
    // the first show. The window, its picture and every move of it are that many times larger.
    int Scale() const { return scale_; }
    // Where the window lies on the screen, in device pixels.
    TRect BoundsRect() const {
        return {position_.X, position_.Y, ClientWidth * scale_, ClientHeight * scale_};
    }

    bool HandleAllocated() const { return window_ != nullptr; }
    // The realization's window, once shown; null before.
    platform::FormWindow* Handle() const { return window_.get(); }
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The topmost visible control under a point of the client area.
    TControl* ControlAtPos(TPoint client) const;

    // What the window system reports to the form, in device pixels.
    void WindowMoved(TPoint topLeft) { position_ = topLeft; }
    // `device`: in the client area, in device pixels.
    void MouseDown(TMouseButton button, TShiftState shift, TPoint device);
    // A context-menu request; keyboard requests carry no position.
    void ContextPopup(std::optional<TPoint> screen);

private:
    friend class TControl;
    void MoveTo(TPoint topLeft);
    void InsertControl(TControl* control) { controls_.push_back(control); }
    void RemoveControl(TControl* control);

    TPoint position_; // in device pixels
    int scale_ = 1;
    std::vector<TControl*> controls_;
    std::unique_ptr<platform::FormWindow> window_;
};

} // namespace forms
