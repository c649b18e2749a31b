// The window definition of TForm1: every property value of the form and its components, and
// which handler each event is bound to.
#include "Main.h"

#include "MainTexts.h"

using namespace forms;

namespace {

// The form is passed to Create, while the item's place in the menu comes only later, from
// PopupMenu1->Items. OnClick stays unset; the caller binds it where the item does something.
TMenuItem* MenuItem(TForm1& form, const char* name, std::string_view caption) {
    TMenuItem* item = Create<TMenuItem>(&form);
    item->Name = name;
    item->Caption = caption;
    return item;
}

} // namespace

void Define(TForm1& form) {
    form.Name = "Form1";
    form.Left = 192;
    form.Top = 114;
    form.BorderStyle = bsNone;
    form.Caption = texts::FormCaption;
    form.ClientWidth = 198;
    form.ClientHeight = 203;
    form.Color = clBtnFace;
    form.TransparentColor = true;
    // The same fuchsia as KeyColour in bench/Bmp.h, 0xFF00FF, so the two must change together.
    form.TransparentColorValue = clFuchsia;
    form.Font.Charset = SHIFTJIS_CHARSET;
    form.Font.Color = clWindowText;
    // A negative height is that of the characters without internal leading: 12 pixels at 96 per
    // inch are 12 * 72 / 96 = 9 points.
    form.Font.Height = -12;
    form.Font.Name = texts::FormFontName;
    form.Font.Style = 0;
    form.OldCreateOrder = false;
    form.Position = poScreenCenter;
    form.PixelsPerInch = 96;
    form.TextHeight = 12;

    form.PopupMenu1 = Create<TPopupMenu>(&form);
    form.PopupMenu1->Name = "PopupMenu1";
    form.ksk1 = MenuItem(form, "ksk1", texts::ksk1Caption);
    // ksk1Click only copies Checked to the timer and no handler of the form changes it, so the
    // toggle has to come from the item itself.
    form.ksk1->AutoCheck = true;
    form.ksk1->OnClick = Bind(&form, &TForm1::ksk1Click);
    form.kwsk1 = MenuItem(form, "kwsk1", texts::kwsk1Caption);
    form.kwsk1->OnClick = Bind(&form, &TForm1::kwsk1Click);
    form.N2 = MenuItem(form, "N2", texts::N2Caption);
    form.N2->OnClick = Bind(&form, &TForm1::N2Click);
    form.N1 = MenuItem(form, "N1", texts::N1Caption);
    form.o1 = MenuItem(form, "o1", texts::o1Caption);
    form.o1->OnClick = Bind(&form, &TForm1::o1Click);
    // The items appear in this order. N1, whose caption is a lone hyphen, is the line above o1 and
    // so has no handler.
    form.PopupMenu1->Items = {form.ksk1, form.kwsk1, form.N2, form.N1, form.o1};

    form.Image1 = Create<TImage>(&form);
    form.Image1->Name = "Image1";
    form.Image1->SetParent(&form);
    form.Image1->Left = 0;
    form.Image1->Top = 0;
    form.Image1->Width = 198;
    form.Image1->Height = 203;
    form.Image1->Align = alCustom;
    form.Image1->AutoSize = true;
    form.Image1->SetPicture(TBitmap::FromKeyRuns(LoadResource("IMAGE1_PICTURE")));
    form.Image1->PopupMenu = form.PopupMenu1;
    form.Image1->OnMouseDown = Bind(&form, &TForm1::Image1MouseDown);

    form.Timer1 = Create<TTimer>(&form);
    form.Timer1->Name = "Timer1";
    form.Timer1->Enabled = false;
    // At 20 ms a tick the two-tick shake repeats every 40 ms, about 25 times a second.
    form.Timer1->Interval = 20;
    form.Timer1->OnTimer = Bind(&form, &TForm1::Timer1Timer);
}
