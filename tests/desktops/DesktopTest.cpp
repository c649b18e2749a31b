// The program on the desktops people run: every scenario a user meets at once (where the window
// is, what shows through it, clicks through it, a drag, the menu, a box, the shake, closing),
// under every X window manager and Wayland compositor of Desktop.h, each test on a desktop of
// its own. What a desktop does not allow yet is listed in KnownFailures with what was seen;
// E2E_DESKTOPS_KNOWN=1 runs those cells too; E2E_DESKTOPS_PROGRAM runs another build's program.
#include <gtest/gtest.h>

#include "Desktop.h"
#include "Program.h"
#include "ShakeChecks.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace e2e {
namespace {

enum class Scenario {
    Place,
    SeeThrough,
    ClickThrough,
    Drag,
    Menu,
    MenuKeys,
    Box,
    Shake,
    ShakeAfterDrag,
    Close
};

std::string_view NameOf(Scenario scenario) {
    switch (scenario) {
    case Scenario::Place:
        return "Place";
    case Scenario::SeeThrough:
        return "SeeThrough";
    case Scenario::ClickThrough:
        return "ClickThrough";
    case Scenario::Drag:
        return "Drag";
    case Scenario::Menu:
        return "Menu";
    case Scenario::MenuKeys:
        return "MenuKeys";
    case Scenario::Box:
        return "Box";
    case Scenario::Shake:
        return "Shake";
    case Scenario::ShakeAfterDrag:
        return "ShakeAfterDrag";
    case Scenario::Close:
        return "Close";
    }
    return "?";
}

// The cells that fail whatever the program does, with what they show.
const std::map<std::pair<std::string_view, Scenario>, std::string_view>& KnownFailures() {
    using enum Scenario;
    static const std::map<std::pair<std::string_view, Scenario>, std::string_view> known = {
        {{"Sway", Shake},
         "the window never moves: sway refuses the moves a floating XWayland window asks for"},
        {{"Sway", ShakeAfterDrag},
         "sway 1.7 puts a dragged floating XWayland window back in the centre at the program's "
         "next move and draws it there, but takes clicks as if it were still where it was "
         "dragged: the clicks on its figures reach no X window"},
        {{"Weston", SeeThrough},
         "the see-through part shows what lies below, but weston draws its frame's shadow, "
         "25 to 35 px wide, along the window's rectangle: through the window's clear parts and "
         "around it"},
    };
    return known;
}

// The program under test: this build's, or another build's named by E2E_DESKTOPS_PROGRAM (to
// see which cells a change turns green without building the suite again).
std::string ProgramPath() {
    const char* other = std::getenv("E2E_DESKTOPS_PROGRAM");
    return other && *other ? other : NUBERAPONUKA_PROGRAM;
}

bool RunKnownFailures() {
    const char* value = std::getenv("E2E_DESKTOPS_KNOWN");
    return value && std::string_view(value) == "1";
}

// A window of one colour behind everything, over the whole screen, as a desktop's own
// background window is: of type _NET_WM_WINDOW_TYPE_DESKTOP, which window managers and
// compositors keep below every other window and leave undecorated and where it asks to be.
// (An override-redirect window would not do: compositors stack those over every managed one.)
class Backdrop {
public:
    explicit Backdrop(Desktop& desktop) : display_(desktop.display()) {
        XSetWindowAttributes attributes{};
        attributes.background_pixel = BackdropColour; // a 24-bit TrueColor default visual
        attributes.event_mask = ButtonPressMask | StructureNotifyMask;
        window_ =
            XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, unsigned(desktop.Width()),
                          unsigned(desktop.Height()), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &attributes);
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.width = desktop.Width();
        size.height = desktop.Height();
        XSetWMNormalHints(display_, window_, &size);
        Atom desktopType = InternAtom(display_, "_NET_WM_WINDOW_TYPE_DESKTOP");
        XChangeProperty(display_, window_, InternAtom(display_, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&desktopType), 1);
        // _MOTIF_WM_HINTS: flags = decorations, decorations = none.
        const Atom hints = InternAtom(display_, "_MOTIF_WM_HINTS");
        long value[5] = {2, 0, 0, 0, 0};
        XChangeProperty(display_, window_, hints, hints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(value), 5);
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~Backdrop() {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }
    Backdrop(const Backdrop&) = delete;
    Backdrop& operator=(const Backdrop&) = delete;

