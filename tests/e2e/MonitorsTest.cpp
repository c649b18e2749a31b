// Several monitors on a real X server (Xorg with the dummy driver's outputs, laid out with
// xrandr): where the window first shows, where a menu and a box open, and what happens to them
// when the monitors change while the program runs.
#include "ProgramFixture.h"

#include "BoxPicture.h"
#include "ShakeChecks.h"

#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <deque>
#include <filesystem>
#include <thread>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

bool Within(const Rect& inner, const Rect& outer) {
    return inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

bool XorgDummyInstalled() {
    return std::filesystem::exists("/usr/lib/xorg/modules/drivers/dummy_drv.so");
}

// The second output shows modes only once they are added to it; "tiny" is smaller than the
// picture.
const std::vector<std::vector<std::string>> SecondOutputModes = {
    {"--newmode", "tiny", "1.00", "160", "168", "176", "184", "120", "121", "122", "123"},
    {"--addmode", "DUMMY1", "tiny"},
    {"--addmode", "DUMMY1", "1024x768"},
    {"--addmode", "DUMMY1", "1920x1080"},
};

std::vector<std::vector<std::string>> LayOut(std::vector<std::string> outputs) {
    auto commands = SecondOutputModes;
    commands.push_back(std::move(outputs));
    return commands;
}

// One layout of two monitors: the xrandr arguments that make it, and the monitors it gives.
struct Layout {
    std::string name;
    std::vector<std::string> outputs;
    Rect primary; // where the first show centres; the first monitor where none is the primary
    Rect other;
    Point window; // where the window first shows
};

const Layout Layouts[] = {
    {"PrimaryLeft",
     {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--output",
      "DUMMY1", "--mode", "1024x768", "--pos", "1920x0"},
     {0, 0, 1920, 1080},
     {1920, 0, 1024, 768},
     {861, 438}},
    {"PrimaryRight",
     {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--output", "DUMMY1", "--mode",
      "1024x768", "--pos", "1920x0", "--primary"},
     {1920, 0, 1024, 768},
     {0, 0, 1920, 1080},
     {2333, 282}},
    {"PrimaryRightOfASmallerOne",
     {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "1024x0", "--primary", "--output",
      "DUMMY1", "--mode", "1024x768", "--pos", "0x0"},
     {1024, 0, 1920, 1080},
     {0, 0, 1024, 768},
     {1885, 438}},
    {"PrimaryOffset",
     {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "1024x500", "--primary", "--output",
      "DUMMY1", "--mode", "1024x768", "--pos", "0x0"},
     {1024, 500, 1920, 1080},
     {0, 0, 1024, 768},
     {1885, 938}},
    {"OtherBelow",
     {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "1024x0", "--primary", "--output",
      "DUMMY1", "--mode", "1024x768", "--pos", "0x1200"},
     {1024, 0, 1920, 1080},
     {0, 1200, 1024, 768},
     {1885, 438}},
    // The server lists DUMMY0's monitor first.
    {"NonePrimary",
     {"--noprimary", "--output", "DUMMY0", "--mode", "1920x1080", "--pos", "1024x0", "--output",
      "DUMMY1", "--mode", "1024x768", "--pos", "0x0"},
     {1024, 0, 1920, 1080},
     {0, 0, 1024, 768},
     {1885, 438}},
    {"TinyPrimary",
     {"--output", "DUMMY0", "--mode", "1920x1080", "--pos", "0x0", "--output", "DUMMY1", "--mode",
      "tiny", "--pos", "1920x0", "--primary"},
     {1920, 0, 160, 120},
     {0, 0, 1920, 1080},
     {1920, 0}},
};

class Monitors : public ProgramTest {
protected:
    void StartOn(std::vector<std::vector<std::string>> xrandr, bool windowManager = false) {
        if (!XorgDummyInstalled()) GTEST_SKIP() << "needs Xorg's dummy driver";
        Start({.width = 1920,
               .height = 1080,
               .windowManager = windowManager,
               .dummyOutputs = true,
               .xrandr = std::move(xrandr)});
    }

    // How many of the picture's figure pixels the server shows on `monitor`: where the window
    // lies, in the picture's own colour.
    std::size_t ShownFigurePixels(const Rect& monitor) {
        auto place = Session().Geometry();
        if (!place) return 0;
        const Image screen = WholeScreen();
        const forms::TBitmap& picture = Picture().picture;
        std::size_t shown = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const Point at{place->x + x, place->y + y};
                if (Picture().visible.At(x, y) && monitor.Contains(at) && at.x < screen.width &&
                    at.y < screen.height && screen.At(at.x, at.y) == picture.Pixel(x, y))
                    ++shown;
            }
        return shown;
    }

    // A person sees and takes hold of the figures: at least an eighth of them on `monitor`.
    ::testing::AssertionResult FiguresReachableOn(const Rect& monitor) {
        const std::size_t needed = Picture().visible.Count() / 8;
        std::size_t shown = 0;
        auto result = Await([&] { return (shown = ShownFigurePixels(monitor)) >= needed; },
                            "the figures to be seen on " + ::testing::PrintToString(monitor));
        return result << " (" << shown << " of " << Picture().visible.Count()
                      << " figure pixels shown, at " << ::testing::PrintToString(Position()) << ")";
    }

    // Drags the window by its fish so that the fish lies at `to`.
    ::testing::AssertionResult DragFishTo(Point to) {
        const Point fish = Session().OnScreen(Picture().fish);
        const Point start = *Position();
        Session().Drag(fish, to);
        return Await([&] { return Position() == start + (to - fish); }, "the window to be dragged");
    }

    // The body of the menu a right click at `at` opens (the window dragged there first, so
    // that the fish lies under the pointer), once it shows; the menu closes again.
    std::optional<Rect> MenuBodyAt(Point at) {
        if (!DragFishTo(at)) return std::nullopt;
        MovePointer(D(), at);
        const Image before = WholeScreen();
        const Window menu = Session().OpenMenu(at);
        if (menu == None) {
            ADD_FAILURE() << "no menu opened at " << at << Diagnostics();
            return std::nullopt;
        }
        auto body = VisibleBody(before, menu);
        TapKey(D(), XK_Escape);
        EXPECT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
        return body;
    }

    // The definitions box, opened from the menu, and closed again after its place is read.
    std::optional<Rect> BoxPlace() {
        const Window box = OpenBox(XK_s, DefinitionsCaption);
        if (box == None) return std::nullopt;
        // Under a window manager, the frame: that is what must fit.
        auto place = RootGeometry(D(), TopLevelOf(D(), box));
        TapKey(D(), XK_Escape);
        EXPECT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
        return place;
    }

    // The box lies on `monitor`, centred as far as it fits. A window manager's frame may put
    // it off the centre by as much as its title bar.
    void ExpectBoxCentredOn(const Rect& monitor) {
        auto box = BoxPlace();
        ASSERT_TRUE(box);
        EXPECT_TRUE(Within(*box, monitor)) << "the box " << *box << " is not within " << monitor;
        const int slack = Session().Server().WindowManager() ? 32 : 0;
        EXPECT_NEAR(box->x, monitor.x + std::max(0, (monitor.width - box->width) / 2), slack)
            << *box;
        EXPECT_NEAR(box->y, monitor.y + std::max(0, (monitor.height - box->height) / 2), slack)
            << *box;
    }

    // A menu opened at `at` lies within `monitor` and has a corner at the pointer (or, on a
    // monitor too small for it, its top-left corner at the monitor's).
    void ExpectMenuOn(const Rect& monitor, Point at) {
        SCOPED_TRACE(::testing::Message() << "a menu at " << at << " on " << monitor);
        auto body = MenuBodyAt(at);
        ASSERT_TRUE(body) << "the menu showed nothing";
        EXPECT_TRUE(Within(*body, monitor)) << *body << Diagnostics();
        auto expectedStart = [](int pointer, int length, int start, int side) {
            int placed = pointer + length > start + side ? pointer - length : pointer;
            return std::clamp(placed, start, std::max(start, start + side - length));
        };
        EXPECT_EQ(body->x, expectedStart(at.x, body->width, monitor.x, monitor.width)) << *body;
        EXPECT_EQ(body->y, expectedStart(at.y, body->height, monitor.y, monitor.height)) << *body;
    }
};

