/*
 * Handles the events of the borderless picture window: a left press drags it, and its menu starts
 * or stops the shaking, shows two texts or quits.
 */
#include "Main.h"

#include "MainTexts.h"

using namespace forms;

TForm1* Form1 = nullptr;
bool ShakePhase = false;

void TForm1::Image1MouseDown(TObject*, TMouseButton, TShiftState Shift, int, int) {
    if (!Shift.Contains(ssLeft)) return;
    // The mouse capture must go first, or the move that HTCAPTION starts would not get the mouse.
    ReleaseCapture();
    Perform(WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void TForm1::ksk1Click(TObject*) {
    Timer1->Enabled = ksk1->Checked;
}

void TForm1::o1Click(TObject*) {
    Application->Terminate();
}

// Two ticks cancel out: Left 100, Top 100 becomes 95, 115 and then 100, 100 again.
void TForm1::Timer1Timer(TObject*) {
    if (!ShakePhase) {
        Top = Top + 15;
        Left = Left - 5;
    } else {
        Top = Top - 15;
        Left = Left + 5;
    }
    ShakePhase = !ShakePhase;
}

void TForm1::kwsk1Click(TObject*) {
    MessageBox(Form1, texts::DefinitionsText, texts::DefinitionsCaption, MB_ICONINFORMATION);
}

void TForm1::N2Click(TObject*) {
    MessageBox(Form1, texts::ApologyText, texts::ApologyCaption, MB_ICONINFORMATION);
}