    Window Id() const { return window_; }
    std::optional<XEvent> TakeEvent(int type) {
        XSync(display_, False);
        XEvent event;
        if (XCheckTypedWindowEvent(display_, window_, type, &event)) return event;
        return std::nullopt;
    }

private:
    Display* display_;
    Window window_;
};

class OnDesktop : public ::testing::TestWithParam<std::string> {
protected:
    static const PictureFacts& Picture() { return PictureFacts::Get(); }

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string testName = test->name();
        // Every wait here has a limit; should an X round trip to a server that hangs block,
        // the test says so before ctest ends it (at 120 s) without a word.
        testLimit_.emplace(std::string(test->test_suite_name()) + "." + testName + " to end", 110s);
        scenario_ = ScenarioOf(testName.substr(0, testName.find('/')));
        auto known = KnownFailures().find({GetParam(), scenario_});
        if (known != KnownFailures().end() && !RunKnownFailures())
            GTEST_SKIP() << "known: " << known->second;
        try {
            WaitLimit starting(GetParam() + " to start", 90s);
            desktop_ = StartDesktop(GetParam());
        } catch (const DesktopUnavailable& unavailable) {
            GTEST_SKIP() << GetParam() << " cannot run here: " << unavailable.what();
        }
        if (NeedsPointer(scenario_) && !desktop_->pointer())
            GTEST_SKIP() << GetParam() << " offers no way to make pointer input";
        if (NeedsKeyboard(scenario_) && !desktop_->keyboard())
            GTEST_SKIP() << GetParam() << " offers no way to make keyboard input";
        if (!desktop_->PaintsBackdrop()) backdrop_ = std::make_unique<Backdrop>(*desktop_);
        ASSERT_TRUE(AwaitShown(BackdropColour, "the backdrop"));
        program_ = desktop_->Start({ProgramPath()});
        ASSERT_TRUE(Await(
            [&] {
                if (!program_->Running()) return true;
                for (Window w : FindWindowsByPid(D(), program_->Pid()))
                    if (StringProperty(D(), w, "_NET_WM_NAME") == ProgramTitle &&
                        IsWindowViewable(D(), w))
                        window_ = w;
                return window_ != None;
            },
            "the program's window to be viewable"));
        ASSERT_NE(window_, None) << "the program ended: " << Diagnostics();
        desktop_->ProgramShown();
        // Where the window is, once the desktop shows it there: a compositor may map it at one
        // place and move it to the program's a moment later.
        std::string wrong;
        ASSERT_TRUE(WaitUntil([&] { return (wrong = WrongPixels(true, false)).empty(); },
                              DefaultTimeout, "the figures on the screen"))
            << "the screen shows " << wrong << Diagnostics();
        // And where it stays: fvwm first places the window half a title bar lower, and the
        // program asks for its own place again once it hears of that.
        ASSERT_TRUE(Settled()) << Diagnostics();
    }

    void TearDown() override {
        program_.reset(); // the program, then its desktop
        backdrop_.reset();
        desktop_.reset();
        // The desktop has ended all it started: its servers, buses and their services.
        std::string left;
        for (const std::string& process : Descendants())
            left += "\n  " + process;
        EXPECT_EQ(left, "") << "still running after the desktop ended:";
    }

    static Scenario ScenarioOf(const std::string& name) {
        for (Scenario s : {Scenario::Place, Scenario::SeeThrough, Scenario::ClickThrough,
                           Scenario::Drag, Scenario::Menu, Scenario::MenuKeys, Scenario::Box,
                           Scenario::Shake, Scenario::ShakeAfterDrag, Scenario::Close})
            if (NameOf(s) == name) return s;
        throw HarnessError("no scenario " + name);
    }

    Display* D() const { return desktop_->display(); }
    std::optional<Point> Place() const { return desktop_->PlaceOf(window_); }
    Point OnScreen(Point picturePixel) const {
        auto place = Place();
        if (!place) throw HarnessError("the program's window is gone");
        return *place + picturePixel;
    }