class MonitorLayouts : public Monitors, public ::testing::WithParamInterface<Layout> {
protected:
    void SetUp() override { StartOn(LayOut(GetParam().outputs)); }
};

TEST_P(MonitorLayouts, TheWindowTheBoxAndMenusLandOnTheRightMonitor) {
    const Layout& layout = GetParam();
    EXPECT_EQ(Position(), layout.window) << Diagnostics();
    ExpectBoxCentredOn(layout.primary);

    // Near each corner of the primary; the window is dragged there by its fish.
    const Rect& p = layout.primary;
    for (Point at : {Point{p.x + p.width - 4, p.y + p.height - 4}, Point{p.x + 3, p.y + 3},
                     Point{p.x + p.width - 4, p.y + 3}, Point{p.x + 3, p.y + p.height - 4}})
        ExpectMenuOn(p, at);
    // On the other monitor, close to its edges; a box opens there too, over its owner.
    const Rect& o = layout.other;
    for (Point at : {Point{o.x + o.width - 4, o.y + o.height - 4}, Point{o.x + 3, o.y + 3}})
        ExpectMenuOn(o, at);
    ASSERT_TRUE(DragFishTo({o.x + o.width / 2, o.y + o.height / 2}));
    ExpectBoxCentredOn(o);
}

INSTANTIATE_TEST_SUITE_P(Xorg, MonitorLayouts, ::testing::ValuesIn(Layouts));

