// Starts an installed program on a private Xvfb, waits until the program maps its window, checks
// the window's title and class against the desktop entry's, then asks the window to close the way
// a desktop's close command does (WM_DELETE_WINDOW) and waits for the program to end by itself.
// Usage: packaging_launch_check PROGRAM TITLE WM_CLASS
#include "Harness.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

// Only a hang reaches it; a machine busy with a parallel ctest may be slow to start a program.
constexpr auto StepTimeout = 30s;

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program's mapped top-level window, once there is one; None if the program ends first.
Window WaitForWindowOf(const e2e::XServer& server, e2e::Process& program) {
    Display* d = server.display();
    Window found = None;
    const bool settled = e2e::WaitUntil(
        [&] {
            for (Window w : e2e::FindWindowsByPid(d, program.Pid()))
                if (!e2e::IsOverrideRedirect(d, w) && e2e::IsWindowViewable(d, w)) found = w;
            return found != None || !program.Running();
        },
        StepTimeout, "the program's window to be mapped");
    if (!settled) throw Failure("no window of the program was mapped");
    return found;
}

void Run(const std::string& programPath, const std::string& expectedTitle,
         const std::string& expectedClass) {
    e2e::XServer server;
    Display* d = server.display();
    auto program = server.Start({programPath});
    auto diagnose = [&](const std::string& what) {
        return Failure(what + "\n--- its stderr:\n" + program->Stderr());
    };

    const Window window = WaitForWindowOf(server, *program);
    if (window == None)
        throw diagnose("the program ended before it showed a window: " +
                       e2e::DescribeExit(program->WaitForExit(0ms)));

    const std::string title = e2e::StringProperty(d, window, "_NET_WM_NAME").value_or("");
    const std::string windowClass = e2e::ReadWmClass(d, window).value_or(e2e::WmClass{}).className;
    std::printf("window 0x%lx: title \"%s\", class \"%s\"\n", window, title.c_str(),
                windowClass.c_str());
    if (title != expectedTitle)
        throw Failure("the window's title is not the desktop entry's Name \"" + expectedTitle +
                      "\"");
    if (windowClass != expectedClass)
        throw Failure("the window's class is not the desktop entry's StartupWMClass \"" +
                      expectedClass + "\"");

    const auto protocols = e2e::AtomListProperty(d, window, "WM_PROTOCOLS");
    if (std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW") == protocols.end())
        throw Failure("the window does not take WM_DELETE_WINDOW, so a close command kills it");
    e2e::SendDeleteWindow(d, window);

    const auto status = program->WaitForExit(StepTimeout);
    if (status != 0)
        throw diagnose("after WM_DELETE_WINDOW the program's state is " +
                       e2e::DescribeExit(status) + ", not exit code 0");
    std::printf("closed by WM_DELETE_WINDOW; it ended with exit code 0\n");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM TITLE WM_CLASS\n", argv[0]);
        return 2;
    }
    try {
        Run(argv[1], argv[2], argv[3]);
        return 0;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", argv[1], failure.what());
        return 1;
    }
}
