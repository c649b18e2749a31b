// The pointer on the picture: clicks through the see-through parts, drags on the figures.
#include "ProgramFixture.h"
#include "ShakeChecks.h"

#include <X11/keysym.h>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

// A press on a see-through pixel belongs to whatever lies beneath; the program neither
// drags nor opens its menu.
class ClickThrough : public ProgramTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(ClickThrough, APressOnAKeyPixelReachesTheWindowBeneath) {
    Start();
    const unsigned button = GetParam();
    const Rect place = *Session().Geometry();
    PlainWindow beneath(D(), {place.x - 20, place.y - 20, place.width + 40, place.height + 40},
                        0x2060A0, ButtonPressMask);
    beneath.Lower();
    const auto popupsBefore = Session().PopupWindows();

    const Point key = Session().OnScreen(Picture().key);
    MovePointer(D(), key);
    PressButton(D(), button);
    MovePointer(D(), key + Point{30, 20});
    ReleaseButton(D(), button);

    std::optional<XEvent> press;
    ASSERT_TRUE(Await([&] { return (press = beneath.TakeEvent(ButtonPress)).has_value(); },
                      "the press on the window beneath"));
    EXPECT_EQ(press->xbutton.button, button);
    EXPECT_EQ((Point{press->xbutton.x_root, press->xbutton.y_root}), key);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), place.TopLeft());
    EXPECT_TRUE(NewPopups(popupsBefore).empty()) << "a popup opened" << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Buttons, ClickThrough, ::testing::Values(Button1, Button3),
                         [](const auto& test) { return test.param == Button1 ? "Left" : "Right"; });

struct DragCase {
    std::string name;
    bool windowManager;
    Point delta;
    std::vector<KeySym> held; // modifiers held through the drag
    bool secondPressOfDouble; // the drag starts with the second press of a double click
};

class Dragging : public ProgramTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(Dragging, ALeftDragOnAFigureMovesTheWindowByThePointersPath) {
    const DragCase& c = GetParam();
    Start({.windowManager = c.windowManager});
    const Point start = *Position();
    const Point from = Session().OnScreen(Picture().figure);
    if (c.secondPressOfDouble) {
        Click(D(), from);
        // A person's second press comes a tenth of a second after the release, when the window
        // manager has long ended the move of the first: openbox ends it only once it handles the
        // release, and a press before that goes to its move alone, for no one else to see.
        Session().Barrier();
    }

    {
        HeldKeys held(D(), c.held);
        Session().Drag(from, from + c.delta);
    }

    const Point expected = start + c.delta;
    ASSERT_TRUE(Await([&] { return Position() == expected; }, "the window to follow the drag"))
        << "at " << testing::PrintToString(Position()) << ", expected " << expected;
    // The move is over: the pointer moving on leaves the window where it is.
    MovePointer(D(), from + c.delta + Point{25, 25});
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), expected)
        << "the move goes on after the release; the pointer is "
        << (PointerIsGrabbed(D()) ? "" : "not ") << "grabbed" << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Drags, Dragging,
    ::testing::Values(DragCase{"OwnTracking", false, {60, -40}, {}, false},
                      DragCase{"OwnTrackingWithoutMoving", false, {0, 0}, {}, false},
                      DragCase{"OwnTrackingWithShift", false, {-50, 30}, {XK_Shift_L}, false},
                      DragCase{"OwnTrackingWithCtrl", false, {35, 45}, {XK_Control_L}, false},
                      DragCase{"OwnTrackingSecondPressOfDoubleClick", false, {40, 40}, {}, true},
                      DragCase{"Openbox", true, {60, -40}, {}, false},
                      DragCase{"OpenboxWithoutMoving", true, {0, 0}, {}, false},
                      DragCase{"OpenboxWithShift", true, {-50, 30}, {XK_Shift_L}, false},
                      DragCase{"OpenboxSecondPressOfDoubleClick", true, {40, 40}, {}, true}),
    [](const auto& test) { return test.param.name; });