// ---------------------------------------------------------------------------------------------
// Changes while the program runs

struct Change {
    std::string name;
    std::vector<std::string> before; // xrandr arguments of the layout at start
    std::optional<Point> dragTo;     // where the fish is dragged before the change
    std::vector<std::string> change;
    Point window; // where the window is after the change, without a window manager

    Rect windowsMonitor; // the monitor it lies on then
};

const std::vector<std::string> LargeAlone = {"--output", "DUMMY0", "--mode",   "1920x1080",
                                             "--pos",    "0x0",    "--primary"};
const std::vector<std::string> SmallPrimaryRight = {
    "--output", "DUMMY0", "--mode",   "1920x1080", "--pos",  "0x0",      "--output",
    "DUMMY1",   "--mode", "1024x768", "--pos",     "1920x0", "--primary"};

const Change Changes[] = {
    // The fish dragged to 1500, 800: the window lies wholly outside the shrunk screen.
    {"Shrink",
     LargeAlone,
     Point{1500, 800},
     {"--output", "DUMMY0", "--mode", "1024x768"},
     {1024 - 198, 768 - 203},
     {0, 0, 1024, 768}},
    {"Grow",
     {"--output", "DUMMY0", "--mode", "1024x768"},
     std::nullopt,
     {"--output", "DUMMY0", "--mode", "1920x1080"},
     {413, 282},
     {0, 0, 1920, 1080}},
    // The window on the primary at 2333, 282; the primary moves below the other monitor.
    {"MoveThePrimary",
     SmallPrimaryRight,
     std::nullopt,
     {"--output", "DUMMY1", "--pos", "0x1080"},
     {413, 1080 + 282},
     {0, 1080, 1024, 768}},
    {"RemoveTheWindowsMonitor",
     SmallPrimaryRight,
     std::nullopt,
     {"--output", "DUMMY1", "--off"},
     {413, 282},
     {0, 0, 1920, 1080}},
};

class MonitorChanges : public Monitors,
                       public ::testing::WithParamInterface<std::tuple<Change, bool>> {
protected:
    void SetUp() override {
        StartOn(LayOut(std::get<0>(GetParam()).before), std::get<1>(GetParam()));
    }
};

TEST_P(MonitorChanges, TheWindowComesBackAndMenusAndBoxesFollow) {
    const Change& change = std::get<0>(GetParam());
    if (change.dragTo) {
        ASSERT_TRUE(DragFishTo(*change.dragTo));
    }
    Session().Server().Xrandr(change.change);
    const Rect& m = change.windowsMonitor;
    if (Session().Server().WindowManager()) {
        // The manager brings its windows back, each manager its own way, and the program where
        // the manager's way shows too little of the figures.
        EXPECT_TRUE(FiguresReachableOn(m));
        // Maybe only a part of them: moved wholly onto the monitor, as a person would.
        const Point onto{m.x + 100, m.y + 100};
        MoveWindow(D(), Session().MainWindow(), onto);
        ASSERT_TRUE(Await([&] { return Position() == onto; },
                          "the window to move onto " + ::testing::PrintToString(m)));
    } else {
        EXPECT_TRUE(Await([&] { return Position() == change.window; },
                          "the window at its place after the change"))
            << "it is at " << ::testing::PrintToString(Position());
        EXPECT_EQ(ShownFigurePixels(m), Picture().visible.Count());
    }
    ASSERT_TRUE(Settled());

    ExpectBoxCentredOn(m);
    for (Point at : {Point{m.x + m.width - 4, m.y + m.height - 4}, Point{m.x + 3, m.y + 3}})
        ExpectMenuOn(m, at);
}

