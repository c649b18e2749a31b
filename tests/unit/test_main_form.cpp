// The program's window: its definition as built, and its handlers against a recording window
// system.
#include "Main.h"
#include "MainTexts.h"
#include "RecordingPlatform.h"

#include <gtest/gtest.h>

using namespace forms;

namespace {

// Gives each test a new form on the recording window system, which logs moves, timers, menus and
// message boxes. SetUp resets the log first, then constructs the form, runs Define to fill it, and
// publishes it in Form1, with which the message box test compares owners. Tests call handlers
// directly or go through Pick, then read what happened from recording::Current().
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Reset();
        // The phase is a global, so it would outlive a form whose test ended after an odd number
        // of ticks. The expected positions count on the first tick going down and left, which is
        // what false means.
        ShakePhase = false;
        form = std::make_unique<TForm1>(nullptr);
        Define(*form);
        Form1 = form.get();
    }
    // Runs before the fixture's members are destroyed, so Form1 isn't left pointing at a freed
    // form once the test is over.
    void TearDown() override { Form1 = nullptr; }

    // Picks `item` from the picture's context menu, opened at a visible point.
    void Pick(TMenuItem* item) {
        // The callback stays in the recording after Pick returns, so it holds its own copy of the
        // pointer; a reference to the parameter would dangle.
        recording::Current().pick = [item](TPopupMenu&, TPoint) { return item; };
        // An offset of 100, 100 lies inside the 198 by 203 picture. A point beside the picture
        // would open no menu, and the pick would never be asked for.
        form->ContextPopup(TPoint{form->Left + 100, form->Top + 100});
    }
    std::vector<TPoint>& Moves() { return recording::Current().moves; }

    std::unique_ptr<TForm1> form;
};

TEST_F(MainFormTest, DefinitionBuildsTheWindowAndItsComponents) {
    EXPECT_EQ(form->BorderStyle, bsNone);
    EXPECT_EQ(form->Caption, "Form1");
    EXPECT_EQ(std::pair(form->ClientWidth, form->ClientHeight), std::pair(198, 203));
    EXPECT_TRUE(form->TransparentColor);
    EXPECT_EQ(form->TransparentColorValue, 0x00FF00FFu);
    EXPECT_EQ(form->Position, poScreenCenter);
    EXPECT_EQ(form->Font.Name, texts::FormFontName);

    // The menu and the timer belong to the form but aren't controls, so the picture stands alone
    // in this list. It covers the whole client area, which is why a press or a menu request inside
    // the window lands on it.
    ASSERT_EQ(form->Controls(), std::vector<TControl*>{form->Image1});
    EXPECT_EQ(form->Image1->Picture().Width(), 198);
    EXPECT_EQ(form->Image1->Picture().Height(), 203);
    EXPECT_EQ(std::tuple(form->Image1->Left, form->Image1->Top, form->Image1->Width,
                         form->Image1->Height),
              std::tuple(0, 0, 198, 203));
    EXPECT_EQ(form->Image1->PopupMenu, form->PopupMenu1);

    const std::vector<TMenuItem*> order = {form->ksk1, form->kwsk1, form->N2, form->N1, form->o1};
    EXPECT_EQ(form->PopupMenu1->Items, order);
    EXPECT_TRUE(form->ksk1->AutoCheck);
    EXPECT_FALSE(form->ksk1->Checked);
    for (TMenuItem* item : {form->kwsk1, form->N2, form->N1, form->o1})
        EXPECT_FALSE(item->AutoCheck) << item->Name;
    EXPECT_FALSE(form->N1->OnClick);

    // Setting the interval must not start a timer by itself: the window stands still until the
    // first menu entry is checked.
    EXPECT_FALSE(form->Timer1->Enabled);
    EXPECT_EQ(form->Timer1->Interval, 20u);
    EXPECT_EQ(recording::Current().timerStarts, 0);
}

