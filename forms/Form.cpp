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
        if (Position == poScreenCenter) {
            position_ = CentredOrigin(platform::PrimaryScreenSize(), {ClientWidth, ClientHeight});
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

void TForm::MouseDown(TMouseButton button, TShiftState shift, TPoint client) {
    if (TControl* control = ControlAtPos(client))
        control->MouseDown(button, shift, client.X - control->Left, client.Y - control->Top);
}

void TForm::ContextPopup(std::optional<TPoint> screen) {
    if (!screen) return; // a keyboard request: no control lies under it, and the form has no menu
    TControl* control = ControlAtPos({screen->X - position_.X, screen->Y - position_.Y});
    if (control && control->PopupMenu) control->PopupMenu->Popup(screen->X, screen->Y);
}

void TForm::MoveTo(TPoint topLeft) {
    position_ = topLeft;
    if (window_) window_->MoveTo(topLeft);
}

void TForm::RemoveControl(TControl* control) {
    std::erase(controls_, control);
}

} // namespace forms
