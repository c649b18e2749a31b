// Faults from outside the program: its X server dies, its window manager dies and another one
// takes over, a second copy runs beside it; and handlers of a program on the component library
// throw.
#include "ProgramFixture.h"

#include "BoxPicture.h"
#include "Probes.h"

#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

namespace e2e {
namespace {

using reliability::CpuSeconds;

// The first viewable window of `pid` named `title` that is not `except`, or None.
Window ViewableWindowOf(Display* display, pid_t pid, std::string_view title, Window except = None) {
    for (Window w : FindWindowsByPid(display, pid))
        if (w != except && IsWindowViewable(display, w) &&
            StringProperty(display, w, "_NET_WM_NAME") == title)
            return w;
    return None;
}

Point TopLeftOf(Display* display, Window window) {
    return RootGeometry(display, window).value_or(Rect{}).TopLeft();
}

// Everything sent so far has been handled by the program owning `window`, and by the window
// manager if one runs. A window manager takes presses first (to focus and raise) and hands them
// on afterwards, so a ping can overtake a press: the second round trip comes after it.
bool Settle(XServer& server, Window window) {
    const int rounds = server.WindowManagerRunning() ? 2 : 1;
    for (int round = 0; round < rounds; ++round) {
        if (!PingWindow(server.display(), window)) return false;
        if (server.WindowManagerRunning() && !SyncWithWindowManager(server.display())) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The X server dies

using Connection = std::unique_ptr<Display, int (*)(Display*)>;

int IgnoreXError(Display*, XErrorEvent*) {
    return 0; // windows come and go under the queries
}

// What the program is doing when its server dies.
struct ServerDeathCase {
    std::string name;
    // Puts the program into that state through `display`; `window` is its main window.
    std::function<::testing::AssertionResult(Display* display, Window window, pid_t pid)> enter;
};

::testing::AssertionResult Idle(Display*, Window, pid_t) {
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult MenuOpen(Display* display, Window window, pid_t) {
    const Point fish = TopLeftOf(display, window) + PictureFacts::Get().fish;
    Click(display, fish, Button3);
    if (WaitUntil(
            [&] {
                for (Window w : TopLevelWindows(display))
                    if (IsOverrideRedirect(display, w) && IsWindowViewable(display, w)) return true;
                return false;
            },
            DefaultTimeout, "the menu to open"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no menu opened";
}

::testing::AssertionResult BoxOpen(Display* display, Window window, pid_t pid) {
    if (!MenuOpen(display, window, pid)) return ::testing::AssertionFailure() << "no menu opened";
    PingWindow(display, window); // the menu holds the keyboard now
    TapKey(display, XK_s);
    if (WaitUntil([&] { return ViewableWindowOf(display, pid, DefinitionsCaption) != None; },
                  DefaultTimeout, "the box to show"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no box showed";
}

::testing::AssertionResult Shaking(Display* display, Window window, pid_t pid) {
    if (!MenuOpen(display, window, pid)) return ::testing::AssertionFailure() << "no menu opened";
    PingWindow(display, window);
    const Point rest = TopLeftOf(display, window);
    TapKey(display, XK_k);
    if (WaitUntil([&] { return TopLeftOf(display, window) != rest; }, DefaultTimeout,
                  "the window to shake"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window does not shake";
}

// The left button held on the picture, the window following the pointer (the program's own
// move: no window manager runs).
::testing::AssertionResult Dragging(Display* display, Window window, pid_t) {
    const Point start = TopLeftOf(display, window);
    const Point from = start + PictureFacts::Get().figure;
    MovePointer(display, from);
    PressButton(display, Button1);
    PingWindow(display, window);
    MovePointer(display, from + Point{20, 10});
    if (WaitUntil(
            [&] {
                return TopLeftOf(display, window) == start + Point{20, 10};
            },
            DefaultTimeout, "the window to follow the pointer"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window does not follow the pointer";
}

void PrintTo(const ServerDeathCase& state, std::ostream* out) {
    *out << state.name;
}

class ServerDeath : public ::testing::TestWithParam<ServerDeathCase> {};

TEST_P(ServerDeath, EndsTheProgramWithAMessageAndNonZero) {
    XSetErrorHandler(IgnoreXError);
    // An Xvfb with no connection of the harness's on it when it is killed: Xlib ends a process
    // whose connection breaks, which is what the program under test is meant to do, not the test.
    harness::Xvfb server;
    Process program({NUBERAPONUKA_PROGRAM}, {"DISPLAY=" + server.DisplayName()});
    {
        Connection display(XOpenDisplay(server.DisplayName().c_str()), XCloseDisplay);
        ASSERT_TRUE(display) << "cannot connect to " << server.DisplayName();
        Window window = None;
        WaitUntil(
            [&] {
                window = ViewableWindowOf(display.get(), program.Pid(), ProgramTitle);
                return window != None || !program.Running();
            },
            DefaultTimeout, "the program's window");
        ASSERT_NE(window, None) << DescribeExit(program.WaitForExit(0ms)) << "\n"
                                << program.Stderr();
        ASSERT_TRUE(GetParam().enter(display.get(), window, program.Pid())) << program.Stderr();
        ASSERT_TRUE(PingWindow(display.get(), window)) << program.Stderr();
    } // the test's own connection goes while the server still runs

    const std::optional<double> cpuBefore = CpuSeconds(program.Pid());
    ASSERT_TRUE(cpuBefore);
    server.Kill();
    double cpuAfter = *cpuBefore;
    WaitUntil(
        [&] {
            cpuAfter = CpuSeconds(program.Pid()).value_or(cpuAfter); // a zombie keeps its times
            return !program.Running();
        },
        DefaultTimeout, "the program to end after its X server");
    cpuAfter = CpuSeconds(program.Pid()).value_or(cpuAfter);
    const std::optional<int> status = program.WaitForExit(0ms);
    const double spent = cpuAfter - *cpuBefore;

    ASSERT_TRUE(status) << "the program outlived its X server; it "
                        << (spent > 1.0 ? "spins" : "hangs") << " (" << spent
                        << " s of CPU since the kill)\n"
                        << program.Stderr();
    EXPECT_GT(*status, 0) << DescribeExit(status);
    EXPECT_NE(program.Stderr().find("lost the connection to the X server"), std::string::npos)
        << program.Stderr();
    // A process that polls a dead connection burns the CPU until it gives up; a sound one
    // ends at its next read. The limit is far above an orderly end, even under sanitizers.
    EXPECT_LT(spent, 1.0) << "CPU seconds spent between the kill and the end";
}

INSTANTIATE_TEST_SUITE_P(States, ServerDeath,
                         ::testing::Values(ServerDeathCase{"Idle", Idle},
                                           ServerDeathCase{"Shaking", Shaking},
                                           ServerDeathCase{"MenuOpen", MenuOpen},
                                           ServerDeathCase{"BoxOpen", BoxOpen},
                                           ServerDeathCase{"Dragging", Dragging}),
                         [](const auto& test) { return test.param.name; });

// ---------------------------------------------------------------------------------------------
// The window manager dies and another one starts

class WindowManagerChange : public ProgramTest {
protected:
    // A left drag on the picture by `delta`, waiting for the window to arrive.
    ::testing::AssertionResult DragBy(Point delta, std::string_view when) {
        const auto start = Position();
        if (!start) return ::testing::AssertionFailure() << "the window is gone" << Diagnostics();
        const Point from = Session().OnScreen(Picture().figure);
        MovePointer(D(), from);
        PressButton(D(), Button1);
        Settle(Session().Server(), Session().MainWindow());
        for (int step = 1; step <= 4; ++step)
            MovePointer(D(), from + Point{delta.x * step / 4, delta.y * step / 4});
        ReleaseButton(D(), Button1);
        // The move is over for everyone once the window manager and the program are settled:
        // the manager has told the program where the window is now.
        if (Await([&] { return Position() == *start + delta; },
                  "the window to be dragged " + std::string(when)) &&
            Settle(Session().Server(), Session().MainWindow()))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the window went from " << *start << " to " << Position().value_or(Point{})
               << ", not by " << delta << Diagnostics();
    }
};

TEST_F(WindowManagerChange, DragsMoveTheWindowBeforeBetweenAndAfterWindowManagers) {
    Start({.windowManager = true});
    ASSERT_TRUE(DragBy({40, 30}, "under the first window manager"));

    Session().Server().KillWindowManager();
    const Window window = Session().MainWindow();
    ASSERT_TRUE(Await([&] { return TopLevelOf(D(), window) == window; },
                      "the window to be back on the root"));
    ASSERT_TRUE(PingWindow(D(), window)) << Diagnostics();
    ASSERT_TRUE(IsWindowViewable(D(), window));
    ASSERT_TRUE(DragBy({-30, 20}, "with no window manager"));

    Session().Server().StartWindowManager();
    ASSERT_TRUE(Await([&] { return TopLevelOf(D(), window) != window; },
                      "the new window manager to frame the window"));
    ASSERT_TRUE(Settle(Session().Server(), window)) << Diagnostics();
    ASSERT_TRUE(DragBy({25, -35}, "under the new window manager"));
    const Rect place = RootGeometry(D(), window).value_or(Rect{});
    EXPECT_EQ(place.width, WindowWidth);
    EXPECT_EQ(place.height, WindowHeight);

    Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << "no menu under the new window manager" << Diagnostics();
    ASSERT_TRUE(Settled());
    TapKey(D(), XK_o);
    const auto status = Session().Program().WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
}

// The window manager dies while it moves the window, the button still held: the window is the
// root's child again where the manager left it, and the program's own drags go on from there.
TEST_F(WindowManagerChange, ADragAfterTheManagerDiedMidMoveStartsWhereTheWindowIs) {
    Start({.windowManager = true});
    const Point start = *Position();
    const Point from = Session().OnScreen(Picture().figure);
    MovePointer(D(), from);
    PressButton(D(), Button1);
    ASSERT_TRUE(Settle(Session().Server(), Session().MainWindow())) << Diagnostics();
    const Point delta{40, 30};
    for (int step = 1; step <= 4; ++step)
        MovePointer(D(), from + Point{delta.x * step / 4, delta.y * step / 4});
    ASSERT_TRUE(Await([&] { return Position() == start + delta; },
                      "the window manager to move the window"));

    Session().Server().KillWindowManager();
    const Window window = Session().MainWindow();
    ASSERT_TRUE(Await([&] { return TopLevelOf(D(), window) == window; },
                      "the window to be back on the root"));
    ReleaseButton(D(), Button1);
    ASSERT_TRUE(PingWindow(D(), window)) << Diagnostics();
    ASSERT_EQ(Position(), start + delta) << "the window moved when its manager died";

    ASSERT_TRUE(DragBy({-30, 20}, "with no window manager"));
}

// ---------------------------------------------------------------------------------------------
// A second instance

// While the first copy holds a modal box open, a second one on the same display takes input as
// if it were alone: a box of one program is no grab on the whole display.
TEST_F(ProgramTest, ASecondInstanceRunsIndependentlyOfTheFirstsBox) {
    Start();
    Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    ASSERT_TRUE(Settled());
    TapKey(D(), XK_s);
    const pid_t firstPid = Session().Program().Pid();
    Window box = None;
    ASSERT_TRUE(
        Await([&] { return (box = ViewableWindowOf(D(), firstPid, DefinitionsCaption)) != None; },
              "the first instance's box"));
    // Out of the way: the second window opens where the first is, under the box.
    MoveWindow(D(), box, {0, 0});
    ASSERT_TRUE(Await([&] { return TopLeftOf(D(), box) == Point{0, 0}; }, "the box to move aside"));

    auto second = Session().Server().Start({NUBERAPONUKA_PROGRAM});
    Window secondWindow = None;
    ASSERT_TRUE(Await(
        [&] { return (secondWindow = ViewableWindowOf(D(), second->Pid(), ProgramTitle)) != None; },
        "the second instance's window"));
    ASSERT_TRUE(PingWindow(D(), secondWindow));

    // The second follows a drag...
    const Point start = TopLeftOf(D(), secondWindow);
    const Point from = start + Picture().figure;
    const Point delta{150, 100};
    MovePointer(D(), from);
    PressButton(D(), Button1);
    ASSERT_TRUE(Settle(Session().Server(), secondWindow));
    MovePointer(D(), from + delta);
    ReleaseButton(D(), Button1);
    ASSERT_TRUE(Await([&] { return TopLeftOf(D(), secondWindow) == start + delta; },
                      "the second window to follow the drag"));
    // ...and opens its menu, whose last entry ends it alone.
    Window secondMenu = Session().OpenMenu(start + delta + Picture().fish);
    ASSERT_NE(secondMenu, None) << "the second instance opened no menu" << Diagnostics();
    ASSERT_TRUE(PingWindow(D(), secondWindow));
    TapKey(D(), XK_o);
    EXPECT_EQ(second->WaitForExit(), 0) << second->Stderr();

    EXPECT_TRUE(Session().Program().Running());
    EXPECT_TRUE(IsWindowViewable(D(), box)) << "the first instance's box went with the second";
    SendDeleteWindow(D(), box);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
    SendDeleteWindow(D(), Session().MainWindow());
    EXPECT_EQ(Session().Program().WaitForExit(), 0) << Diagnostics();
}

// ---------------------------------------------------------------------------------------------
// No font: the font libraries cannot be loaded, or fontconfig knows no font

struct FontlessCase {
    std::string name;
    std::string why;   // what stderr says first
    std::string shown; // what it says the user sees, exactly
};

void PrintTo(const FontlessCase& c, std::ostream* out) {
    *out << c.name;
}

// The picture still shows; the menu and a box still open, with their Latin letters drawn in the
// X server's own font "fixed" (the access letters, the button's "OK"), and answer their keys;
// stderr says once why and what the user sees.
class Fontless : public ProgramTest, public ::testing::WithParamInterface<FontlessCase> {
protected:
    void SetUp() override {
        // A fontconfig that knows no directory of fonts, and a cache of its own.
        std::ofstream(home_.Path() / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << home_.Path().string()
            << "</cachedir></fontconfig>\n";
        if (GetParam().name == "WithoutTheFontLibraries")
            Start({}, {"LD_LIBRARY_PATH=" NO_FONT_LIBRARY_DIR});
        else
            Start({}, {"FONTCONFIG_FILE=" + (home_.Path() / "fonts.conf").string()});
    }
    TempDir home_{"fontless"};
};

TEST_P(Fontless, MenusAndBoxesShowTheirLatinLettersAndAnswer) {
    const Window menu = Session().OpenMenu(Session().OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    const Image shown = ScreenImage(D(), *RootGeometry(D(), menu));
    const auto ink = std::count_if(shown.pixels.begin(), shown.pixels.end(), IsTextInk);
    EXPECT_GT(ink, 60) << "no letters in the menu" << Diagnostics();
    TapKey(D(), XK_s);

    Window box = None;
    ASSERT_TRUE(Await([&] { return (box = Session().FindBox(DefinitionsCaption)) != None; },
                      "the box to show"));
    ASSERT_TRUE(Await([&] { return TopLevelOf(D(), FocusedWindow(D())) == TopLevelOf(D(), box); },
                      "the box to have the keyboard focus"));
    const BoxPicture seen = ReadBox(ScreenImage(D(), *RootGeometry(D(), box)));
    ASSERT_TRUE(seen.button) << Diagnostics();
    EXPECT_GT(seen.labelPixels, 10) << "no OK on the button" << Diagnostics();
    EXPECT_EQ(seen.inkInFooter, 0) << Diagnostics();
    EXPECT_FALSE(seen.textBands.empty()) << "no digits or signs of the text" << Diagnostics();
    TapKey(D(), XK_Return);
    ASSERT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close on Return"));
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Session().PickFromMenu(XK_o)) << Diagnostics();
    EXPECT_EQ(Session().Program().WaitForExit(), 0) << Diagnostics();

    const std::string errors = Session().Program().Stderr();
    EXPECT_NE(errors.find(GetParam().why), std::string::npos) << errors;
    const auto first = errors.find(GetParam().shown);
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(errors.find(GetParam().shown, first + 1), std::string::npos)
        << "told more than once:\n"
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// A libfontconfig.so.1 without fontconfig's functions comes first in the library path, as after a
// broken upgrade; or a fontconfig without a font, as on a server with no fonts installed.
INSTANTIATE_TEST_SUITE_P(
    Faults, Fontless,
    ::testing::Values(
        FontlessCase{"WithoutTheFontLibraries", "lack FcPatternCreate",
                     ": menus and messages show only their Latin letters and digits, in the X "
                     "server's font \"fixed\"\n"},
        FontlessCase{"WithoutAnyFont", "no font found",
                     ": no font found: menus and messages show only their Latin letters and "
                     "digits, in the X server's font \"fixed\"; install the package "
                     "fonts-ipafont-gothic\n"}),
    [](const auto& test) { return test.param.name; });

// The program ended non-zero, having said in one line that `soname` cannot be loaded, why (the
// line's parentheses hold at least `why`) and which realization needs it.
void ExpectOneLineOnAnUnloadableLibrary(Process& program, const std::string& soname,
                                        const std::string& why, const std::string& needer) {
    const auto status = program.WaitForExit();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, EXIT_FAILURE) << DescribeExit(status);
    const std::string said = program.Stderr();
    EXPECT_TRUE(said.starts_with("nuberaponuka: " + soname + " cannot be loaded (")) << said;
    EXPECT_NE(said.find(why), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with("): the " + needer + " realization needs it\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// ---------------------------------------------------------------------------------------------
// No Wayland client library: the native Wayland realization loads it when it starts

// A library without its functions, as after a broken upgrade, or a file that is no library at all,
// first in the library path: a native Wayland start says so in one line and ends non-zero before
// it looks for a compositor; without a choice, the program runs on X11 without a word of it (here
// without an X display, which it says). (An X11 start without WAYLAND_DISPLAY never loads the
// library: every other test here.)
TEST(WaylandClientLibrary, UnloadableEndsANativeStartWithOneLine) {
    TempDir notALibrary("no-wayland-library");
    std::ofstream(notALibrary.Path() / "libwayland-client.so.0").flush();
    struct Case {
        const char* name;
        std::string libraryPath;
        std::string why; // what the line says in its parentheses, at least
    };
    const Case cases[] = {
        {"a library without its functions", NO_WAYLAND_LIBRARY_DIR, "(it has no "},
        {"a file that is no library", notALibrary.Path().string(), "libwayland-client.so.0: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir runtime("no-wayland-runtime");
        Process program({NUBERAPONUKA_PROGRAM},
                        {"LD_LIBRARY_PATH=" + c.libraryPath, "NUBERAPONUKA_PLATFORM=wayland",
                         "WAYLAND_DISPLAY=wayland-unreachable",
                         "XDG_RUNTIME_DIR=" + runtime.Path().string(), "DISPLAY"});
        ExpectOneLineOnAnUnloadableLibrary(program, "libwayland-client.so.0", c.why,
                                           "native Wayland");

        Process unchosen({NUBERAPONUKA_PROGRAM},
                         {"LD_LIBRARY_PATH=" + c.libraryPath, "NUBERAPONUKA_PLATFORM",
                          "WAYLAND_DISPLAY=wayland-unreachable",
                          "XDG_RUNTIME_DIR=" + runtime.Path().string(), "DISPLAY"});
        const auto unchosenStatus = unchosen.WaitForExit();
        ASSERT_TRUE(unchosenStatus.has_value()) << "the program did not end";
        EXPECT_EQ(*unchosenStatus, EXIT_FAILURE) << DescribeExit(unchosenStatus);
        EXPECT_EQ(unchosen.Stderr(),
                  "nuberaponuka: cannot open the X display \"\" (DISPLAY is not set)\n");
    }
}

// ---------------------------------------------------------------------------------------------
// No X library: the X11 realization loads libX11 and its kin when it starts

// libX11 without its functions, as after a broken upgrade, or a file that is no library at all,
// first in the library path: an X11 start (the choice without WAYLAND_DISPLAY) says so in one line
// and ends non-zero before it looks for a display. A native Wayland start needs none of the X
// libraries: it goes on to the compositor (here one that cannot be reached, which it says), where
// a program that needed libX11 at exec would not have started at all.
TEST(XLibraries, UnloadableEndAnX11StartWithOneLineAndANativeStartNeedsNone) {
    TempDir notALibrary("no-x-library");
    std::ofstream(notALibrary.Path() / "libX11.so.6").flush();
    struct Case {
        const char* name;
        std::string libraryPath;
        std::string why; // what the line says in its parentheses, at least
    };
    const Case cases[] = {
        {"a library without its functions", NO_X_LIBRARY_DIR, "(it has no X"},
        {"a file that is no library", notALibrary.Path().string(), "libX11.so.6: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Process x11({NUBERAPONUKA_PROGRAM},
                    {"LD_LIBRARY_PATH=" + c.libraryPath, "NUBERAPONUKA_PLATFORM", "WAYLAND_DISPLAY",
                     "DISPLAY"});
        ExpectOneLineOnAnUnloadableLibrary(x11, "libX11.so.6", c.why, "X11");

        TempDir runtime("no-x-library-runtime");
        Process native({NUBERAPONUKA_PROGRAM},
                       {"LD_LIBRARY_PATH=" + c.libraryPath, "NUBERAPONUKA_PLATFORM=wayland",
                        "WAYLAND_DISPLAY=wayland-unreachable",
                        "XDG_RUNTIME_DIR=" + runtime.Path().string(), "DISPLAY"});
        const auto nativeStatus = native.WaitForExit();
        ASSERT_TRUE(nativeStatus.has_value()) << "the program did not end";
        EXPECT_EQ(*nativeStatus, EXIT_FAILURE) << DescribeExit(nativeStatus);
        EXPECT_EQ(native.Stderr(), "nuberaponuka: cannot connect to the Wayland compositor "
                                   "\"wayland-unreachable\"\n");
    }
}

// A compositor's socket that takes the connection and never answers (its listener accepts
// nothing): asked for native, the program says so in one line; without a choice it runs on X11
// (here without an X display, which it says). Either way within the few seconds it waits for an
// answer, never hanging.
TEST(WaylandCompositor, ThatNeverAnswersHoldsNoStart) {
    TempDir runtime("silent-compositor");
    const std::filesystem::path socketPath = runtime.Path() / "wayland-silent";
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_GE(listener.Get(), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.Get(), 8), 0);
    struct Case {
        const char* choice;
        const char* said;
    };
    const Case cases[] = {
        {"NUBERAPONUKA_PLATFORM=wayland", "nuberaponuka: the Wayland compositor does not answer\n"},
        {"NUBERAPONUKA_PLATFORM",
         "nuberaponuka: cannot open the X display \"\" (DISPLAY is not set)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        Process program({NUBERAPONUKA_PROGRAM},
                        {c.choice, "WAYLAND_DISPLAY=wayland-silent",
                         "XDG_RUNTIME_DIR=" + runtime.Path().string(), "DISPLAY"});
        const auto status = program.WaitForExit();
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_EQ(*status, EXIT_FAILURE) << DescribeExit(status);
        EXPECT_EQ(program.Stderr(), c.said);
    }
}

// ---------------------------------------------------------------------------------------------
// Exceptions escaping handlers

constexpr std::string_view ThrowingTitle = "Throwing handler";

struct ThrowCase {
    std::string name;
    unsigned button;
    std::string_view said; // the handler's line on stdout
    bool showsBox;         // EAbort is silent
};

void PrintTo(const ThrowCase& thrown, std::ostream* out) {
    *out << thrown.name;
}

struct ThrowingProgram {
    explicit ThrowingProgram(XServerOptions options, std::vector<std::string> arguments = {})
        : server(options) {
        arguments.insert(arguments.begin(), THROWING_HANDLER_PROGRAM);
        process = server.Start(arguments);
        WaitUntil(
            [&] {
                window = ViewableWindowOf(server.display(), process->Pid(), ThrowingTitle);
                return window != None || !process->Running();
            },
            DefaultTimeout, "the throwing program's window");
        if (window == None)
            throw HarnessError("the throwing program showed no window (" +
                               DescribeExit(process->WaitForExit(0ms)) + "): " + process->Stderr());
    }

    Display* D() const { return server.display(); }
    // The error box: a dialog captioned with the application's title.
    Window ErrorBox() const { return ViewableWindowOf(D(), process->Pid(), ThrowingTitle, window); }
    std::size_t TimesSaid(std::string_view line) const {
        const std::string out = process->Stdout();
        std::size_t count = 0;
        for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++count;
        return count;
    }
    std::string Diagnostics() const {
        return "\n  program: " + DescribeExit(process->WaitForExit(0ms)) + "\n  stdout:\n" +
               process->Stdout() + "\n  stderr:\n" + process->Stderr();
    }

    // Waits for the error box and closes it as the desktop's close command does.
    ::testing::AssertionResult AwaitAndCloseErrorBox() {
        Window box = None;
        if (!WaitUntil([&] { return (box = ErrorBox()) != None; }, DefaultTimeout, "the error box"))
            return ::testing::AssertionFailure() << "no error box" << Diagnostics();
        const auto types = WindowTypes(D(), box);
        if (std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_DIALOG") == types.end())
            return ::testing::AssertionFailure() << "the error box is no dialog";
        SendDeleteWindow(D(), box);
        if (!WaitUntil([&] { return !IsWindowViewable(D(), box); }, DefaultTimeout,
                       "the error box to close"))
            return ::testing::AssertionFailure() << "the error box stays" << Diagnostics();
        return ::testing::AssertionSuccess();
    }

    XServer server;
    std::unique_ptr<Process> process;
    Window window = None;
};

class HandlerThrows : public ::testing::TestWithParam<std::tuple<ThrowCase, bool>> {};

TEST_P(HandlerThrows, TheErrorBoxShowsItUnlessAbortedAndTheProgramGoesOn) {
    const auto& [thrown, windowManager] = GetParam();
    ThrowingProgram program({.windowManager = windowManager});
    const auto geometry = RootGeometry(program.D(), program.window);
    ASSERT_TRUE(geometry);
    const Point centre{geometry->x + geometry->width / 2, geometry->y + geometry->height / 2};

    // Twice: the second throw shows that the first left the program able to take events.
    for (std::size_t round = 1; round <= 2; ++round) {
        SCOPED_TRACE("throw " + std::to_string(round));
        Click(program.D(), centre, thrown.button);
        ASSERT_TRUE(WaitUntil([&] { return program.TimesSaid(thrown.said) == round; },
                              DefaultTimeout, "the handler to run"))
            << program.Diagnostics();
        ASSERT_TRUE(Settle(program.server, program.window)) << program.Diagnostics();
        if (thrown.showsBox)
            ASSERT_TRUE(program.AwaitAndCloseErrorBox());
        else
            EXPECT_EQ(program.ErrorBox(), None) << "EAbort showed a box";
        ASSERT_TRUE(program.process->Running()) << program.Diagnostics();
    }
    SendDeleteWindow(program.D(), program.window);
    const auto status = program.process->WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << program.Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, HandlerThrows,
    ::testing::Combine(
        ::testing::Values(ThrowCase{"Exception", Button1, "left: throwing forms::Exception", true},
                          ThrowCase{"StandardException", Button3,
                                    "right: throwing std::runtime_error", true},
                          ThrowCase{"Abort", Button2, "middle: throwing EAbort", false}),
        ::testing::Values(false, true)),
    [](const auto& test) {
        return std::get<0>(test.param).name + "_" + WmName(std::get<1>(test.param));
    });

TEST(TimerThrows, TheErrorBoxShowsOnceAndTheProgramGoesOn) {
    ThrowingProgram program({}, {"--throw-from-timer"});
    ASSERT_TRUE(program.AwaitAndCloseErrorBox());
    ASSERT_TRUE(Settle(program.server, program.window)) << program.Diagnostics();
    EXPECT_EQ(program.TimesSaid("timer: throwing"), 1u);
    EXPECT_EQ(program.ErrorBox(), None);
    ASSERT_TRUE(program.process->Running()) << program.Diagnostics();
    SendDeleteWindow(program.D(), program.window);
    const auto status = program.process->WaitForExit();
    EXPECT_EQ(status, 0) << DescribeExit(status) << program.Diagnostics();
}

// The components name no program: a second one on them goes by its own name.
TEST(SecondProgram, GoesByItsOwnNameInWmClassAndOnStderr) {
    ThrowingProgram program({});
    EXPECT_EQ(ReadWmClass(program.D(), program.window),
              (WmClass{"throwing_handler", "Throwing_handler"}));
    SendDeleteWindow(program.D(), program.window);
    EXPECT_EQ(program.process->WaitForExit(), 0) << program.Diagnostics();

    Process alone({THROWING_HANDLER_PROGRAM}, {"DISPLAY"});
    ASSERT_TRUE(alone.WaitForExit()) << "still running without a display";
    EXPECT_TRUE(alone.Stderr().starts_with("throwing_handler: cannot open the X display"))
        << alone.Stderr();
}

} // namespace
} // namespace e2e