    // Set for every scenario that needs it (SetUp skips the others).
    Pointer& RequirePointer() { return *desktop_->pointer(); }

    static bool NeedsPointer(Scenario scenario) {
        return scenario != Scenario::Place && scenario != Scenario::SeeThrough &&
               scenario != Scenario::Close;
    }
    static bool NeedsKeyboard(Scenario scenario) {
        return NeedsPointer(scenario) && scenario != Scenario::ClickThrough &&
               scenario != Scenario::Drag;
    }

    // A key typed on the desktop's keyboard, as a person types it: where the compositor takes
    // its keyboard, it decides which window hears it.
    void TapKey(KeySym key) {
        Keyboard& keyboard = *desktop_->keyboard();
        keyboard.Press(key);
        keyboard.Release(key);
        keyboard.Flush();
    }

    // The program has handled what it was sent, and the desktop what the program asked.
    bool Settled() {
        WaitLimit limit("the desktop and the program to answer (X round trips)", 30s);
        return desktop_->Sync() && PingWindow(D(), window_) && desktop_->Sync();
    }

    void Click(Point at, unsigned button) {
        Pointer& pointer = RequirePointer();
        pointer.MoveTo(at);
        pointer.Press(button);
        pointer.Release(button);
        pointer.Flush();
    }

    std::string Diagnostics() {
        std::ostringstream out;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(test->test_suite_name()) + "." + test->name();
        if (desktop_) {
            try {
                const Image screen =
                    desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
                const auto path = ArtifactPath(name);
                WritePng(screen, path);
                out << "\n  the desktop's screenshot: " << path.string();
            } catch (const HarnessError& error) {
                out << "\n  no screenshot: " << error.what();
            }
        }
        if (window_ != None)
            out << "\n  place: " << ::testing::PrintToString(Place())
                << ", frame: " << ::testing::PrintToString(desktop_->FrameOf(window_))
                << ", the X server's pointer: " << PointerPosition(D());
        if (program_) {
            out << "\n  program: " << DescribeExit(program_->WaitForExit(0ms));
            if (auto errors = program_->Stderr(); !errors.empty())
                out << "\n  its stderr:\n" << errors;
        }
        if (desktop_) {
            std::string log = desktop_->Log();
            if (log.size() > 3000) log = "..." + log.substr(log.size() - 3000);
            out << "\n  the desktop's log (end):\n" << log;
        }
        return out.str();
    }

    ::testing::AssertionResult Await(const std::function<bool()>& condition, std::string_view what,
                                     std::chrono::milliseconds timeout = DefaultTimeout) {
        if (WaitUntil(condition, timeout, what)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "gave up waiting for " << what << Diagnostics();
    }

    // The centre of the screen shows `rgb` in the desktop's own capture.
    ::testing::AssertionResult AwaitShown(std::uint32_t rgb, std::string_view what) {
        const Rect centre{desktop_->Width() / 2, desktop_->Height() / 2, 1, 1};
        return Await([&] { return desktop_->Capture(centre).pixels == std::vector{rgb}; }, what);
    }

    // How the capture around the window differs from the picture over the backdrop: every
    // figure pixel in its own colour, every other pixel of the window's rectangle and of a ring
    // 30 pixels wide around it the backdrop's. "" when it is right.
    std::string WrongPixels(bool figures, bool seeThrough) {
        auto place = Place();
        if (!place) return "the window is gone";
        constexpr int ring = 30;
        const Rect area{place->x - ring, place->y - ring, WindowWidth + 2 * ring,
                        WindowHeight + 2 * ring};
        const Image image = desktop_->Capture(area);
        // The desktop's title bar and borders are its own, not the program's.
        const Rect frame = desktop_->FrameOf(window_).value_or(Rect{place->x, place->y, 0, 0});
        if (image.width != area.width || image.height != area.height)
            return "the window is not wholly on the screen";
        std::map<std::string, int> counts;
        Point first{-1, -1};
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const Point p{x - ring, y - ring};
                const bool inside = p.x >= 0 && p.y >= 0 && p.x < WindowWidth && p.y < WindowHeight;
                const bool figure = inside && Picture().visible.At(p);
                if (figure ? !figures : !seeThrough) continue;
                if (!inside && frame.Contains(*place + p)) continue;
                const std::uint32_t expected =
                    figure ? Picture().picture.Pixel(p.x, p.y) : BackdropColour;
                const std::uint32_t seen = image.At(x, y);
                if (seen == expected) continue;
                const char* kind = figure              ? "a figure pixel off its colour"
                                   : seen == KeyColour ? "key colour"
                                   : seen == 0x000000  ? "black"
                                   : seen == 0xFFFFFF  ? "white"
                                   : inside            ? "other, inside the window"
                                                       : "other, around the window";
                if (counts.empty()) first = p;
                ++counts[kind];
            }
        if (counts.empty()) return "";
        std::ostringstream out;
        for (const auto& [kind, count] : counts)
            out << count << " " << kind << "; ";
        out << "the first at " << first << " from the window's corner";
        return out.str();
    }