std::string ChangeName(const ::testing::TestParamInfo<std::tuple<Change, bool>>& test) {
    return std::get<0>(test.param).name;
}
INSTANTIATE_TEST_SUITE_P(Xorg, MonitorChanges,
                         ::testing::Combine(::testing::ValuesIn(Changes), ::testing::Values(false)),
                         ChangeName);
// Where two monitors stay, the manager may bring the window back onto either: that change is
// not here.
INSTANTIATE_TEST_SUITE_P(XorgOpenbox, MonitorChanges,
                         ::testing::Combine(::testing::Values(Changes[0], Changes[1], Changes[3]),
                                            ::testing::Values(true)),
                         ChangeName);

// A window manager that is slow to answer, the least of one: it takes the root's children's
// requests and passes each on as it came, but holds the moves of any window other than `window`
// until `window` has asked for `windowMoves` moves after it. A program's round trip through the
// manager then spans that many of its own moves.
class SlowToAnswer {
public:
    SlowToAnswer(const std::string& displayName, Window window, int windowMoves)
        : display_(XOpenDisplay(displayName.c_str())), window_(window), windowMoves_(windowMoves),
          wake_(eventfd(0, EFD_CLOEXEC)) {
        if (!display_) throw HarnessError("the slow window manager cannot connect");
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
        XSync(display_, False);
        server_ = std::thread([this] { Serve(); });
    }
    ~SlowToAnswer() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
        server_.join();
        XCloseDisplay(display_);
    }
    SlowToAnswer(const SlowToAnswer&) = delete;
    SlowToAnswer& operator=(const SlowToAnswer&) = delete;

    // How many requests it held, each until `windowMoves` of the window's had gone by.
    int Held() const { return held_; }

private:
    struct Waiting {
        XConfigureRequestEvent request;
        int movesToGo;
    };

    void Pass(const XConfigureRequestEvent& request) {
        XWindowChanges changes{};
        changes.x = request.x;
        changes.y = request.y;
        changes.width = request.width;
        changes.height = request.height;
        changes.border_width = request.border_width;
        changes.sibling = request.above;
        changes.stack_mode = request.detail;
        XConfigureWindow(display_, request.window, unsigned(request.value_mask), &changes);
    }

    void Handle(const XEvent& event) {
        switch (event.type) {
        case MapRequest:
            XMapWindow(display_, event.xmaprequest.window);
            break;
        case CirculateRequest:
            XCirculateSubwindows(display_, event.xcirculaterequest.parent,
                                 event.xcirculaterequest.place == PlaceOnTop ? RaiseLowest
                                                                             : LowerHighest);
            break;
        case ConfigureRequest: {
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            if (request.window != window_) {
                waiting_.push_back({request, windowMoves_});
                break;
            }
            Pass(request);
            for (Waiting& waiting : waiting_)
                --waiting.movesToGo;
            while (!waiting_.empty() && waiting_.front().movesToGo <= 0) {
                Pass(waiting_.front().request);
                waiting_.pop_front();
                ++held_;
            }
            break;
        }
        default:
            break;
        }
    }

    void Serve() {
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                Handle(event);
            }
            XFlush(display_);
            std::array<pollfd, 2> fds{
                {{ConnectionNumber(display_), POLLIN, 0}, {wake_.Get(), POLLIN, 0}}};
            if (poll(fds.data(), fds.size(), -1) > 0 && fds[1].revents) return;
        }
    }

    Display* display_;
    Window window_;
    int windowMoves_;
    UniqueFd wake_;
    std::deque<Waiting> waiting_; // on the server's thread only
    std::atomic<int> held_ = 0;
    std::thread server_;
};

