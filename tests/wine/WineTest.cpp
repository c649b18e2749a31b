// The Windows executable as a user of Wine sees it on an X desktop: its place and taskbar entry,
// its see-through picture, the menu's entries and the close command.
// GoogleTest first: Xlib's macros (None, Bool, Status) would break its headers.
#include <gtest/gtest.h>

#include "Executable.h"
#include "Glyphs.h"
#include "MainTexts.h"
#include "Program.h"
#include "ShakeChecks.h"
#include "WineSession.h"

#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

namespace wine {
namespace {

using e2e::Point;
using e2e::Rect;

constexpr std::uint32_t Background = 0x2F4F6F;
// Centred on 1024 x 768: ((1024 - 198) / 2, (768 - 203) / 2).
constexpr Rect CentredPlace{413, 282, e2e::WindowWidth, e2e::WindowHeight};
using e2e::ShakeOffset;

class WineTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string missing = MissingExecutable(); !missing.empty()) GTEST_SKIP() << missing;
        if (std::string missing = MissingWine(); !missing.empty()) GTEST_SKIP() << missing;
    }
    void TearDown() override {
        program_.reset(); // the program and Wine go before their server
        dpi_.reset();
        server_.reset();
    }

    void Start(bool windowManager = true, std::vector<std::string> launcher = {},
               bool expectForm = true) {
        StartServer(windowManager);
        StartProgram(std::move(launcher), expectForm);
    }
    void StartServer(bool windowManager) {
        server_ =
            std::make_unique<e2e::XServer>(e2e::XServerOptions{.windowManager = windowManager});
        e2e::SetRootBackground(D(), Background);
    }
    void StartProgram(std::vector<std::string> launcher = {}, bool expectForm = true) {
        program_ = std::make_unique<WineProgram>(*server_, std::move(launcher), expectForm);
    }
    // The program on a screen of `dpi`, under a window manager.
    void StartAtDpi(int dpi) {
        dpi_ = std::make_unique<PrefixDpi>(dpi);
        Start();
    }

    Display* D() const { return server_->display(); }
    WineProgram& Program() { return *program_; }
    static const e2e::PictureFacts& Picture() { return e2e::PictureFacts::Get(); }

    std::optional<Point> Position() {
        auto geometry = program_->Geometry();
        return geometry ? std::optional<Point>(geometry->TopLeft()) : std::nullopt;
    }

    std::string Diagnostics() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return program_->Diagnostics(std::string("Wine.") + test->name());
    }

    ::testing::AssertionResult Await(const std::function<bool()>& condition, std::string_view what,
                                     std::chrono::milliseconds timeout = WineTimeout) {
        if (e2e::WaitUntil(condition, timeout, what)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "gave up waiting for " << what << Diagnostics();
    }

    // The third entry's box, shown and with the keyboard focus.
    void OpenApology(Window& box) {
        ASSERT_TRUE(Program().PickFromMenu(XK_w)) << Diagnostics();
        ASSERT_TRUE(
            Await([&] { return (box = Program().FindViewable(e2e::ApologyCaption)) != None; },
                  "the box captioned with the apology's caption"));
        ASSERT_TRUE(Await(
            [&] {
                return e2e::TopLevelOf(D(), e2e::FocusedWindow(D())) == e2e::TopLevelOf(D(), box);
            },
            "the box to have the keyboard focus"));
    }

    std::unique_ptr<e2e::XServer> server_;
    std::unique_ptr<PrefixDpi> dpi_;
    std::unique_ptr<WineProgram> program_;
};

bool HasState(Display* display, Window window, std::string_view state) {
    auto states = e2e::AtomListProperty(display, window, "_NET_WM_STATE");
    return std::find(states.begin(), states.end(), state) != states.end();
}

std::vector<unsigned long> ClientList(Display* display) {
    return e2e::CardinalProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST");
}

bool Listed(Display* display, Window window) {
    auto clients = ClientList(display);
    return std::find(clients.begin(), clients.end(), window) != clients.end();
}