    // Waits until the screen is right, then watches it stay right for half a second: a
    // compositor may show a new window a frame or two before it adds its shadow.
    ::testing::AssertionResult AwaitPixels(bool figures, bool seeThrough) {
        std::string wrong;
        if (!WaitUntil([&] { return (wrong = WrongPixels(figures, seeThrough)).empty(); }, 3s, ""))
            return ::testing::AssertionFailure() << "the screen shows " << wrong << Diagnostics();
        const auto until = std::chrono::steady_clock::now() + 500ms;
        // An absence can only be seen over time: the wait is the observation.
        WaitUntil(
            [&] {
                wrong = WrongPixels(figures, seeThrough);
                return !wrong.empty() || std::chrono::steady_clock::now() >= until;
            },
            DefaultTimeout, "");
        if (wrong.empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "right at first, then the screen shows " << wrong << Diagnostics();
    }

    std::set<Window> Popups() const {
        std::set<Window> popups;
        for (Window w : TopLevelWindows(D()))
            if (IsOverrideRedirect(D(), w) && IsWindowViewable(D(), w)) popups.insert(w);
        return popups;
    }

    // A right click at `at`, and the popup it opened (None after a failure).
    Window OpenMenu(Point at) {
        const auto before = Popups();
        Click(at, Button3);
        Window menu = None;
        EXPECT_TRUE(Await(
            [&] {
                for (Window w : Popups())
                    if (!before.contains(w)) menu = w;
                return menu != None;
            },
            "a menu to open"));
        // A person sees the menu before typing.
        if (menu != None) {
            EXPECT_TRUE(Settled());
        }
        return menu;
    }

    // Picks a menu entry by its access key.
    bool Pick(KeySym accessKey, Point at) {
        Window menu = OpenMenu(at);
        if (menu == None) return false;
        TapKey(accessKey);
        return static_cast<bool>(
            Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
    }

    // The definitions box once it is viewable; None, with a failure, when it does not come.
    Window AwaitDefinitionsBox(std::string_view what) {
        Window box = None;
        EXPECT_TRUE(Await(
            [&] {
                for (Window w : FindWindowsByName(D(), DefinitionsCaption))
                    if (IsWindowViewable(D(), w)) box = w;
                return box != None;
            },
            what));
        return box;
    }

    // The desktop shows something of `window` other than the backdrop at its centre.
    ::testing::AssertionResult AwaitDrawn(Window window, std::string_view what) {
        return Await(
            [&] {
                auto geometry = RootGeometry(D(), window);
                if (!geometry) return false;
                const Rect centre{geometry->x + geometry->width / 2,
                                  geometry->y + geometry->height / 2, 1, 1};
                auto seen = desktop_->Capture(centre).pixels;
                return seen.size() == 1 && seen[0] != BackdropColour;
            },
            what);
    }

    ::testing::AssertionResult NoXErrorsPrinted() {
        const std::string errors = program_->Stderr();
        if (errors.find("X request") == std::string::npos) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the program printed X errors:\n" << errors;
    }

    // Drags the window from a figure by `delta`.
    void DragBy(Point delta) {
        Pointer& pointer = RequirePointer();
        const Point start = *Place();
        const Point from = OnScreen(Picture().figure);
        pointer.MoveTo(from);
        // The program has the press, and the manager its move request, once all is settled;
        // but a manager that answers no frame-extents request is waited for by a ConfigureRequest,
        // which it may not pass on while it runs a move, and it may start the move from wherever
        // the pointer is when it takes the request (a motion sent before is lost to the move).
        // There the drag goes on once the move's pointer grab has left the window. (A manager's
        // button grab for the focus leaves it too, before the press reaches the program:
        // mutter's. XWayland shows no leave for a compositor's move.) fvwm carries out no cancel
        // of a move it was asked for, and the program asks it for none: there the window follows
        // the pointer by the program's own move.
        const auto wayland = WaylandDesktopNames();
        const bool xManagerMoves =
            std::find(wayland.begin(), wayland.end(), GetParam()) == wayland.end() &&
            WindowManagerSupports(D(), "_NET_WM_MOVERESIZE") &&
            !WindowManagerSupports(D(), "_NET_REQUEST_FRAME_EXTENTS") &&
            !GetParam().starts_with("Fvwm");
        XSelectInput(D(), window_, LeaveWindowMask);
        pointer.Press(Button1);
        pointer.Flush();
        if (xManagerMoves) {
            ASSERT_TRUE(Await(
                [&] {
                    XEvent leave;
                    XSync(D(), False);
                    return XCheckTypedWindowEvent(D(), window_, LeaveNotify, &leave) == True;
                },
                "the window manager to take the pointer for its move"));
        } else {
            // A compositor passes its input on to XWayland apart from what its X side answers:
            // the shell's remote desktop press may reach X only after a sync of the X side, and
            // then after the motions sent next have passed the window by. The press is in X
            // first, then in the program (the ping comes after it), then its move request with
            // the manager.
            ASSERT_TRUE(Await([&] { return (PointerButtons(D()) & Button1Mask) != 0; },
                              "the press to reach the X server"));
            ASSERT_TRUE(Settled());
        }
        XSelectInput(D(), window_, NoEventMask);
        for (int i = 1; i <= 6; ++i)
            pointer.MoveTo(from + Point{delta.x * i / 6, delta.y * i / 6});
        pointer.Release(Button1);
        pointer.Flush();
        ASSERT_TRUE(
            Await([&] { return Place() == start + delta; }, "the window to follow the drag"))
            << "expected at " << start + delta;
    }

    std::optional<WaitLimit> testLimit_; // first made, last gone
    Scenario scenario_ = Scenario::Place;
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Backdrop> backdrop_;
    std::unique_ptr<Process> program_;
    Window window_ = None;
};

// The window is on the screen, showing its figures in their own colours where it says it is.
TEST_P(OnDesktop, Place) {
    auto place = Place();
    ASSERT_TRUE(place);
    EXPECT_TRUE((Rect{0, 0, desktop_->Width(), desktop_->Height()}.Contains(*place)))
        << "at " << *place;
    EXPECT_TRUE(AwaitPixels(true, false));
}

// Where the picture is see-through the backdrop shows, exactly: no key colour, no black or white
// rectangle, no shadow inside or around the window. Checked in a frame that shows the figures
// too: a compositor that has not drawn the window yet shows the backdrop alone, shadow-free.
// The same once the window has the focus, as after any click on it: a compositor may draw an
// active window's shadow larger.
TEST_P(OnDesktop, SeeThrough) {
    EXPECT_TRUE(AwaitPixels(true, true));
    if (desktop_->pointer()) {
        Click(OnScreen(Picture().figure), Button1);
        // The pointer out of the way: a compositor's screenshot may show its cursor. Not onto
        // the screen's edge, where fvwm as packaged flips to the next page.
        desktop_->pointer()->MoveTo({desktop_->Width() - 40, desktop_->Height() - 40});
        desktop_->pointer()->Flush();
        ASSERT_TRUE(Settled());
        EXPECT_TRUE(AwaitPixels(true, true)) << "(after a click on a figure)";
    }
}

TEST_P(OnDesktop, ClickThrough) {
    if (!backdrop_) GTEST_SKIP() << "the desktop paints the background: no window lies below";
    const Point start = *Place();
    const Point key = OnScreen(Picture().key);
    Click(key, Button1);
    std::optional<XEvent> press;
    ASSERT_TRUE(Await([&] { return (press = backdrop_->TakeEvent(ButtonPress)).has_value(); },
                      "the press on the backdrop"));
    // Where the press was: sway tells a tiled XWayland window a place one pixel off where it
    // shows it, so there the press's root position may be a pixel off too.
    const Point at{press->xbutton.x_root, press->xbutton.y_root};
    EXPECT_LE(std::abs(at.x - key.x) + std::abs(at.y - key.y), 1)
        << "the press at " << at << ", the key pixel at " << key;
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Place(), start);
}

TEST_P(OnDesktop, Drag) {
    const Point start = *Place();
    const Point delta{120, 60};
    ASSERT_NO_FATAL_FAILURE(DragBy(delta));
    Pointer& pointer = RequirePointer();
    const Point from = start + Picture().figure;
    // Released: the pointer moving on leaves it there.
    pointer.MoveTo(from + delta + Point{25, 25});
    pointer.Flush();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Place(), start + delta) << Diagnostics();
}

