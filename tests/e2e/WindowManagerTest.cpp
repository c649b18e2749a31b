// The window on the window managers people run: those that frame it with a title bar (twm,
// awesome) and those that do not, those that run a move for it and those that only say so.
// The picture's corner is the form's place everywhere; a frame changes nothing of it.
#include "ProgramFixture.h"
#include "ShakeChecks.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdio>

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
    // Each test starts once the window manager has placed the window where it stays.
    void SetUp() override {
        Start({.windowManager = true, .manager = GetParam().manager});
        ASSERT_TRUE(Await([&] { return Position() == Centred; }, "the picture at the centre"))
            << "at " << testing::PrintToString(Position());
        ASSERT_TRUE(Settled());
    }
};

TEST_P(OnDesktop, ThePictureIsCentredWhateverTheFrame) {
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

// Under a compositor the window is drawn from its buffer, with the shadows most of picom's
// users turn on: none may lie outside the figures or show through the see-through parts.
struct CompositedCase {
    std::string name;
    WindowManagerKind manager;
    bool picom;
};
// xfwm4's compositor is left out: it keeps a faint rounded rectangle of its own at the screen's
// centre (one level of blue off), under any window there.

class Composited : public DesktopTest, public ::testing::WithParamInterface<CompositedCase> {};

TEST_P(Composited, TheSeeThroughAreaShowsTheWindowBelowExactly) {
    const CompositedCase& c = GetParam();
    Start({.windowManager = true, .manager = c.manager, .picom = c.picom});
    ASSERT_TRUE(Await([&] { return Position() == Centred; }, "the picture at the centre"));
    constexpr std::uint32_t belowColour = 0x2060A0;
    constexpr int margin = 40; // shadows reach out about 15 px
    const Rect place = *Session().Geometry();
    const Rect around{place.x - margin, place.y - margin, place.width + 2 * margin,
                      place.height + 2 * margin};
    PlainWindow below(D(), around, belowColour);
    below.Lower();
    // A compositor paints in its own time and says nothing when it has: a managed window mapped
    // after ours gets a shadow, and once that shows, our window's look is settled too.
    const Rect markerPlace{20, 20, 40, 40};
    PlainWindow marker(D(), markerPlace, 0xFFFFFF, 0, false);
    const Point outsideMarker{markerPlace.x + markerPlace.width + 12,
                              markerPlace.y + markerPlace.height + 12};
    ASSERT_TRUE(Await(
        [&] {
            return ScreenPixel(D(), outsideMarker.x, outsideMarker.y) != Session().Background();
        },
        "the compositor to draw a shadow for a window mapped after ours"));

    const forms::TBitmap& picture = Picture().picture;
    auto expected = [&](int x, int y) {
        const Point p{x - margin, y - margin};
        return Picture().visible.At(p)
                   ? picture.Pixels()[std::size_t(p.y) * picture.Width() + p.x] & 0xFFFFFFu
                   : belowColour;
    };
    std::size_t wrong = 0;
    std::string first;
    auto matches = [&] {
        const Image seen = ScreenImage(D(), around);
        wrong = 0;
        first.clear();
        for (int y = 0; y < seen.height; ++y)
            for (int x = 0; x < seen.width; ++x)
                if (seen.At(x, y) != expected(x, y) && wrong++ < 3) {
                    char text[80];
                    std::snprintf(text, sizeof text, " (%d, %d) is %06X, not %06X;", x - margin,
                                  y - margin, seen.At(x, y), expected(x, y));
                    first += text;
                }
        return wrong == 0;
    };
    EXPECT_TRUE(Await(matches, "the screen to show the figures over the window below"))
        << wrong << " pixels differ, in picture coordinates:" << first;
}

INSTANTIATE_TEST_SUITE_P(Compositors, Composited,
                         ::testing::Values(CompositedCase{"PicomWithShadowsOverOpenbox",
                                                          WindowManagerKind::Openbox, true}),
                         [](const auto& test) { return test.param.name; });

// Compositors that ignore the window's shape (XWayland's) draw its buffer as it is: on a visual
// with alpha, the buffer is transparent wherever the picture is see-through, from the first
// frame on. A redirected window's contents can be read back, alpha and all.
TEST_F(DesktopTest, UnderACompositorThePicturesBufferIsClearWhereItIsSeeThrough) {
    Start({.windowManager = true, .picom = true});
    const Window window = Session().MainWindow();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(D(), window, &attributes));
    ASSERT_EQ(attributes.depth, 32) << "a server with a 32-bit visual, and the window not on it";
    XImage* image = XGetImage(D(), window, 0, 0, unsigned(WindowWidth), unsigned(WindowHeight),
                              AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const forms::TBitmap& picture = Picture().picture;
    std::size_t wrong = 0;
    std::string first;
    for (int y = 0; y < WindowHeight; ++y)
        for (int x = 0; x < WindowWidth; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xFFFFFFFFul;
            const unsigned long expected =
                Picture().visible.At(x, y)
                    ? 0xFF000000ul |
                          (picture.Pixels()[std::size_t(y) * WindowWidth + x] & 0xFFFFFFu)
                    : 0ul;
            if (pixel != expected && wrong++ < 3) {
                char text[80];
                std::snprintf(text, sizeof text, " (%d, %d) is %08lX, not %08lX;", x, y, pixel,
                              expected);
                first += text;
            }
        }
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0u) << first;
}