// The manager has handled all that came before.
bool ManagerSynced(ProgramSession& session) {
    if (session.Server().WindowManagerAnswersSync())
        return SyncWithWindowManager(session.display());
    return SyncByConfigureRequest(session.display());
}

// The orders a loaded machine can make of a double click and drag: the program asks the window
// manager to move on the first press, and the release comes before the manager reads the
// request. The second press still drags the window, whichever comes first after that release:
// - the program sees it first and holds the pointer, and the second press comes before the
//   manager reads the request, which finds the button held;
// - the manager takes the pointer first, with no button held: the second press goes to its move
//   alone, and the program's cancel ends that move;
// - as the first, but the program is busy while the pointer moves on, and the manager still
//   reads nothing: the program's own move begins with motions queued behind where the pointer
//   is now, the last of them gone to the window beneath, off the figure's shape.
enum class SecondPressOrder {
    BeforeTheManagerReads,
    TakenByTheManager,
    MovedWhileTheProgramIsBusy
};

struct SecondPressCase {
    std::string name;
    WindowManagerKind manager;
    SecondPressOrder order;
};

class SecondPressAfterALateRelease : public ProgramTest,
                                     public ::testing::WithParamInterface<SecondPressCase> {};

TEST_P(SecondPressAfterALateRelease, StillDragsTheWindow) {
    const SecondPressCase& c = GetParam();
    Start({.windowManager = true, .manager = c.manager});
    const Point start = *Position();
    const Point from = Session().OnScreen(Picture().figure);
    Process& manager = *Session().Server().WindowManager();
    Process& program = Session().Program();
    const Window window = Session().MainWindow();
    MovePointer(D(), from);
    ASSERT_TRUE(Settled());
    program.Stop();
    PressButton(D(), Button1);
    ASSERT_TRUE(ManagerSynced(Session())); // the manager has passed the press on
    manager.Stop();
    program.Continue();
    ASSERT_TRUE(PingWindow(D(), window)); // the program has asked for the move
    const Point delta{40, 40};
    auto moveThePointer = [&] {
        for (int i = 1; i <= 4; ++i)
            MovePointer(D(), from + Point{delta.x * i / 4, delta.y * i / 4});
    };
    switch (c.order) {
    case SecondPressOrder::BeforeTheManagerReads:
        ReleaseButton(D(), Button1);
        ASSERT_TRUE(PingWindow(D(), window));
        PressButton(D(), Button1);
        manager.Continue();
        ASSERT_TRUE(Settled());
        moveThePointer();
        break;
    case SecondPressOrder::MovedWhileTheProgramIsBusy:
        ReleaseButton(D(), Button1);
        ASSERT_TRUE(PingWindow(D(), window));
        PressButton(D(), Button1);
        ASSERT_TRUE(PingWindow(D(), window)); // the program has seen the press
        program.Stop();
        moveThePointer();
        program.Continue();
        ASSERT_TRUE(PingWindow(D(), window)); // the program has taken the move
        manager.Continue();
        ASSERT_TRUE(Settled());
        break;
    case SecondPressOrder::TakenByTheManager:
        program.Stop();
        ReleaseButton(D(), Button1);
        manager.Continue();
        ASSERT_TRUE(ManagerSynced(Session()));
        PressButton(D(), Button1);
        manager.Stop();
        program.Continue();
        ASSERT_TRUE(PingWindow(D(), window)); // the program has cancelled the move
        manager.Continue();
        ASSERT_TRUE(Settled());
        moveThePointer();
        break;
    }
    ReleaseButton(D(), Button1);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Await([&] { return Position() == start + delta; }, "the window to follow the drag"))
        << "at " << testing::PrintToString(Position()) << ", expected " << start + delta
        << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, SecondPressAfterALateRelease,
    ::testing::Values(SecondPressCase{"Openbox", WindowManagerKind::Openbox,
                                      SecondPressOrder::BeforeTheManagerReads},
                      SecondPressCase{"OpenboxTakesThePointerFirst", WindowManagerKind::Openbox,
                                      SecondPressOrder::TakenByTheManager},
                      SecondPressCase{"MovedWhileTheProgramIsBusy", WindowManagerKind::Openbox,
                                      SecondPressOrder::MovedWhileTheProgramIsBusy}),
    [](const auto& test) { return test.param.name; });