// The menu shows, and once closed the desktop shows again what was there before it.
TEST_P(OnDesktop, Menu) {
    const Image before = desktop_->Capture({0, 0, desktop_->Width(), desktop_->Height()});
    Window menu = OpenMenu(OnScreen(Picture().fish));
    ASSERT_NE(menu, None);
    EXPECT_TRUE(AwaitDrawn(menu, "the menu to show"));
    const auto area = RootGeometry(D(), menu);
    ASSERT_TRUE(area);
    EXPECT_TRUE(NoXErrorsPrinted());
    TapKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
    const Point centre{area->x + area->width / 2, area->y + area->height / 2};
    EXPECT_TRUE(Await(
        [&] {
            return desktop_->Capture({centre.x, centre.y, 1, 1}).pixels ==
                   std::vector{before.At(centre.x, centre.y)};
        },
        "the desktop to stop drawing the closed menu"));
    EXPECT_TRUE(program_->Running());
}

// The menu's keys from the desktop's keyboard: Esc closes it and leaves the next click to open
// it again (no click eaten by a grab left behind); the arrows move between the entries, Home goes
// to the first, Enter picks the one highlighted (the definitions box, the second entry).
TEST_P(OnDesktop, MenuKeys) {
    Window menu = OpenMenu(OnScreen(Picture().fish));
    ASSERT_NE(menu, None);
    TapKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "Esc to close the menu"));
    ASSERT_TRUE(Settled());
    // Where the place is read from the screen (weston), the closed menu's last frame may
    // cover the figures for a moment.
    ASSERT_TRUE(Await([&] { return Place().has_value(); }, "the figures to show again"));
    menu = OpenMenu(OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << "the click after Esc opened no menu";
    for (KeySym key : {XK_Down, XK_Down, XK_Down, XK_Up, XK_Home, XK_Down})
        TapKey(key);
    TapKey(XK_Return);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "Enter to close the menu"));
    ASSERT_NE(AwaitDefinitionsBox("the definitions box, the second entry, to show"), None);
    EXPECT_TRUE(program_->Running());
}

