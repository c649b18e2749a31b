// The window on the window managers people run: those that frame it with a title bar (twm,
// awesome) and those that do not, those that run a move for it and those that only say so.
// The picture's corner is the form's place everywhere; a frame changes nothing of it.
#include "ProgramFixture.h"
#include "ShakeChecks.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

constexpr Point Centred{413, 282}; // of the 198 x 203 picture on a 1024 x 768 screen

struct DesktopCase {
    std::string name;
    WindowManagerKind manager;
};

const auto Desktops = ::testing::Values(
    DesktopCase{"Twm", WindowManagerKind::Twm}, DesktopCase{"Awesome", WindowManagerKind::Awesome},
    DesktopCase{"Openbox", WindowManagerKind::Openbox},
    DesktopCase{"Fvwm", WindowManagerKind::Fvwm}, DesktopCase{"Xfwm4", WindowManagerKind::Xfwm4});

class DesktopTest : public ProgramTest {
protected:
    // A left drag on a figure by (120, 60) lands the window there, and the pointer moving on
    // after the release leaves it there.
    void DragLandsWhereThePointerWent() {
        const Point start = *Position();
        const Point from = Session().OnScreen(Picture().figure);
        const Point delta{120, 60};
        Session().Drag(from, from + delta, 6);
        ASSERT_TRUE(
            Await([&] { return Position() == start + delta; }, "the window to follow the drag"))
            << "at " << testing::PrintToString(Position()) << ", expected " << start + delta;
        MovePointer(D(), from + delta + Point{25, 25});
        ASSERT_TRUE(Settled());
        EXPECT_EQ(Position(), start + delta)
            << "the pointer is " << (PointerIsGrabbed(D()) ? "" : "not ") << "grabbed"
            << Diagnostics();
    }
};

class OnDesktop : public DesktopTest, public ::testing::WithParamInterface<DesktopCase> {
protected:
    void SetUp() override { Start({.windowManager = true, .manager = GetParam().manager}); }
};

TEST_P(OnDesktop, ThePictureIsCentredWhateverTheFrame) {
    ASSERT_TRUE(Await([&] { return Position() == Centred; }, "the picture at the centre"))
        << "at " << testing::PrintToString(Position());
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Position(), Centred) << Diagnostics();
}

// Ten seconds are five hundred ticks: a window manager's report taken for a move of its own
// would have walked the window off the screen long before.
TEST_P(OnDesktop, TenSecondsOfShakingStayAroundTheStartPlace) {
    const Point rest = *Position();
    ASSERT_TRUE(Session().PickFromMenu(XK_k)) << Diagnostics();
    ASSERT_TRUE(ShakesAroundFor([this] { return Position(); }, rest, 10s,
                                [this] { return Diagnostics(); }));
    ASSERT_TRUE(
        Session().PickFromMenu(XK_k, rest + Picture().shakeProof.value_or(Picture().figure)))
        << Diagnostics();
    ASSERT_TRUE(Settled());
    const auto stopped = Position();
    EXPECT_TRUE(stopped == rest || stopped == rest + ShakeOffset)
        << "stopped at " << testing::PrintToString(stopped) << Diagnostics();
}

TEST_P(OnDesktop, ADragLandsWhereThePointerWent) {
    DragLandsWhereThePointerWent();
    if (HasFatalFailure()) return;
    // And the program knows where it is: a right click there opens its menu.
    EXPECT_NE(Session().OpenMenu(Session().OnScreen(Picture().fish)), None) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, OnDesktop, Desktops,
                         [](const auto& test) { return test.param.name; });

// What a window manager that lists _NET_WM_MOVERESIZE and runs no such move shows the
// program: the properties, and nobody behind them.
class ManagerInNameOnly {
public:
    explicit ManagerInNameOnly(Display* display) : display_(display) {
        const Window root = DefaultRootWindow(display);
        check_ = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
        const Atom checkAtom = InternAtom(display, "_NET_SUPPORTING_WM_CHECK");
        for (Window w : {root, check_})
            XChangeProperty(display, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&check_), 1);
        const unsigned long supported = InternAtom(display, "_NET_WM_MOVERESIZE");
        XChangeProperty(display, root, InternAtom(display, "_NET_SUPPORTED"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&supported), 1);
        XSync(display, False);
    }
    ~ManagerInNameOnly() {
        XDestroyWindow(display_, check_);
        XSync(display_, False);
    }
    ManagerInNameOnly(const ManagerInNameOnly&) = delete;
    ManagerInNameOnly& operator=(const ManagerInNameOnly&) = delete;

private:
    Display* display_;
    Window check_;
};

TEST_F(DesktopTest, ADragFollowsThePointerWhereTheManagerStartsNoMove) {
    Start();
    ManagerInNameOnly manager(D());
    ASSERT_TRUE(WindowManagerSupports(D(), "_NET_WM_MOVERESIZE"));
    DragLandsWhereThePointerWent();
}

} // namespace
} // namespace e2e
