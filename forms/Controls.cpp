/*
 * Keeps a control's parent pointer and the form's control list in step, passes presses to a
 * handler and gives images their picture.
 */
#include "Controls.h"

#include "Form.h"

#include <utility>

namespace forms {

TControl::~TControl() {
    SetParent(nullptr);
}

void TControl::SetParent(TForm* parent) {
    if (parent == parent_) return;
    // The old form lets go first, so the control is never in two forms' lists.
    if (parent_) parent_->RemoveControl(this);
    parent_ = parent;
    if (parent_) parent_->InsertControl(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TImage::SetPicture(TBitmap picture) {
    picture_ = std::move(picture);
    if (AutoSize) {
        Width = picture_.Width();
        Height = picture_.Height();
    }
}

} // namespace forms