// A window manager that goes away leaves its properties on the root; the drag must not wait
// for a move that nobody runs any more.
TEST_F(ProgramTest, AfterTheWindowManagerDiedTheDragIsTrackedByTheProgram) {
    Start({.windowManager = true});
    Session().Server().KillWindowManager();
    ASSERT_TRUE(
        Await([&] { return TopLevelOf(D(), Session().MainWindow()) == Session().MainWindow(); },
              "the window back on the root"));
    const Point start = *Position();
    const Point from = Session().OnScreen(Picture().figure);
    const Point delta{-45, 35};
    Session().Drag(from, from + delta);
    ASSERT_TRUE(Await([&] { return Position() == start + delta; }, "the window to follow the drag"))
        << "at " << testing::PrintToString(Position()) << ", expected " << start + delta;
}

// The order a loaded machine makes of a click: the program asks the window manager to move on
// the press, and the release comes before the manager reads the request, so the manager would
// start a move with no button held. The program saw the release: the move must not outlive it,
// and the pointer moving on leaves the window where it was. The program holds the pointer so
// that the manager's move never begins (where the manager takes the pointer first, the
// program's cancel ends its move: the double-click tests make that order). fvwm carries out no
// cancel (its move would follow the pointer until the next click): under it the window follows
// the pointer by the program's own move, and the same click must leave it where it was.
struct LateManagerCase {
    std::string name;
    WindowManagerKind manager;
};