TEST_F(MainFormTest, FirstShowCentresBeforeTheWindowExistsAndOnlyThen) {
    struct Case {
        TMonitors monitors;
        TPoint expected;
    };
    // Centre is half of what the form leaves free: (1024 - 198) / 2 = 413 and (768 - 203) / 2 =
    // 282, rounded down. On 160 by 120 both halves are negative and become 0, which keeps the
    // top-left corner visible. The third case adds the primary monitor's left edge, 1920 + 413 =
    // 2333.
    const Case cases[] = {
        {TMonitors(TSize{1024, 768}), {413, 282}},
        {TMonitors(TSize{160, 120}), {0, 0}},
        // The primary right of a larger monitor: its own centre, not the screen's.
        {TMonitors({{0, 0, 1920, 1080}, {1920, 0, 1024, 768}}, 1, {2944, 1080}), {2333, 282}},
    };
    for (const Case& c : cases) {
        // Centring happens on a form's first show only, so each case needs a new form and an empty
        // log.
        SetUp();
        recording::Current().monitors = c.monitors;
        form->Show();
        EXPECT_EQ(recording::Current().windowsCreatedAt, std::vector<TPoint>{c.expected})
            << "the designed 192, 114 never shows";
        // Centring again on this larger monitor would give 861, 438, so an unchanged position
        // proves the second show didn't do it.
        recording::Current().monitors = TMonitors(TSize{1920, 1080});
        form->Show();
        EXPECT_EQ(TPoint(form->Left, form->Top), c.expected) << "a second show keeps the place";
    }
}

// One tick makes two separate moves, and their order is part of the behaviour. Down 15 and left 5
// turn 413, 282 into 408, 297; the next tick takes the same path in reverse signs, again vertical
// first. Three ticks leave the phase set.
TEST_F(MainFormTest, EachTickMovesDownLeftThenBackVerticalFirst) {
    recording::Current().monitors = TMonitors(TSize{1024, 768});
    form->Show();
    form->Timer1Timer(form->Timer1);
    form->Timer1Timer(form->Timer1);
    form->Timer1Timer(form->Timer1);
    EXPECT_EQ(Moves(), (std::vector<TPoint>{
                           {413, 297},
                           {408, 297}, // down 15, then left 5
                           {408, 282},
                           {413, 282}, // up 15, then right 5
                           {413, 297},
                           {408, 297},
                       }));
    EXPECT_TRUE(ShakePhase);
}

// Unchecking the entry stops the timer but neither moves the window back nor clears the phase.
// After three ticks the window rests at 408, 297, and the next run therefore begins with the
// return stroke to 413, 282.
TEST_F(MainFormTest, ShakeSwitchFollowsTheCheckMarkAndThePhaseCarriesAcrossStops) {
    recording::Current().monitors = TMonitors(TSize{1024, 768});
    form->Show();
    auto& calls = recording::Current();

    Pick(form->ksk1);
    EXPECT_TRUE(form->ksk1->Checked);
    EXPECT_TRUE(form->Timer1->Enabled);
    ASSERT_EQ(calls.runningTimers.size(), 1u);
    calls.TickAll();
    calls.TickAll();
    calls.TickAll();
    Pick(form->ksk1);
    EXPECT_FALSE(form->ksk1->Checked);
    EXPECT_FALSE(form->Timer1->Enabled);
    EXPECT_TRUE(calls.runningTimers.empty());
    EXPECT_EQ(TPoint(form->Left, form->Top), TPoint(408, 297)) << "stopped after an odd count";

    Pick(form->ksk1);
    calls.TickAll();
    EXPECT_EQ(TPoint(form->Left, form->Top), TPoint(413, 282)) << "the first tick undoes it";
}

TEST_F(MainFormTest, TicksFollowTheWindowWhereverItWasMoved) {
    form->Show();
    // Ticks add to the current position rather than to a remembered origin: 50 - 5 and 60 + 15
    // here, then -30 + 5 and 900 - 15 below.
    form->WindowMoved({50, 60}); // a drag ended here
    form->Timer1Timer(form->Timer1);
    EXPECT_EQ(TPoint(form->Left, form->Top), TPoint(45, 75));
    form->WindowMoved({-30, 900}); // past the screen's edges: no clamping
    form->Timer1Timer(form->Timer1);
    EXPECT_EQ(TPoint(form->Left, form->Top), TPoint(-25, 885));
}

TEST_F(MainFormTest, NoTimerLeftRaisesAndTheCheckMarkStaysOn) {
    recording::Current().timersExhausted = true;
    // The mark flips before the handler tries to start the timer, and the exception passes out
    // through the menu without undoing it. Checked can thus be true while no timer runs.
    EXPECT_THROW(Pick(form->ksk1), EOutOfResources);
    EXPECT_TRUE(form->ksk1->Checked);
    EXPECT_TRUE(recording::Current().runningTimers.empty());
}

