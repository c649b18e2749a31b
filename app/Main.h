// Unit Main: the picture window.
#pragma once

#include "forms/Forms.h"

// Define fills the component pointers and binds the handlers. Until it has run they are null, and
// ksk1Click, which uses two of them, must not be called.
class TForm1 : public forms::TForm {
public:
    using TForm::TForm;

    forms::TImage* Image1 = nullptr;
    forms::TPopupMenu* PopupMenu1 = nullptr;
    forms::TMenuItem* kwsk1 = nullptr;
    forms::TMenuItem* ksk1 = nullptr;
    forms::TMenuItem* N1 = nullptr;
    forms::TMenuItem* o1 = nullptr;
    forms::TTimer* Timer1 = nullptr;
    forms::TMenuItem* N2 = nullptr;

    void Image1MouseDown(forms::TObject* Sender, forms::TMouseButton Button,
                         forms::TShiftState Shift, int X, int Y);
    void ksk1Click(forms::TObject* Sender);
    void o1Click(forms::TObject* Sender);
    void Timer1Timer(forms::TObject* Sender);
    void kwsk1Click(forms::TObject* Sender);
    void N2Click(forms::TObject* Sender);
};

// The window definition: builds the form's components and binds its handlers.
void Define(TForm1& form);

extern TForm1* Form1;
// False at the resting place, true after the outward step. It outlives a stop of the timer, so the
// next start first completes a half-done shake.
extern bool ShakePhase;
