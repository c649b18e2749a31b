// What the choice of window system costs an X11 start on a compositor without layer-shell:
// weston (headless, with XWayland), the program started with WAYLAND_DISPLAY set as the session
// sets it, and the same with NUBERAPONUKA_PLATFORM=x11, which takes X11 at once. Each start is
// timed from just before posix_spawn to the MapNotify of its window on weston's XWayland;
// the two are alternated, and the figures printed. No test: it never fails on them.
//   build/linux/bench/bench_weston_start [--runs N]
#include "harness/Process.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the server's events until `wanted` takes one, for 10 s at the most.
template <typename Wanted> bool Await(Display* display, Wanted wanted) {
    const auto deadline = Clock::now() + 10s;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (wanted(event)) return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left.count()));
    }
}

struct Map {
    Window window; // weston's frame
    Clock::time_point at;
};
// The first map of a top-level larger than 1 × 1 that is not override-redirect.
std::optional<Map> AwaitMap(Display* display) {
    std::optional<Map> map;
    Await(display, [&](const XEvent& event) {
        if (event.type != MapNotify || event.xmap.override_redirect) return false;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, event.xmap.window, &attributes) ||
            attributes.width <= 1 || attributes.height <= 1)
            return false;
        map = Map{event.xmap.window, Clock::now()};
        return true;
    });
    return map;
}

struct Figures {
    double median, low, high; // the median, the 10th and the 90th percentile
};
Figures Summary(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.1), at(0.9)};
}

harness::Process* compositor = nullptr; // for the lost connection's report
int compositorOutput = -1;              // weston's log, read up to XWayland's display

// Where weston's XWayland goes away under the bench: say whether weston went with it, and how.
int ReportLostServer(Display*) {
    const bool running = compositor->Running();
    std::fprintf(stderr, "bench_weston_start: lost weston's XWayland (weston %s)\n",
                 running ? "runs on" : harness::DescribeExit(compositor->WaitForExit(0ms)).c_str());
    char text[4096];
    fcntl(compositorOutput, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(compositorOutput, text, sizeof text)) > 0;)
        std::fwrite(text, 1, std::size_t(n), stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 40;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::atoi(argv[++i]);
    if (!harness::InPath("weston")) {
        std::fprintf(stderr, "bench_weston_start: needs weston (Debian's weston package)\n");
        return 1;
    }
    harness::TempDir runtime("bench-weston");
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return 1;
    harness::UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
    const std::string socket = "wayland-bench";
    harness::Process weston = harness::Process::Start(
        {"weston", "--backend=headless-backend.so", "--use-pixman", "--width=1024", "--height=768",
         "--socket=" + socket, "--xwayland", "--idle-time=0"},
        {.environment = {"XDG_RUNTIME_DIR=" + runtime.Path().string(),
                         "HOME=" + runtime.Path().string(), "DISPLAY", "WAYLAND_DISPLAY"},
         .output = writeEnd.Get()});
    writeEnd = harness::UniqueFd();
    const std::string marker = "xserver listening on display ";
    std::string log;
    try {
        log = harness::ReadWithLimit(readEnd.Get(), 20s, "weston's XWayland",
                                     [&](const std::string& s) {
                                         const auto at = s.find(marker);
                                         return at != std::string::npos &&
                                                s.find('\n', at) != std::string::npos;
                                     })
                  .data;
    } catch (const harness::HarnessError& why) {
        std::fprintf(stderr, "bench_weston_start: %s\n", why.what());
        return 1;
    }
    const auto at = log.find(marker) + marker.size();
    const std::string displayName = log.substr(at, log.find('\n', at) - at);
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) {
        std::fprintf(stderr, "bench_weston_start: cannot open weston's XWayland %s\n",
                     displayName.c_str());
        return 1;
    }
    compositor = &weston;
    compositorOutput = readEnd.Get();
    XSetIOErrorHandler(ReportLostServer);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const std::vector<std::string> session = {"XDG_RUNTIME_DIR=" + runtime.Path().string(),
                                              "WAYLAND_DISPLAY=" + socket,
                                              "DISPLAY=" + displayName,
                                              "NUBERAPONUKA_PLATFORM",
                                              "WAYLAND_SOCKET",
                                              "DBUS_SESSION_BUS_ADDRESS"};
    struct Column {
        const char* label;
        std::vector<std::string> environment;
        std::vector<double> starts;
    };
    Column columns[] = {{"WAYLAND_DISPLAY set (the default choice)", session, {}},
                        {"NUBERAPONUKA_PLATFORM=x11", session, {}}};
    columns[1].environment.push_back("NUBERAPONUKA_PLATFORM=x11");
    // One start of each first, not counted: the page cache and XWayland's first client.
    for (int run = -1; run < runs; ++run)
        for (Column& column : columns) {
            XSync(display, True); // what came before this start is no part of it
            const auto before = Clock::now();
            harness::Process program =
                harness::Process::Start({BENCH_PROGRAM}, {.environment = column.environment,
                                                          .spawn = harness::Spawn::Timed});
            const auto mapped = AwaitMap(display);
            const bool running = program.Running();
            if (!mapped && running) {
                // What the start waits for, and where its window is, before it is ended.
                const std::string pid = std::to_string(program.Pid());
                const std::string look =
                    "echo wchan: $(cat /proc/" + pid + "/wchan) >&2; gdb -p " + pid +
                    " -batch -ex 'thread apply all bt' 2>&1 >&2; export DISPLAY=" + displayName +
                    "; xwininfo -root -tree >&2; for w in $(xwininfo -root -tree | "
                    "awk '/^ *0x/ {print $1}'); do xwininfo -id $w | grep -i "
                    "'window id\\|map state' >&2; xprop -id $w WM_STATE >&2; done";
                std::fflush(stderr);
                if (std::system(look.c_str()) != 0)
                    std::fprintf(stderr, "bench_weston_start: no stack taken\n");
            }
            program.Terminate();
            if (!mapped) {
                std::fprintf(stderr,
                             "bench_weston_start: no window within 10 s (%s, run %d; the program "
                             "%s): %s\n",
                             column.label, run, running ? "ran on" : "had ended",
                             program.Stderr().c_str());
                return 1;
            }
            if (run >= 0) column.starts.push_back(Milliseconds(mapped->at - before));
            // The next start waits until weston has let this window go: XWayland gives the next
            // client the ids of the one that left, and weston, taking the old window's last
            // events after the new one's window came with the same id, withdraws the new one
            // into a window of its own, where it never shows (and a map of it again trips an
            // assertion of weston's 10).
            if (!Await(display, [&](const XEvent& event) {
                    return event.type == DestroyNotify &&
                           event.xdestroywindow.window == mapped->window;
                })) {
                std::fprintf(stderr, "bench_weston_start: weston kept the window's frame 10 s\n");
                return 1;
            }
        }
    XCloseDisplay(display);
    std::printf("Start-up to the first map on headless weston's XWayland, %d runs each, "
                "alternated (ms: median [p10, p90])\n",
                runs);
    for (const Column& column : columns) {
        const Figures f = Summary(column.starts);
        std::printf("  %-42s %6.2f [%6.2f, %6.2f]\n", column.label, f.median, f.low, f.high);
    }
    std::vector<double> differences;
    for (std::size_t i = 0; i < columns[0].starts.size(); ++i)
        differences.push_back(columns[0].starts[i] - columns[1].starts[i]);
    const Figures d = Summary(differences);
    std::printf("  %-42s %6.2f [%6.2f, %6.2f]\n", "the difference, run by run", d.median, d.low,
                d.high);
    return 0;
}
