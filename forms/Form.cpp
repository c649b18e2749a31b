#include "Form.h"

#include "Application.h"
#include "Menus.h"
#include "Messages.h"

#include <algorithm>
#include <ranges>

namespace forms {

TForm::~TForm() {
    // The controls unregister themselves from us as they go, so they go first.
    DestroyComponents();
}

void TForm::Show() {
    if (!window_) {
        // The monitors are read once: a centred form needs them anyway.
        const TMonitors monitors = platform::Monitors();
        const TRect& monitor =
            Position == poScreenCenter
                ? monitors.Primary()
                : monitors.Holding({device_.X, device_.Y, ClientWidth, ClientHeight});
        // However large the scale a desktop claims, the picture stays within its monitor.
        scale_ = PixelScaleThatFits(platform::PixelScale(), ClientWidth, ClientHeight,
                                    monitor.Width, monitor.Height);
        if (Position == poScreenCenter) {
            device_ = CentredOrigin(monitors.Primary(), DeviceSize());
            Position = poDesigned; // later hiding and showing keeps the current place
        }
        window_ = platform::CreateFormWindow(*this);
    }
    window_->Show(WindowState);
}

void TForm::Close() {
    if (Application->MainForm() == this) Application->Terminate();
}

std::intptr_t TForm::Perform(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (message == WM_CLOSE) {
        Close();
        return 0;
    }
    if (message == WM_NCLBUTTONDOWN)
        platform::ReleaseCapture(); // no pending mouse mode may outlive the press
    return window_ ? window_->DefaultHandler(message, wParam, lParam) : 0;
}

TControl* TForm::ControlAtPos(TPoint client) const {
    for (TControl* control : controls_ | std::views::reverse)
        if (control->Visible && control->ContainsPoint(client)) return control;
    return nullptr;
}

void TForm::MouseDown(TMouseButton button, TShiftState shift, TPoint deviceClient) {
    const TPoint client = ClientPoint(deviceClient);
    if (TControl* control = ControlAtPos(client))
        control->MouseDown(button, shift, client.X - control->Left, client.Y - control->Top);
}

void TForm::ContextPopup(std::optional<TPoint> screen) {
    if (!screen) return; // a keyboard request: no control lies under it, and the form has no menu
    TControl* control = ControlAtPos(ClientPoint({screen->X - device_.X, screen->Y - device_.Y}));
    if (control && control->PopupMenu) control->PopupMenu->Popup(screen->X, screen->Y);
}

void TForm::MoveTo(TPoint deviceTopLeft) {
    device_ = deviceTopLeft;
    if (window_) window_->MoveTo(deviceTopLeft);
}

void TForm::RemoveControl(TControl* control) {
    std::erase(controls_, control);
}

} // namespace forms