class MonitorChange : public Monitors {
protected:
    // Its monitor goes while it shakes: it shakes on around its place on the primary, the
    // place on the removed monitor, 2333, 282, carried over to the remaining one. `slow`: the
    // change waits, in the program, through a round trip with a manager that answers only after
    // one tick of the shake (its two moves) went by.
    void ExpectItShakesOnAroundItsNewPlace(bool slow) {
        StartOn(LayOut(SmallPrimaryRight));
        const Point rest = *Position();
        ASSERT_TRUE(Session().PickFromMenu(XK_k)) << Diagnostics();
        ASSERT_TRUE(ShakesAround([this] { return Position(); }, rest, DefaultTimeout,
                                 [this] { return Diagnostics(); }));
        std::optional<SlowToAnswer> manager;
        if (slow) manager.emplace(Session().Server().DisplayName(), Session().MainWindow(), 2);
        Session().Server().Xrandr({"--output", "DUMMY1", "--off"});
        ASSERT_TRUE(Await([this] { return Position() && Position()->x < 1920; },
                          "the window to come back onto the remaining monitor"));
        EXPECT_TRUE(ShakesAround([this] { return Position(); }, {413, 282}, DefaultTimeout,
                                 [this] { return Diagnostics(); }));
        if (manager) {
            EXPECT_GT(manager->Held(), 0) << "no round trip came through the manager";
        }
    }
};

// Partly on the monitor that goes, partly on one that stays: it stays where it is.
TEST_F(MonitorChange, AWindowStillPartlyShownStays) {
    StartOn(LayOut(SmallPrimaryRight));
    const Point fish = Session().OnScreen(Picture().fish);
    // The window straddles the two monitors' edge, most of it on the one that goes.
    const Point place{1920 - 40, 300};
    ASSERT_TRUE(DragFishTo(place + (fish - *Position())));
    Session().Server().Xrandr({"--output", "DUMMY1", "--off"});
    ASSERT_TRUE(Settled());
    EXPECT_TRUE(StaysStill([this] { return Position(); }, DefaultTimeout)) << Diagnostics();
    EXPECT_EQ(Position(), place);
}

TEST_F(MonitorChange, AShakingWindowShakesOnAroundItsNewPlace) {
    ExpectItShakesOnAroundItsNewPlace(false);
}

// Between the change and its end the shake moves the window once more: the program's own move,
// which the place it brings back must not undo.
TEST_F(MonitorChange, AShakingWindowShakesOnAroundItsNewPlaceThoughTheChangeWaitedATick) {
    ExpectItShakesOnAroundItsNewPlace(true);
}

// A box open on the monitor that goes, with a window manager and without: it comes onto the
// remaining one, shows there and takes a click on its button; the figures answer once it closed.
class BoxOnAMonitorThatGoes : public Monitors, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { StartOn(LayOut(SmallPrimaryRight), GetParam()); }
};

TEST_P(BoxOnAMonitorThatGoes, ComesBackAndTakesAClick) {
    const Window box = OpenBox(XK_s, DefinitionsCaption);
    ASSERT_NE(box, None);
    const Rect remaining{0, 0, 1920, 1080};
    Session().Server().Xrandr({"--output", "DUMMY1", "--off"});
    std::optional<Rect> place;
    ASSERT_TRUE(Await(
        [&] {
            place = RootGeometry(D(), TopLevelOf(D(), box));
            return place && Within(*place, remaining);
        },
        "the box to come onto the remaining monitor"))
        << "it is at " << ::testing::PrintToString(place);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(IsWindowViewable(D(), box));
    // Shown: the server draws the box there, not the desktop's background.
    const Rect inner = *RootGeometry(D(), box);
    const Image shown = ScreenImage(D(), inner);
    const auto background =
        std::count(shown.pixels.begin(), shown.pixels.end(), Session().Background());
    EXPECT_LT(background, std::ssize(shown.pixels) / 10) << Diagnostics();

    // The OK button sits in the box's bottom-right corner, 12 px in, 88 x 28 px large.
    Click(D(), {inner.x + inner.width - 12 - 44, inner.y + inner.height - 12 - 14});
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
    ASSERT_TRUE(Settled());
    const Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    EXPECT_NE(menu, None) << "the figures do not answer after the box" << Diagnostics();
    TapKey(D(), XK_Escape);
}

