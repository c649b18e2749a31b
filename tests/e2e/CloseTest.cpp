// Ending the program: the desktop's close command, SIGTERM (a logout, `kill`), several instances,
// no display at all.
#include "ProgramFixture.h"

#include <X11/keysym.h>

#include <algorithm>
#include <csignal>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

enum class CloseBy { DeleteWindowMessage, NetCloseWindow, AltF4, Sigterm };

struct CloseCase {
    std::string name;
    bool windowManager;
    CloseBy how;
};

class Closing : public ProgramTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(Closing, EndsTheProgramWithZero) {
    Start({.windowManager = GetParam().windowManager});
    Window w = Session().MainWindow();
    switch (GetParam().how) {
    case CloseBy::DeleteWindowMessage:
        SendDeleteWindow(D(), w);
        break;
    case CloseBy::NetCloseWindow:
        RequestCloseWindow(D(), w);
        break;
    case CloseBy::AltF4:
        RequestActivation(D(), w);
        ASSERT_TRUE(Await([&] { return FocusedWindow(D()) == w; }, "the window to have focus"));
        TapKey(D(), XK_F4, {XK_Alt_L});
        break;
    case CloseBy::Sigterm:
        Session().Program().Signal(SIGTERM);
        break;
    }
    auto status = Session().Program().WaitForExit();
    ASSERT_EQ(status, 0) << DescribeExit(status) << Diagnostics();
    // The server lets the window go once it sees the connection closed.
    EXPECT_TRUE(Await([&] { return !WindowExists(D(), w); }, "the window to go"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Closing,
    ::testing::Values(CloseCase{"DeleteWindowWithoutWindowManager", false,
                                CloseBy::DeleteWindowMessage},
                      CloseCase{"DeleteWindowUnderOpenbox", true, CloseBy::DeleteWindowMessage},
                      CloseCase{"NetCloseWindowUnderOpenbox", true, CloseBy::NetCloseWindow},
                      CloseCase{"AltF4UnderOpenbox", true, CloseBy::AltF4},
                      CloseCase{"SigtermWithoutWindowManager", false, CloseBy::Sigterm},
                      CloseCase{"SigtermUnderOpenbox", true, CloseBy::Sigterm}),
    [](const auto& test) { return test.param.name; });

TEST_F(ProgramTest, TwoInstancesShowTwoWindowsAndEndOneByOne) {
    Start();
    auto second = Session().Server().Start({NUBERAPONUKA_PROGRAM});
    Window secondWindow = None;
    ASSERT_TRUE(Await(
        [&] {
            for (Window w : FindWindowsByPid(D(), second->Pid()))
                if (IsWindowViewable(D(), w)) secondWindow = w;
            return secondWindow != None;
        },
        "the second instance's window"));
    EXPECT_NE(secondWindow, Session().MainWindow());
    EXPECT_EQ(FindWindowsByName(D(), ProgramTitle).size(), 2u);
    EXPECT_EQ(RootGeometry(D(), secondWindow), Session().Geometry()); // both centred

    SendDeleteWindow(D(), secondWindow);
    EXPECT_EQ(second->WaitForExit(), 0);
    EXPECT_TRUE(Session().Program().Running()) << "closing one instance ended the other";
    EXPECT_TRUE(IsWindowViewable(D(), Session().MainWindow()));
    SendDeleteWindow(D(), Session().MainWindow());
    EXPECT_EQ(Session().Program().WaitForExit(), 0);
}

// The harness as the window manager, at its quickest: it reads the window's properties the
// moment the map request comes, maps the window and asks it to close at once. Whatever a window
// manager reads is there before the first map, nothing is set after it, and the first close
// is answered, run after run.
TEST(FirstMap, EverythingIsSetBeforeItAndTheFirstCloseIsAnswered) {
    XServer server;
    Display* d = server.display();
    XSelectInput(d, server.Root(), SubstructureRedirectMask);
    XSync(d, False);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // No session bus of the tester's: the program would ask it for the desktop's look.
        auto program =
            server.Start({NUBERAPONUKA_PROGRAM}, {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
        XEvent request{};
        ASSERT_TRUE(WaitUntil(
            [&] {
                XSync(d, False);
                return XCheckTypedEvent(d, MapRequest, &request) == True;
            },
            DefaultTimeout, "the map request"))
            << program->Stderr();
        const Window w = request.xmaprequest.window;
        XSelectInput(d, w, PropertyChangeMask | StructureNotifyMask);
        for (std::string_view name :
             {"WM_NAME", "WM_ICON_NAME", "WM_CLASS", "WM_CLIENT_MACHINE", "WM_NORMAL_HINTS",
              "WM_HINTS", "_NET_WM_NAME", "_NET_WM_ICON_NAME", "_NET_WM_PID", "_NET_WM_ICON",
              "_NET_WM_WINDOW_TYPE", "_MOTIF_WM_HINTS", "_GTK_FRAME_EXTENTS"})
            EXPECT_NE(PropertyType(d, w, name), "") << name << " is not set at the map request";
        const auto protocols = AtomListProperty(d, w, "WM_PROTOCOLS");
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"),
                  protocols.end());

        XMapWindow(d, w);
        SendDeleteWindow(d, w);
        const auto status = program->WaitForExit();
        ASSERT_EQ(status, 0) << DescribeExit(status) << " " << program->Stderr();

        XEvent after{};
        bool changed = false;
        while (XCheckTypedWindowEvent(d, w, PropertyNotify, &after))
            changed = changed || after.xproperty.state == PropertyNewValue;
        EXPECT_FALSE(changed) << AtomName(d, after.xproperty.atom) << " was set after the map";
    }
}

struct NoDisplayCase {
    std::string name;
    std::string environment; // a bare name removes the variable
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, SaysSoInOneLineAndFails) {
    Process program({NUBERAPONUKA_PROGRAM}, {GetParam().environment});
    auto status = program.WaitForExit();
    ASSERT_TRUE(status) << "still running without a display";
    EXPECT_GT(*status, 0) << DescribeExit(status);
    const std::string errors = program.Stderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_GT(errors.size(), 1u) << "an empty line";
    EXPECT_EQ(errors.back(), '\n') << errors;
    EXPECT_TRUE(errors.starts_with("nuberaponuka: ")) << errors;
}

INSTANTIATE_TEST_SUITE_P(Environments, NoDisplay,
                         ::testing::Values(NoDisplayCase{"DisplayUnset", "DISPLAY"},
                                           NoDisplayCase{"NoServerThere", "DISPLAY=:9999"}),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace e2e
