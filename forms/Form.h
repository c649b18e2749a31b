// A form: one top-level window and the controls on it.
#pragma once

#include "Component.h"
#include "Controls.h"
#include "Graphics.h"
#include "PixelScale.h"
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

class TForm : public TComponent {
    int GetLeft() const { return FloorDiv(device_.X, scale_); }
    void SetLeft(int left) { MoveTo({DeviceCoordinate(left, device_.X, scale_), device_.Y}); }
    int GetTop() const { return FloorDiv(device_.Y, scale_); }
    void SetTop(int top) { MoveTo({device_.X, DeviceCoordinate(top, device_.Y, scale_)}); }

public:
    using TComponent::TComponent;
    ~TForm() override;

    // Outer edges; each assignment moves the window at once. Like every size and distance of
    // the form, they count the form's own pixels, each PixelScale() device pixels wide: on a
    // dense screen `Top = Top + 15` moves 15 × n device pixels. Reading one gives the device
    // position divided by n (rounded down); setting it keeps the device position's remainder,
    // so a window dragged to any device pixel moves by whole form pixels from there.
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
    // events to order, and a form is drawn at the screen's whole pixel scale (PixelScale())
    // whatever density it was designed at.
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 0;
    TWindowState WindowState = wsNormal;

    // Shows the window, creating it first if need be. Creating it fixes the pixel scale (the
    // screen's); the first show of a centred form places it on the centre of the primary
    // monitor.
    void Show();
    // The system's close command: closing the main form ends the program.
    void Close();
    // Delivers a message to the form's own handling at once, without a queue.
    std::intptr_t Perform(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // Where the window lies on the screen.
    TRect BoundsRect() const {
        return {device_.X, device_.Y, DeviceSize().Width, DeviceSize().Height};
    }

    bool HandleAllocated() const { return window_ != nullptr; }
    // The realization's window, once shown; null before.
    platform::FormWindow* Handle() const { return window_.get(); }
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The topmost visible control under a point of the client area.
    TControl* ControlAtPos(TPoint client) const;

    // Device pixels for each of the form's pixels: 1 until the window is created.
    int PixelScale() const { return scale_; }
    // Where the window is and how large, in device pixels: what the realization shows.
    TPoint DevicePosition() const { return device_; }
    TSize DeviceSize() const { return {ClientWidth * scale_, ClientHeight * scale_}; }

    // What the window system reports to the form, in device pixels.
    void WindowMoved(TPoint deviceTopLeft) { device_ = deviceTopLeft; }
    // The window went to a screen of another density; its device position stays.
    void Rescaled(int scale) { scale_ = scale; }
    void MouseDown(TMouseButton button, TShiftState shift, TPoint deviceClient);
    // A context-menu request at a screen point (device pixels); keyboard requests carry no
    // position.
    void ContextPopup(std::optional<TPoint> screen);

private:
    friend class TControl;
    void MoveTo(TPoint deviceTopLeft);
    TPoint ClientPoint(TPoint deviceClient) const {
        return {FloorDiv(deviceClient.X, scale_), FloorDiv(deviceClient.Y, scale_)};
    }
    void InsertControl(TControl* control) { controls_.push_back(control); }
    void RemoveControl(TControl* control);

    TPoint device_;
    int scale_ = 1;
    std::vector<TControl*> controls_;
    std::unique_ptr<platform::FormWindow> window_;
};

} // namespace forms