// The program's entry in the window manager's lists (taskbar, switcher) is its application
// window, titled and with the icon. The form is managed, as an owned window that skips the
// taskbar, so that the window manager stacks it among the others; it is named with the title as
// the Linux build's window is, not with the form's caption "Form1", which Windows shows nowhere.
TEST_F(WineTest, ShowsCentredWithTheTaskbarEntryOnTheApplicationWindow) {
    Start();
    Window form = Program().Form();
    EXPECT_EQ(Program().Geometry(), CentredPlace);
    EXPECT_EQ(e2e::RootGeometry(D(), e2e::TopLevelOf(D(), form)), CentredPlace)
        << "the window manager decorated the form";

    Window application = None;
    ASSERT_TRUE(Await([&] { return (application = Program().ApplicationWindow()) != None; },
                      "a window titled with the program's title"));
    ASSERT_TRUE(Await([&] { return Listed(D(), application); },
                      "the window manager to list the application window"));
    EXPECT_FALSE(HasState(D(), application, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(e2e::WindowTypes(D(), application),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    // The icon: at least one picture, its width and height first.
    const auto icon = e2e::CardinalProperty(D(), application, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u) << "no _NET_WM_ICON";
    EXPECT_GT(icon[0] * icon[1], 0u);
    EXPECT_GE(icon.size() - 2, icon[0] * icon[1]);

    EXPECT_FALSE(e2e::IsOverrideRedirect(D(), form)) << "the window manager cannot stack the form";
    EXPECT_TRUE(HasState(D(), form, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(e2e::TransientFor(D(), form), application) << "the form is not owned by it";
    // WM_NAME is the title as far as Wine's locale writes it (the tests' prefix runs in C).
    EXPECT_NE(e2e::TextPropertyInUtf8Locale(D(), form, "WM_NAME"), "Form1");
    EXPECT_EQ(e2e::StringProperty(D(), form, "_NET_WM_NAME"), std::string(e2e::ProgramTitle));
}

// Started while another program's window is active, it comes to the front with the focus, as a
// program started on Windows does: the form has it, or the application window that hands it on.
TEST_F(WineTest, StartsInFrontOfTheActiveWindowWithTheFocus) {
    StartServer(true);
    // Managed, where the form will show, and active.
    e2e::PlainWindow other(D(), {300, 200, 400, 400}, 0x808080, 0, false);
    ASSERT_TRUE(Await(
        [&] {
            e2e::RequestActivation(D(), other.Id());
            return e2e::TopLevelOf(D(), e2e::FocusedWindow(D())) ==
                   e2e::TopLevelOf(D(), other.Id());
        },
        "the other window to be active"));
    StartProgram();
    Window application = None;
    ASSERT_TRUE(Await([&] { return (application = Program().ApplicationWindow()) != None; },
                      "the application window"));
    EXPECT_TRUE(Await(
        [&] {
            const Window focused = e2e::TopLevelOf(D(), e2e::FocusedWindow(D()));
            return focused == e2e::TopLevelOf(D(), application) ||
                   focused == e2e::TopLevelOf(D(), Program().Form());
        },
        "the program to have the focus"));
    const auto stack = e2e::TopLevelWindows(D()); // bottom to top
    const auto form = std::find(stack.begin(), stack.end(), e2e::TopLevelOf(D(), Program().Form()));
    const auto under = std::find(stack.begin(), stack.end(), e2e::TopLevelOf(D(), other.Id()));
    ASSERT_NE(form, stack.end());
    ASSERT_NE(under, stack.end());
    EXPECT_GT(form, under) << "the form opened behind the active window" << Diagnostics();
    // And the screen says so: the fish is drawn over the other window.
    const Point fish = Program().OnScreen(Picture().fish);
    EXPECT_EQ(e2e::ScreenPixel(D(), fish.x, fish.y),
              Picture().picture.Pixel(Picture().fish.x, Picture().fish.y));
}

// Wine makes the colour key an X shape: the window is exactly the picture's figures, and where
// it is not, the desktop shows.
TEST_F(WineTest, ShowsThePictureWithTheKeyColourSeeThrough) {
    Start();
    const Window form = Program().Form();
    const Rect place = *Program().Geometry();
    std::string difference;
    EXPECT_TRUE(Await(
        [&] {
            difference = e2e::DescribeDifference(Picture().visible,
                                                 e2e::ShapeMask(D(), form, ShapeBounding));
            return difference.empty();
        },
        "the window's shape to be the picture's figures"))
        << difference;

    const auto& picture = Picture().picture;
    std::size_t wrong = 0;
    std::ostringstream first;
    auto shownRight = [&] {
        e2e::Image screen = e2e::ScreenImage(D(), place);
        wrong = 0;
        first.str("");
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                std::uint32_t expected =
                    Picture().visible.At(x, y) ? picture.Pixel(x, y) : Background;
                if (screen.At(x, y) != expected && ++wrong <= 5)
                    first << std::hex << " (" << std::dec << x << ", " << y << "): expected 0x"
                          << std::hex << expected << ", shown 0x" << screen.At(x, y) << std::dec;
            }
        return wrong == 0;
    };
    EXPECT_TRUE(Await(shownRight, "the screen to show the picture over the desktop"))
        << wrong << " pixels shown wrong, first:" << first.str();
}

// Started minimized (a shortcut's "Run: Minimized"), the program is only its taskbar entry until
// that is restored; then the form shows where it would have.
TEST_F(WineTest, StartedMinimizedTheFormShowsOnceTheTaskbarEntryIsRestored) {
    Start(true, {"start", "/min", "/wait"}, false);
    Window application = None;
    ASSERT_TRUE(Await(
        [&] {
            application = Program().ApplicationWindow(false);
            return application != None && HasState(D(), application, "_NET_WM_STATE_HIDDEN");
        },
        "the application window, minimized"));
    // The form would have been mapped with the application window, and the window manager has
    // seen everything sent before this.
    ASSERT_TRUE(e2e::SyncWithWindowManager(D(), WineTimeout));
    EXPECT_EQ(Program().Form(), None) << "the form showed" << Diagnostics();

    e2e::RequestActivation(D(), application);
    ASSERT_TRUE(Await([&] { return Program().Form() != None; }, "the form to show"));
    EXPECT_EQ(Program().Geometry(), CentredPlace);
}

TEST_F(WineTest, TheThirdEntryShowsTheApologyAndReturnClosesIt) {
    Start();
    Window box = None;
    ASSERT_NO_FATAL_FAILURE(OpenApology(box));
    e2e::TapKey(D(), XK_Return);
    ASSERT_TRUE(Await([&] { return !e2e::IsWindowViewable(D(), box); }, "the box to close"));
    EXPECT_TRUE(Program().Process().Running());
}

// The form waits for its box: a right click on it while the box is open opens no menu, and the
// box still takes its Return.
TEST_F(WineTest, WhileABoxIsOpenTheFormTakesNoClicks) {
    Start();
    Window box = None;
    ASSERT_NO_FATAL_FAILURE(OpenApology(box));
    const std::set<Window> before = Program().Popups();
    e2e::Click(D(), Program().OnScreen(Picture().fish), Button3);
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    e2e::TapKey(D(), XK_Return); // after the click in the program's queue
    ASSERT_TRUE(Await([&] { return !e2e::IsWindowViewable(D(), box); }, "the box to close"));
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    EXPECT_EQ(Program().Popups(), before) << "a menu opened" << Diagnostics();
}

// The user raises another window over the figures (a press on it, where the window manager
// raises what it is given): it covers them, as on Windows.
TEST_F(WineTest, AnotherWindowTheUserRaisesCoversTheFigures) {
    StartServer(true);
    constexpr std::uint32_t Grey = 0x808080;
    e2e::PlainWindow other(D(), {300, 200, 400, 400}, Grey, 0, false); // managed, over the form
    ASSERT_TRUE(Await([&] { return e2e::IsWindowViewable(D(), other.Id()); }, "the other window"));
    StartProgram();
    const Point fish = Program().OnScreen(Picture().fish);
    const std::uint32_t fishColour = Picture().picture.Pixel(Picture().fish.x, Picture().fish.y);
    ASSERT_TRUE(Await([&] { return e2e::ScreenPixel(D(), fish.x, fish.y) == fishColour; },
                      "the fish in front at the start"));
    e2e::Click(D(), {320, 260}, Button1); // inside the other window, away from the figures
    EXPECT_TRUE(Await([&] { return e2e::ScreenPixel(D(), fish.x, fish.y) == Grey; },
                      "the other window to cover the fish"));
}

// After another X client had the focus, a right click on the fish opens the menu with the
// keyboard: its keys work the menu and none reaches the other window.
enum class MenuEffect { Closes, StartsTheShake, OpensTheDefinitions };

struct MenuKeysCase {
    std::string name;
    std::vector<KeySym> keys;
    MenuEffect effect;
};

void PrintTo(const MenuKeysCase& c, std::ostream* out) {
    *out << c.name;
}

class WineMenuKeys : public WineTest, public ::testing::WithParamInterface<MenuKeysCase> {};

TEST_P(WineMenuKeys, ReachTheMenuAfterAnotherClientHadTheFocus) {
    Start();
    const Point rest = *Position();
    e2e::PlainWindow other(D(), {20, 20, 200, 150}, 0x808080, KeyPressMask, false);
    ASSERT_TRUE(Await([&] { return e2e::IsWindowViewable(D(), other.Id()); }, "the other window"));
    e2e::Click(D(), {60, 60}, Button1);
    ASSERT_TRUE(Await(
        [&] {
            return e2e::TopLevelOf(D(), e2e::FocusedWindow(D())) ==
                   e2e::TopLevelOf(D(), other.Id());
        },
        "the other window to have the focus"));

    const Window menu = Program().OpenMenu(Program().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << "no menu" << Diagnostics();
    for (KeySym key : GetParam().keys)
        e2e::TapKey(D(), key);
    EXPECT_TRUE(Await([&] { return !e2e::IsWindowViewable(D(), menu); }, "the menu to close"));
    switch (GetParam().effect) {
    case MenuEffect::Closes:
        ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
        EXPECT_EQ(Position(), rest) << "something was picked";
        break;
    case MenuEffect::StartsTheShake:
        EXPECT_TRUE(e2e::ShakesAround([this] { return Position(); }, rest, WineTimeout,
                                      [this] { return Diagnostics(); }));
        break;
    case MenuEffect::OpensTheDefinitions: {
        Window box = None;
        ASSERT_TRUE(
            Await([&] { return (box = Program().FindViewable(e2e::DefinitionsCaption)) != None; },
                  "the definitions box"));
        e2e::TapKey(D(), XK_Return);
        EXPECT_TRUE(Await([&] { return !e2e::IsWindowViewable(D(), box); }, "the box to close"));
        break;
    }
    }
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    XSync(D(), False);
    EXPECT_FALSE(other.TakeEvent(KeyPress)) << "a key went to the other window";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WineMenuKeys,
    ::testing::Values(MenuKeysCase{"Escape", {XK_Escape}, MenuEffect::Closes},
                      MenuKeysCase{"AccessKey", {XK_k}, MenuEffect::StartsTheShake},
                      // Down to the first, second and third entries, Up to the second.
                      MenuKeysCase{"ArrowsAndReturn",
                                   {XK_Down, XK_Down, XK_Down, XK_Up, XK_Return},
                                   MenuEffect::OpensTheDefinitions}),
    [](const auto& test) { return test.param.name; });

TEST_F(WineTest, TheLastEntryEndsTheProgramWithZero) {
    Start();
    ASSERT_TRUE(Program().PickFromMenu(XK_o)) << Diagnostics();
    auto status = Program().Process().WaitForExit(WineTimeout);
    EXPECT_EQ(status, 0) << e2e::DescribeExit(status) << Diagnostics();
}

// A left drag on a figure moves the form by the pointer's path: the system's move on a bare
// server, the window manager's under one.
class WineDrag : public WineTest, public ::testing::WithParamInterface<bool> {
protected:
    static constexpr long MoveResizeMove = 8; // _NET_WM_MOVERESIZE_MOVE
};

TEST_P(WineDrag, MovesTheFormByThePointersPath) {
    Start(GetParam());
    const Point rest = *Position();
    const Point from = Program().OnScreen(Picture().fish);
    const Point delta{-120, 70};
    e2e::MovePointer(D(), from);
    if (GetParam()) {
        // Under a window manager the move is the manager's, from the request the program sends
        // when it handles the press: that comes after Wine has answered a ping (Wine answers in
        // its reading of X events, before the press is handled), and a pointer moved or a button
        // released before the manager reads the request is lost to the move, or leaves the
        // manager moving until the next click.
        e2e::RootRequests requests(D());
        e2e::PressButton(D(), Button1);
        ASSERT_TRUE(requests.Await("_NET_WM_MOVERESIZE", MoveResizeMove, WineTimeout,
                                   "the program to ask the window manager for the move"))
            << Diagnostics();
    } else {
        e2e::PressButton(D(), Button1);
    }
    // The press has reached the program, and its move request the window manager, which has
    // taken the pointer (the system's move on a bare server holds it from the press on).
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    ASSERT_TRUE(Await([&] { return e2e::PointerIsGrabbed(D()); }, "the move to begin"));
    for (int step = 1; step <= 4; ++step)
        e2e::MovePointer(D(), from.x + delta.x * step / 4, from.y + delta.y * step / 4);
    e2e::ReleaseButton(D(), Button1);
    EXPECT_TRUE(Await([&] { return Position() == rest + delta; }, "the form to follow the drag"))
        << "at " << ::testing::PrintToString(Position());
    EXPECT_TRUE(Await([&] { return !e2e::PointerIsGrabbed(D()); }, "the move to end"));
}

// A click on a figure, released before the program has handled the press, moves nothing then or
// after: no move is left holding the pointer (under openbox, a move asked for after the release
// would follow the pointer until the next click).
TEST_P(WineDrag, AClickWithoutMovingLeavesNoMoveBehind) {
    Start(GetParam());
    const Point rest = *Position();
    e2e::Click(D(), Program().OnScreen(Picture().fish), Button1); // press and release at once
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    EXPECT_FALSE(e2e::PointerIsGrabbed(D())) << "a move holds the pointer" << Diagnostics();
    e2e::MovePointer(D(), Program().OnScreen(Picture().fish) + Point{80, 40});
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    EXPECT_EQ(Position(), rest) << "the form followed the pointer" << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Desktops, WineDrag, ::testing::Values(false, true), [](const auto& test) {
    return test.param ? "Openbox" : "NoWindowManager";
});

// ---------------------------------------------------------------------------------------------
// The texts of the menu and the boxes, drawn as glyphs in a prefix whose locale is not Japanese
// (WinePrefix): no character is an empty box

struct TextsCase {
    std::string name;
    KeySym entry;                        // the menu entry that opens the box; 0: the menu itself
    std::string_view caption;            // the box's
    std::vector<std::string_view> texts; // what it draws
};

// The characters a text draws: its code points, less spaces, line breaks and access-key marks.
std::size_t DrawnCharacters(std::string_view text) {
    return std::size_t(std::count_if(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte & 0xC0) != 0x80 && byte != ' ' && byte != '\r' && byte != '\n' && byte != '&';
    }));
}

// Fewer pixels of ink than this per character is text not drawn at all.
constexpr std::size_t MinInkPerCharacter = 8;

void PrintTo(const TextsCase& c, std::ostream* out) {
    *out << c.name;
}

class WineTexts : public WineTest, public ::testing::WithParamInterface<TextsCase> {
protected:
    // The window the case opens: the menu itself, or the box its entry opens.
    Window Open() {
        Window window = None;
        if (GetParam().entry == 0) {
            window = Program().OpenMenu(Program().OnScreen(Picture().fish));
            EXPECT_NE(window, None) << "no menu" << Diagnostics();
        } else {
            EXPECT_TRUE(Program().PickFromMenu(GetParam().entry)) << Diagnostics();
            EXPECT_TRUE(
                Await([&] { return (window = Program().FindViewable(GetParam().caption)) != None; },
                      "the box"));
        }
        return window;
    }

    // The pixels in `area` where the screen shows the form's figures (scale 1).
    std::size_t FiguresShownIn(const Rect& area) {
        const Rect form = *Program().Geometry();
        const e2e::Image screen = e2e::ScreenImage(D(), area);
        std::size_t shown = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const Point p{area.x + x - form.x, area.y + y - form.y};
                if (p.x < 0 || p.y < 0 || p.x >= form.width || p.y >= form.height) continue;
                if (Picture().visible.At(p.x, p.y) &&
                    screen.At(x, y) == Picture().picture.Pixel(p.x, p.y))
                    ++shown;
            }
        return shown;
    }

    // What `window` shows once its drawing has settled: the same twice running, with at least
    // `minimumInk` pixels of ink. Wine draws a box's parts one after the other, and on a loaded
    // machine a part can come later than the next look: two looks alike say nothing alone.
    std::optional<e2e::Image> Settled(Window window, std::size_t minimumInk = 1) {
        e2e::Image last;
        std::size_t ink = 0;
        bool settled = e2e::WaitUntil(
            [&] {
                auto geometry = e2e::RootGeometry(D(), window);
                if (!geometry) return false;
                e2e::Image now = e2e::ScreenImage(D(), *geometry);
                ink = Ink(now).Pixels();
                const bool same = now.width == last.width && now.height == last.height &&
                                  now.pixels == last.pixels && ink >= minimumInk;
                last = std::move(now);
                return same;
            },
            WineTimeout,
            "the window's drawing to settle with " + std::to_string(minimumInk) + " pixels of ink");
        if (!settled) std::fprintf(stderr, "e2e: the last look had %zu pixels of ink\n", ink);
        return settled ? std::optional(last) : std::nullopt;
    }
};

TEST_P(WineTexts, AreDrawnAsGlyphs) {
    Start();
    const Window window = Open();
    ASSERT_NE(window, None);
    std::size_t characters = 0;
    for (std::string_view text : GetParam().texts)
        characters += DrawnCharacters(text);
    auto shown = Settled(window, characters * MinInkPerCharacter);
    ASSERT_TRUE(shown) << "too little ink for " << characters << " characters" << Diagnostics();
    const Ink ink(*shown);
    const auto boxes = EmptyBoxes(ink);
    EXPECT_TRUE(boxes.empty()) << boxes.size() << " characters drawn as empty boxes, the first at "
                               << (boxes.empty() ? Rect{} : boxes.front()) << Diagnostics();
}

// Each stands above the form, as its owner: where it overlaps the figures, the screen shows it and
// none of them, so its text is there to read.
TEST_P(WineTexts, StandAboveTheFigures) {
    Start();
    const Window window = Open();
    ASSERT_NE(window, None);
    const Window top = e2e::TopLevelOf(D(), window);
    const auto area = e2e::RootGeometry(D(), top);
    ASSERT_TRUE(area);
    ASSERT_TRUE(area->Intersects(*Program().Geometry()))
        << "it opened away from the form, at " << *area << ": nothing to see" << Diagnostics();
    EXPECT_TRUE(Await(
        [&] {
            const auto stack = e2e::TopLevelWindows(D()); // bottom to top
            const auto form =
                std::find(stack.begin(), stack.end(), e2e::TopLevelOf(D(), Program().Form()));
            const auto it = std::find(stack.begin(), stack.end(), top);
            return form != stack.end() && it != stack.end() && it > form;
        },
        "it to stand above the form"));
    std::size_t shown = 0;
    EXPECT_TRUE(Await([&] { return (shown = FiguresShownIn(*area)) == 0; },
                      "the screen to show no figure over it"))
        << shown << " pixels of the figures shown over it";
    ASSERT_TRUE(Settled(window)) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Shown, WineTexts,
    ::testing::Values(
        TextsCase{"Menu",
                  0,
                  {},
                  {texts::ksk1Caption, texts::kwsk1Caption, texts::N2Caption, texts::o1Caption}},
        TextsCase{"DefinitionsBox", XK_s, e2e::DefinitionsCaption, {texts::DefinitionsText}},
        TextsCase{"ApologyBox", XK_w, e2e::ApologyCaption, {texts::ApologyText}}),
    [](const auto& test) { return test.param.name; });

// ---------------------------------------------------------------------------------------------
// The shake, on a bare server and under a window manager, which sees every move of the window
// and answers each late

class WineShake : public WineTest, public ::testing::WithParamInterface<bool> {
protected:
    ::testing::AssertionResult ShakesAround(Point rest) {
        return e2e::ShakesAround([this] { return Position(); }, rest, WineTimeout,
                                 [this] { return Diagnostics(); });
    }
    ::testing::AssertionResult StaysStill() {
        return e2e::StaysStill([this] { return Position(); }, WineTimeout);
    }
};

TEST_P(WineShake, TheFirstEntryShakesTheWindowBetweenTwoPlacesAndStopsIt) {
    Start(GetParam());
    const Point rest = *Position();
    ASSERT_TRUE(Program().PickFromMenu(XK_k)) << Diagnostics();
    ASSERT_TRUE(ShakesAround(rest));

    ASSERT_TRUE(Picture().shakeProof) << "no pixel of the picture survives a shake";
    ASSERT_TRUE(Program().PickFromMenu(XK_k, rest + *Picture().shakeProof)) << Diagnostics();
    ASSERT_TRUE(Program().Barrier()) << "Wine stopped answering" << Diagnostics();
    const auto stopped = Position();
    EXPECT_TRUE(stopped == rest || stopped == rest + ShakeOffset)
        << "stopped at " << ::testing::PrintToString(stopped);
    EXPECT_TRUE(StaysStill());
}

INSTANTIATE_TEST_SUITE_P(Desktops, WineShake, ::testing::Values(false, true), [](const auto& test) {
    return test.param ? "Openbox" : "NoWindowManager";
});

// ---------------------------------------------------------------------------------------------
// A dense screen: at 192 dpi (200 %) the picture is drawn at scale 2, pixel for pixel

constexpr int DenseScale = 2;
// Centred on 1024 x 768: ((1024 - 396) / 2, (768 - 406) / 2).
constexpr Rect DenseCentredPlace{314, 181, e2e::WindowWidth* DenseScale,
                                 e2e::WindowHeight* DenseScale};

// 144 dpi (150 %) is halfway and rounds up to 2, as 192 dpi (200 %) is 2.
class WineDense : public WineTest, public ::testing::WithParamInterface<int> {};

TEST_P(WineDense, TheWindowIsThePictureScaledByTwoExactly) {
    StartAtDpi(GetParam());
    EXPECT_EQ(Program().Geometry(), DenseCentredPlace) << Diagnostics();
    const Window form = Program().Form();
    const e2e::Mask scaledVisible = e2e::ScaledMask(Picture().visible, DenseScale);
    std::string difference;
    EXPECT_TRUE(Await(
        [&] {
            difference =
                e2e::DescribeDifference(scaledVisible, e2e::ShapeMask(D(), form, ShapeBounding));
            return difference.empty();
        },
        "the window's shape to be the picture's figures scaled by 2"))
        << difference;
    EXPECT_TRUE(Await(
        [&] {
            difference = e2e::DescribeShownDifference(e2e::ScreenImage(D(), DenseCentredPlace),
                                                      Picture().picture, Picture().visible,
                                                      Background, DenseScale);
            return difference.empty();
        },
        "the screen to show the picture scaled by 2"))
        << difference;
}

INSTANTIATE_TEST_SUITE_P(Densities, WineDense, ::testing::Values(144, 192),
                         [](const auto& test) { return std::to_string(test.param) + "Dpi"; });

TEST_F(WineTest, At192DpiTheShakeMovesThirtyAndTenAndTheBoxFitsTheScreen) {
    StartAtDpi(96 * DenseScale);
    const Point rest = *Position();
    const Point fish = rest + Picture().fish * DenseScale;
    ASSERT_TRUE(Program().PickFromMenu(XK_k, fish)) << Diagnostics();
    EXPECT_TRUE(e2e::ShakesAround([this] { return Position(); }, rest, WineTimeout,
                                  [this] { return Diagnostics(); }, 10, ShakeOffset * DenseScale));
    ASSERT_TRUE(Picture().shakeProof) << "no pixel of the picture survives a shake";
    ASSERT_TRUE(Program().PickFromMenu(XK_k, rest + *Picture().shakeProof * DenseScale))
        << Diagnostics();

    ASSERT_TRUE(Program().PickFromMenu(XK_s, fish)) << Diagnostics(); // kw&sk
    Window box = None;
    ASSERT_TRUE(
        Await([&] { return (box = Program().FindViewable(e2e::DefinitionsCaption)) != None; },
              "the definitions box"));
    const auto frame = e2e::RootGeometry(D(), e2e::TopLevelOf(D(), box));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->x >= 0 && frame->y >= 0 && frame->x + frame->width <= server_->Width() &&
                frame->y + frame->height <= server_->Height())
        << "the box at " << *frame << Diagnostics();
}

// ---------------------------------------------------------------------------------------------
// The system's close command, as an X desktop gives it

enum class CloseBy { DeleteForm, DeleteApplicationWindow, AltF4 };

struct CloseCase {
    std::string name;
    CloseBy how;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class WineClose : public WineTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WineClose, EndsTheProgramWithZero) {
    Start();
    Window form = Program().Form();
    switch (GetParam().how) {
    case CloseBy::DeleteForm:
        e2e::SendDeleteWindow(D(), form);
        break;
    case CloseBy::DeleteApplicationWindow: { // the taskbar entry's Close
        Window application = None;
        ASSERT_TRUE(Await([&] { return (application = Program().ApplicationWindow()) != None; },
                          "the application window"));
        e2e::SendDeleteWindow(D(), application);
        break;
    }
    case CloseBy::AltF4: { // to the program's window with the focus
        Window application = None;
        ASSERT_TRUE(Await([&] { return (application = Program().ApplicationWindow()) != None; },
                          "the application window"));
        e2e::RequestActivation(D(), application);
        ASSERT_TRUE(Await([&] { return e2e::FocusedWindow(D()) == application; },
                          "the program to have the focus"));
        e2e::TapKey(D(), XK_F4, {XK_Alt_L});
        break;
    }
    }
    auto status = Program().Process().WaitForExit(WineTimeout);
    EXPECT_EQ(status, 0) << e2e::DescribeExit(status) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Commands, WineClose,
                         ::testing::Values(CloseCase{"DeleteWindowToTheForm", CloseBy::DeleteForm},
                                           CloseCase{"DeleteWindowToTheApplicationWindow",
                                                     CloseBy::DeleteApplicationWindow},
                                           CloseCase{"AltF4UnderOpenbox", CloseBy::AltF4}),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace wine
