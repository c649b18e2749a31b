// Controls: the parts of a form that lie on it. The picture control is the only kind so far.
#pragma once

#include "Bitmap.h"
#include "Component.h"
#include "Events.h"

namespace forms {

class TForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

class TControl : public TComponent {
public:
    using TComponent::TComponent;
    ~TControl() override;

    TForm* Parent() const { return parent_; }
    void SetParent(TForm* parent);

    // Position and size in the parent's client pixels.
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    // Kept as part of the window definition; controls here keep the place they are given.
    TAlign Align = alNone;
    bool Visible = true;
    TPopupMenu* PopupMenu = nullptr;
    TMouseEvent OnMouseDown;

    bool ContainsPoint(TPoint client) const {
        return client.X >= Left && client.X < Left + Width && client.Y >= Top &&
               client.Y < Top + Height;
    }
    // A button went down over us; the pointer is captured for us by now.
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);

private:
    TForm* parent_ = nullptr;
};

class TImage : public TControl {
public:
    using TControl::TControl;

    bool AutoSize = false;
    // Kept as part of the window definition and without effect here: the picture is always
    // drawn at its own size from the control's corner, opaque (a form's colour key is what
    // makes pixels see-through).
    bool Stretch = false;
    bool Center = false;
    bool Proportional = false;
    bool Transparent = false;

    const TBitmap& Picture() const { return picture_; }
    // With AutoSize the control takes the picture's size.
    void SetPicture(TBitmap picture);

private:
    TBitmap picture_;
};

} // namespace forms