TEST_P(OnDesktop, Box) {
    ASSERT_TRUE(Pick(XK_s, OnScreen(Picture().fish))) << Diagnostics();
    const Window box = AwaitDefinitionsBox("the box to show");
    ASSERT_NE(box, None);
    EXPECT_TRUE(AwaitDrawn(box, "the box to be drawn"));
    // A person looks at the box, the pointer coming onto it from outside: where focus follows
    // the pointer (twm), that is what gives it the keyboard.
    if (auto frame = RootGeometry(D(), TopLevelOf(D(), box))) {
        RequirePointer().MoveTo({frame->x + frame->width + 10, frame->y + frame->height + 10});
        RequirePointer().MoveTo({frame->x + frame->width / 2, frame->y + frame->height / 2});
        RequirePointer().Flush();
    }
    // The keys reach it: it has the focus, or the focus is the pointer's root (as twm leaves
    // it) and the pointer is on the box.
    ASSERT_TRUE(Await(
        [&] {
            const Window focus = FocusedWindow(D());
            if (focus == PointerRoot) {
                auto frame = RootGeometry(D(), TopLevelOf(D(), box));
                return frame && frame->Contains(PointerPosition(D()));
            }
            return TopLevelOf(D(), focus) == TopLevelOf(D(), box);
        },
        "the box to have the keyboard focus"));
    TapKey(XK_Return);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
    EXPECT_TRUE(program_->Running());
    EXPECT_TRUE(NoXErrorsPrinted());
}