INSTANTIATE_TEST_SUITE_P(Xorg, BoxOnAMonitorThatGoes, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

// An open menu whose monitor goes closes; the figures then answer on the remaining monitor.
TEST_F(MonitorChange, AMenuOnAMonitorThatGoesCloses) {
    StartOn(LayOut(SmallPrimaryRight));
    const Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    Session().Server().Xrandr({"--output", "DUMMY1", "--off"});
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), menu); }, "the menu to close"));
    ASSERT_TRUE(Await([&] { return !PointerIsGrabbed(D()); }, "the menu to let the pointer go"));
    ASSERT_TRUE(FiguresReachableOn({0, 0, 1920, 1080}));
    ASSERT_TRUE(Settled());
    const Window again = Session().OpenMenu(Session().OnScreen(Picture().fish));
    EXPECT_NE(again, None) << "no menu after the first closed" << Diagnostics();
    TapKey(D(), XK_Escape);
}

// A window manager that was killed leaves the root's _NET_SUPPORTING_WM_CHECK naming a window
// that is gone: the program takes that for no manager, and says nothing of it.
TEST_F(MonitorChange, AfterTheWindowManagerDiedChangesAreFollowedQuietly) {
    StartOn(LayOut(SmallPrimaryRight), true);
    Session().Server().KillWindowManager();
    Session().Server().Xrandr({"--output", "DUMMY1", "--off"});
    EXPECT_TRUE(FiguresReachableOn({0, 0, 1920, 1080}));
    ASSERT_TRUE(Settled());
    ExpectBoxCentredOn({0, 0, 1920, 1080});
    Session().Server().Xrandr(
        {"--output", "DUMMY1", "--mode", "1024x768", "--pos", "1920x0", "--primary"});
    ASSERT_TRUE(Settled());
    ExpectBoxCentredOn({0, 0, 1920, 1080}); // the window's monitor
    EXPECT_EQ(Session().Program().Stderr(), "");
}

// A box on a monitor of 160 x 120 shrinks and wraps its text to fit; no line of it reaches
// into the footer, and the OK button keeps its label.
TEST_F(Monitors, OnATinyMonitorTheBoxKeepsItsTextApartFromItsButton) {
    const Layout& tiny = Layouts[std::size(Layouts) - 1];
    ASSERT_EQ(tiny.name, "TinyPrimary");
    StartOn(LayOut(tiny.outputs));
    if (IsSkipped()) return;
    const Window box = OpenBox(XK_s, DefinitionsCaption);
    ASSERT_NE(box, None);
    ASSERT_TRUE(Settled());
    const auto place = RootGeometry(D(), box);
    ASSERT_TRUE(place);
    EXPECT_TRUE(Within(*place, tiny.primary)) << *place << Diagnostics();
    const BoxPicture seen = ReadBox(ScreenImage(D(), *place));
    ASSERT_TRUE(seen.footerTop) << Diagnostics();
    ASSERT_TRUE(seen.button) << "no OK button" << Diagnostics();
    EXPECT_GT(seen.labelPixels, 5) << "no label on the button" << Diagnostics();
    EXPECT_EQ(seen.inkInFooter, 0) << "text over the footer" << Diagnostics();
    EXPECT_GE(seen.textBands.size(), 2u) << "no text" << Diagnostics();
    for (const Rect& band : seen.textBands)
        EXPECT_LE(band.x + band.width, place->width) << "a line runs out of the box";
}

// ---------------------------------------------------------------------------------------------
// A dense screen

// At Xft.dpi 192 the definitions box would be taller than an 800 x 480 screen: it shrinks to
// fit it, its button still in its corner, and menus stay on it too.
TEST_F(Monitors, OnASmallDenseScreenTheBoxAndTheMenuFit) {
    Start({.width = 800, .height = 480, .resources = "Xft.dpi: 192\n"});
    const Rect screen{0, 0, 800, 480};
    ExpectBoxCentredOn(screen);
    ExpectMenuOn(screen, {800 - 4, 480 - 4});
}

} // namespace
} // namespace e2e
