// Nothing a test starts outlives it: a daemon that forked away from the process the test
// started, a window manager's session bus and the services the bus started for it, all end
// with the server they came with.
#include <gtest/gtest.h>

#include "Harness.h"

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace e2e {
namespace {

std::string Listed(const std::vector<std::string>& processes) {
    std::string text;
    for (const std::string& process : processes)
        text += "\n  " + process;
    return text;
}

pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

TEST(Leftovers, ADaemonThatForkedAwayEndsWithTheServer) {
    pid_t daemon = 0;
    {
        XServer server;
        // A session and a group of its own, its parent gone at once: what a daemon does.
        auto starter = server.Start({"sh", "-c", "setsid sleep 600 >/dev/null 2>&1 & echo $!"});
        ASSERT_EQ(starter->WaitForExit(), 0) << starter->Stderr();
        daemon = pid_t(std::stol(starter->Stdout()));
        ASSERT_EQ(kill(daemon, 0), 0) << "the daemon did not start";
        EXPECT_EQ(ParentOf(daemon), getpid()) << "the orphan went to another process";
    }
    EXPECT_NE(kill(daemon, 0), 0) << "the daemon outlived its server";
    const auto left = Descendants();
    EXPECT_TRUE(left.empty()) << "still running:" << Listed(left);
}

// xfwm4 asks its bus for xfconfd, which the bus starts: three processes of three kinds.
TEST(Leftovers, AWindowManagerWithItsBusEndsWithTheServer) {
    if (!InPath("xfwm4")) GTEST_SKIP() << "xfwm4 is not installed";
    {
        XServer server({.windowManager = true, .manager = WindowManagerKind::Xfwm4});
        EXPECT_TRUE(server.WindowManagerRunning());
        EXPECT_GE(Descendants().size(), 3u)
            << "expected Xvfb, xfwm4 and its bus at least:" << Listed(Descendants());
    }
    const auto left = Descendants();
    EXPECT_TRUE(left.empty()) << "still running:" << Listed(left);
}

// A wait that cannot be given a limit of its own (here a child that never ends, waited on
// without one) is ended by its WaitLimit, with what it waited for, and takes the child along.
TEST(WaitLimits, AWaitBeyondItsLimitSaysWhatItWaitedForAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Process sleeper({"sleep", "600"});
            WaitLimit limit("a sleeper that never wakes", 200ms);
            waitpid(sleeper.Pid(), nullptr, 0);
        },
        ::testing::ExitedWithCode(124), "gave up after 200 ms waiting for: a sleeper that never");
}

} // namespace
} // namespace e2e