// Ten seconds of shaking: every place seen is the rest place or the shaken one (or the corner
// between the two moves of a tick), and the rest place never walks.
TEST_P(OnDesktop, Shake) {
    const Point rest = *Place();
    ASSERT_TRUE(Pick(XK_k, OnScreen(Picture().fish))) << Diagnostics();
    const Point shaken = rest + ShakeOffset;
    std::map<std::pair<int, int>, int> seen;
    bool wrong = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    // The shake is watched for its whole length: the wait is the observation.
    WaitUntil(
        [&] {
            auto p = Place();
            if (!p) return wrong = true;
            ++seen[{p->x, p->y}];
            if (*p != rest && *p != shaken && *p != rest + Point{0, ShakeOffset.y} &&
                *p != rest + Point{ShakeOffset.x, 0})
                wrong = true;
            return std::chrono::steady_clock::now() >= until;
        },
        20s, "");
    auto description = [&] {
        std::ostringstream out;
        for (const auto& [at, count] : seen)
            out << " (" << at.first << ", " << at.second << ") " << count << "x;";
        return out.str();
    };
    EXPECT_FALSE(wrong) << "shaking around " << rest << ", the window was seen at:" << description()
                        << Diagnostics();
    EXPECT_GT((seen[{shaken.x, shaken.y}]), 0) << "it never shook:" << description();
    const Point proof = rest + Picture().shakeProof.value_or(Picture().figure);
    ASSERT_TRUE(Pick(XK_k, proof)) << Diagnostics();
    ASSERT_TRUE(Settled());
    const auto stopped = Place();
    EXPECT_TRUE(stopped == rest || stopped == shaken)
        << "stopped at " << ::testing::PrintToString(stopped) << ", rest " << rest;
    EXPECT_TRUE(StaysStill([this] { return Place(); }, DefaultTimeout));
}

// The shake switched on and off after a drag, wherever the desktop lets the window be: the
// program's idea of its place follows what the desktop did (sway puts it back in the centre),
// so a right click on a figure where the desktop shows it still opens the menu.
TEST_P(OnDesktop, ShakeAfterDrag) {
    ASSERT_NO_FATAL_FAILURE(DragBy({120, 60}));
    ASSERT_TRUE(Settled());
    const Point dragged = *Place();
    ASSERT_TRUE(Pick(XK_k, OnScreen(Picture().fish))) << Diagnostics();
    // Shaking where it was dragged to, or put elsewhere by a desktop that refuses the shake:
    // where it refuses, nothing shows that the shake runs, and the wait is the observation.
    const auto until = std::chrono::steady_clock::now() + 1s;
    WaitUntil([&] { return Place() != dragged || std::chrono::steady_clock::now() >= until; }, 5s,
              "");
    const Point seen = *Place();
    bool shaking = false;
    for (Point step : {Point{0, 0}, ShakeOffset, Point{0, ShakeOffset.y}, Point{ShakeOffset.x, 0}})
        shaking = shaking || seen == dragged + step;
    const Point rest = shaking ? dragged : seen;
    ASSERT_TRUE(Pick(XK_k, rest + Picture().shakeProof.value_or(Picture().figure)))
        << Diagnostics();
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(StaysStill([this] { return Place(); }, DefaultTimeout));
    Window menu = OpenMenu(OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    TapKey(XK_Escape);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
}

TEST_P(OnDesktop, Close) {
    desktop_->Close(window_);
    auto status = program_->WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
    EXPECT_TRUE(NoXErrorsPrinted());
}

INSTANTIATE_TEST_SUITE_P(Desktops, OnDesktop, ::testing::ValuesIn(DesktopNames()),
                         [](const auto& test) { return test.param; });

} // namespace
} // namespace e2e