TEST_F(MainFormTest, APressStartsTheSystemMoveOnlyWhileTheLeftButtonIsDown) {
    struct Case {
        TMouseButton button;
        TShiftState shift;
        bool moves;
    };
    const Case cases[] = {
        {mbLeft, {ssLeft}, true},
        {mbLeft, {ssLeft, ssDouble}, true}, // the second press of a double click
        {mbLeft, {ssLeft, ssShift, ssCtrl, ssAlt}, true},
        {mbRight, {ssRight, ssLeft}, true}, // the test is on the buttons held, not the button
        {mbRight, {ssRight}, false},
        {mbMiddle, {ssMiddle}, false},
        {mbRight, {ssRight, ssShift}, false},
    };
    form->Show();
    for (const Case& c : cases) {
        auto& calls = recording::Current();
        // The form and the log are shared by all cases, so the previous case's calls must go
        // before the next press is counted.
        calls.defaultHandlerCalls.clear();
        calls.captureReleases = 0;
        form->MouseDown(c.button, c.shift, {100, 100});
        if (c.moves) {
            ASSERT_EQ(calls.defaultHandlerCalls.size(), 1u);
            EXPECT_EQ(calls.defaultHandlerCalls[0].message, WM_NCLBUTTONDOWN);
            EXPECT_EQ(calls.defaultHandlerCalls[0].wParam, HTCAPTION);
            EXPECT_EQ(calls.defaultHandlerCalls[0].lParam, 0);
            // At least one release, not exactly one: the capture must be gone for the system move
            // to take over the mouse, but further releases do no harm.
            EXPECT_GE(calls.captureReleases, 1);
        } else {
            EXPECT_TRUE(calls.defaultHandlerCalls.empty()) << c.button;
            EXPECT_EQ(calls.captureReleases, 0) << c.button;
        }
    }
}

TEST_F(MainFormTest, MessageEntriesShowTheirBoxesOwnedByTheForm) {
    Pick(form->kwsk1);
    Pick(form->N2);
    const auto& boxes = recording::Current().messageBoxes;
    // Stops the test before the indexing below if a box is absent. The boxes are logged in the
    // order they were picked.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].owner, Form1);
    EXPECT_EQ(boxes[0].text, texts::DefinitionsText);
    EXPECT_EQ(boxes[0].caption, "kwsk");
    EXPECT_EQ(boxes[0].flags, MB_ICONINFORMATION);
    EXPECT_EQ(boxes[1].owner, Form1);
    EXPECT_EQ(boxes[1].text, texts::ApologyText);
    EXPECT_EQ(boxes[1].caption, texts::ApologyCaption);
    EXPECT_EQ(boxes[1].flags, MB_ICONINFORMATION);
}

TEST_F(MainFormTest, ContextMenuOpensOnlyAtAPositionOverThePicture) {
    form->Show();
    auto& opened = recording::Current().menusOpenedAt;
    form->ContextPopup(std::nullopt); // the menu key or Shift+F10
    EXPECT_TRUE(opened.empty());
    form->ContextPopup(TPoint{form->Left - 1, form->Top});
    EXPECT_TRUE(opened.empty());
    // The last pixel of the picture: with 198 columns and 203 rows the offsets end at 197 and 202.
    // Since the two earlier requests left the list empty, it must now hold this point alone.
    form->ContextPopup(TPoint{form->Left + 197, form->Top + 202});
    EXPECT_EQ(opened, (std::vector<TPoint>{{form->Left + 197, form->Top + 202}}));
}

TEST_F(MainFormTest, LastEntryEndsTheProgram) {
    Pick(form->o1);
    EXPECT_TRUE(Application->Terminated());
}

TEST(DefaultExceptionHandler, ShowsAnErrorBoxCaptionedWithTheTitleButNotForEAbort) {
    // This test has no fixture, so it clears the log itself; boxes from an earlier test would
    // spoil both counts below.
    recording::Reset();
    Application->Title = "タイトル";
    Application->HandleException(std::make_exception_ptr(EAbort()));
    EXPECT_TRUE(recording::Current().messageBoxes.empty());
    Application->HandleException(std::make_exception_ptr(Exception("壊れた")));
    ASSERT_EQ(recording::Current().messageBoxes.size(), 1u);
    const auto& box = recording::Current().messageBoxes[0];
    EXPECT_EQ(box.text, "壊れた");
    EXPECT_EQ(box.caption, "タイトル");
    EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
}

} // namespace