class ReleaseBeforeTheManagerMoves : public ProgramTest,
                                     public ::testing::WithParamInterface<LateManagerCase> {
protected:
    void SetUp() override {
        // xfwm4 ends without a session bus; the test gives it one of its own.
        if (GetParam().manager != WindowManagerKind::Xfwm4) return;
        const std::string address = "unix:path=" + (busHome_.Path() / "bus").string();
        bus_ = std::make_unique<Process>(std::vector<std::string>{
            "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address});
        ASSERT_TRUE(Await([&] { return std::filesystem::exists(busHome_.Path() / "bus"); },
                          "the session bus"));
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    void TearDown() override {
        if (bus_) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    TempDir busHome_{"e2e-bus"};
    std::unique_ptr<Process> bus_;
};

TEST_P(ReleaseBeforeTheManagerMoves, AClickLeavesNoMoveFollowingThePointer) {
    Start({.windowManager = true, .manager = GetParam().manager});
    // fvwm first places the window half a title bar lower, and the program asks for its own
    // place again once it hears of that.
    ASSERT_TRUE(Settled());
    const Point start = *Position();
    const Point at = Session().OnScreen(Picture().figure);
    Process& manager = *Session().Server().WindowManager();
    MovePointer(D(), at);
    ASSERT_TRUE(Settled());
    Session().Program().Stop();
    PressButton(D(), Button1);
    ASSERT_TRUE(ManagerSynced(Session())); // the manager has passed the press on
    manager.Stop();
    Session().Program().Continue();
    ASSERT_TRUE(PingWindow(D(), Session().MainWindow())); // the program has asked for the move
    ReleaseButton(D(), Button1);
    ASSERT_TRUE(PingWindow(D(), Session().MainWindow())); // ... and seen the release
    manager.Continue();
    MovePointer(D(), at + Point{80, 50});
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), start) << "the pointer is " << (PointerIsGrabbed(D()) ? "" : "not ")
                                 << "grabbed" << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ReleaseBeforeTheManagerMoves,
                         ::testing::Values(LateManagerCase{"Openbox", WindowManagerKind::Openbox},
                                           LateManagerCase{"Xfwm4", WindowManagerKind::Xfwm4},
                                           LateManagerCase{"Fvwm", WindowManagerKind::Fvwm}),
                         [](const auto& test) { return test.param.name; });

// The window manager dies while it moves the window: the program takes the rest of the drag
// over from where the manager left the window, and the window lands where the pointer went.
// A manager started again then finds a window that shakes and drags as before.
TEST_F(ProgramTest, AWindowManagerKilledDuringADragLeavesTheWindowWithThePointer) {
    Start({.windowManager = true});
    const Point start = *Position();
    const Point from = Session().OnScreen(Picture().figure);
    MovePointer(D(), from);
    PressButton(D(), Button1);
    ASSERT_TRUE(Settled());
    const Point managed{50, 30};
    MovePointer(D(), from + Point{25, 15});
    MovePointer(D(), from + managed);
    ASSERT_TRUE(Await([&] { return Position() == start + managed; }, "the manager's move"))
        << "at " << testing::PrintToString(Position());
    Session().Server().KillWindowManager();
    ASSERT_TRUE(
        Await([&] { return TopLevelOf(D(), Session().MainWindow()) == Session().MainWindow(); },
              "the window back on the root"));
    // On from where the manager left it, a step at a time, as a hand goes on.
    const Point delta{-40, 70};
    for (int i = 1; i <= 6; ++i)
        MovePointer(D(), from + managed +
                             Point{(delta.x - managed.x) * i / 6, (delta.y - managed.y) * i / 6});
    ReleaseButton(D(), Button1);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Await([&] { return Position() == start + delta; }, "the window to follow the drag"))
        << "at " << testing::PrintToString(Position()) << ", expected " << start + delta
        << Diagnostics();

    Session().Server().StartWindowManager();
    ASSERT_TRUE(
        Await([&] { return TopLevelOf(D(), Session().MainWindow()) != Session().MainWindow(); },
              "the manager to take the window"));
    ASSERT_TRUE(Settled());
    const Point rest = *Position();
    EXPECT_EQ(rest, start + delta);
    ASSERT_TRUE(Session().PickFromMenu(XK_k, rest + Picture().fish)) << Diagnostics();
    ASSERT_TRUE(
        ShakesAroundFor([this] { return Position(); }, rest, 1s, [this] { return Diagnostics(); }));
    ASSERT_TRUE(
        Session().PickFromMenu(XK_k, rest + Picture().shakeProof.value_or(Picture().figure)))
        << Diagnostics();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(StaysStill([this] { return Position(); }, DefaultTimeout));
    const Point stopped = *Position();
    const Point again = Session().OnScreen(Picture().figure);
    Session().Drag(again, again + Point{30, 40}, 6);
    ASSERT_TRUE(Await(
        [&] {
            return Position() == stopped + Point{30, 40};
        },
        "the window to follow the drag under the new manager"))
        << "at " << testing::PrintToString(Position()) << ", expected " << stopped + Point{30, 40}
        << Diagnostics();
}

// A click that is over before the program sees its press (a busy moment, a loaded machine)
// must not leave a move running that the next pointer motion would carry out.
class BusyProgram : public ProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BusyProgram, AClickItSeesLateStartsNoMove) {
    Start({.windowManager = GetParam()});
    const Point start = *Position();
    const Point at = Session().OnScreen(Picture().figure);
    MovePointer(D(), at);
    Session().Program().Stop();
    Click(D(), at);
    Session().Program().Continue();
    ASSERT_TRUE(Settled());
    MovePointer(D(), at + Point{30, 20});
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), start) << "the pointer is " << (PointerIsGrabbed(D()) ? "" : "not ")
                                 << "grabbed" << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Desktops, BusyProgram, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

class RightPress : public ProgramTest, public ::testing::WithParamInterface<bool> {};

// Released off the picture, a right press is nothing: no move, no menu.
TEST_P(RightPress, ARightPressAndMoveDoesNothing) {
    Start({.windowManager = GetParam()});
    const Rect place = *Session().Geometry();
    const auto popupsBefore = Session().PopupWindows();
    const Point outside{place.x + place.width + 30, place.y + place.height + 30};
    Session().Drag(Session().OnScreen(Picture().fish), outside, 4, Button3);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), place.TopLeft());
    EXPECT_TRUE(NewPopups(popupsBefore).empty()) << "a popup opened" << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Desktops, RightPress, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

} // namespace
} // namespace e2e