// The menu's shadow: translucent on a visual with alpha where a compositor runs, drawn from the
// screen where none does; either way it darkens what lay beneath, and no X error is said.
struct MenuShadowCase {
    std::string name;
    bool picom;
    int depth; // of the menu's window
};

class MenuShadow : public DesktopTest, public ::testing::WithParamInterface<MenuShadowCase> {};

TEST_P(MenuShadow, DarkensWhatLiesBelowTheMenuAndSaysNothing) {
    Start({.windowManager = true, .picom = GetParam().picom});
    const Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(D(), menu, &attributes));
    EXPECT_EQ(attributes.depth, GetParam().depth);

    // Under the body's lower edge, at the middle: a darker shade of the desktop just below the
    // menu's window (the menu opens down and right of the fish, over the bare desktop).
    const Rect area = *RootGeometry(D(), menu);
    const int x = area.x + area.width / 2;
    ASSERT_LT(area.y + area.height, DisplayHeight(D(), DefaultScreen(D())));
    auto darkened = [&](int y) {
        const std::uint32_t desktop = ScreenPixel(D(), x, area.y + area.height);
        const std::uint32_t shown = ScreenPixel(D(), x, y);
        bool darker = false;
        for (int shift : {16, 8, 0}) {
            const int d = int(desktop >> shift & 0xFF);
            const int s = int(shown >> shift & 0xFF);
            if (s > d || s < d / 2) return false;
            darker = darker || s + 2 < d;
        }
        return darker;
    };
    EXPECT_TRUE(Await(
        [&] {
            for (int y = area.y + area.height - 12; y < area.y + area.height; ++y)
                if (darkened(y)) return true;
            return false;
        },
        "a shadow below the menu"))
        << Diagnostics();
    TapKey(D(), XK_Escape);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Session().Program().Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Compositing, MenuShadow,
                         ::testing::Values(MenuShadowCase{"FromTheScreen", false, 24},
                                           MenuShadowCase{"TranslucentUnderPicom", true, 32}),
                         [](const auto& test) { return test.param.name; });

// A session's autostart starts the program in the same instant as the window manager: the
// manager's first close request must end it as any later one does.
TEST_F(DesktopTest, StartedWithTheWindowManagerItClosesAtTheFirstRequest) {
    for (int round = 0; round < 10; ++round) {
        XServer server;
        server.StartWindowManager(DefaultTimeout, false);
        auto program = server.Start({NUBERAPONUKA_PROGRAM});
        Window window = None;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (Window w : FindWindowsByPid(server.display(), program->Pid()))
                    if (IsWindowViewable(server.display(), w)) window = w;
                return window != None;
            },
            DefaultTimeout, "the program's window to be viewable"))
            << "round " << round << ": " << program->Stderr();
        RequestCloseWindow(server.display(), window);
        XSync(server.display(), False);
        const auto status = program->WaitForExit(5s);
        ASSERT_EQ(status, 0) << "round " << round << ": " << DescribeExit(status) << "; "
                             << program->Stderr();
    }
}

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
