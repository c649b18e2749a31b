// The Wayland figures: the program native on a headless compositor (NUBERAPONUKA_PLATFORM=wayland:
// a layer surface on sway, on KWin a toplevel placed by the plasma shell) beside the floor
// layer-shell client (floor_wayland.cpp), and the program's
// shake native beside its shake as an X11 client of the compositor's XWayland. Each compositor
// (sway, KWin) is started by the harness on a socket and in a runtime directory of its own and
// ended by its PID.
//
//   bench_wayland [--runs N] [--quick] [--only sway|kwin] [--also LABEL=PATH]... [--out DIR]
//
// Start-up: from just before posix_spawn to the moment the client's first commit with a buffer
// attached reaches the compositor's socket, as the frame stamp loaded into the client tells
// (FrameStamp.cpp); the client connects to the compositor itself. Memory at rest: VmRSS and Pss
// 1 s after exec, of other starts without the stamp. Idle: all clients side by side, CPU and
// context switches over a quiet interval. Shaking: the program with its shake on from the start,
// its CPU and the compositor's (and XWayland's) over the same interval. It is no test: it prints
// figures and never fails on them.
#include "Compositors.h"
#include "ProcessStats.h"
#include "harness/Process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::HarnessError;
using harness::Process;

struct Options {
    int runs = 30;
    double idleSeconds = 10;
    double shakeSeconds = 10;
    int footprints = 5; // starts of each client for its memory at rest
    std::string only;   // "", "sway" or "kwin"
    std::vector<std::pair<std::string, std::string>> variants;
    fs::path out;
};

// ---- statistics ---------------------------------------------------------------------------

double Median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Cell(const std::vector<double>& values, const char* format = "%.2f") {
    if (values.empty()) return "—";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return Format(format, Median(values)) + " (" + Format(format, *low) + "–" +
           Format(format, *high) + ")";
}

// ---- the clients --------------------------------------------------------------------------

struct Client {
    std::string label;
    std::string path;
    bool program = false; // a build of the program: it is told to go native
};

std::vector<std::string> NativeEnvironment(const Compositor& compositor, const Client& client) {
    auto environment = compositor.WaylandEnvironment();
    if (client.program) environment.push_back("NUBERAPONUKA_PLATFORM=wayland");
    return environment;
}

struct StartFigures {
    std::vector<double> startup, rss, pss;
    std::vector<double> firstRequest; // exec to the client's first request
    std::vector<double> byRound;      // NaN where it failed: for ratios within a round
    int failures = 0;
    std::string failure;
};

// The moments the frame stamp (FrameStamp.cpp) sent: its tag and CLOCK_MONOTONIC time.
std::optional<Clock::time_point> Stamped(const std::string& records, char tag) {
    for (std::size_t at = 0; at + 9 <= records.size(); at += 9)
        if (records[at] == tag) {
            std::int64_t ns;
            std::memcpy(&ns, records.data() + at + 1, sizeof ns);
            return Clock::time_point(std::chrono::nanoseconds(ns));
        }
    return std::nullopt;
}

// One timed start, the frame stamp loaded into the client: exec to its first request and to its
// first frame.
void StartOnce(const Compositor& compositor, const Client& client, StartFigures& figures, int log) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw HarnessError("no pipe for the frame stamp");
    harness::UniqueFd readEnd(pipeFds[0]);
    harness::UniqueFd writeEnd(pipeFds[1]);
    auto environment = NativeEnvironment(compositor, client);
    environment.insert(environment.end(),
                       {"LD_PRELOAD=" BENCH_FRAME_STAMP, "BENCH_FRAME_STAMP_FD=3"});
    const auto start = Clock::now();
    Process process = Process::Start({client.path}, {.environment = environment,
                                                     .passedFds = {{writeEnd.Get(), 3}},
                                                     .output = log,
                                                     .spawn = harness::Spawn::Timed});
    writeEnd = harness::UniqueFd();
    std::string records;
    try {
        records = harness::ReadWithLimit(
                      readEnd.Get(), 10s, "the first frame",
                      [](const std::string& got) { return Stamped(got, 'F').has_value(); })
                      .data;
    } catch (const HarnessError&) {
    }
    const auto frame = Stamped(records, 'F');
    if (!frame) {
        ++figures.failures;
        figures.failure = client.label + ": no frame within 10 s (" +
                          harness::DescribeExit(process.WaitForExit(0ms)) + ")";
        figures.byRound.push_back(NAN);
        process.Terminate();
        return;
    }
    const double ms = Milliseconds(*frame - start);
    figures.startup.push_back(ms);
    figures.byRound.push_back(ms);
    if (const auto request = Stamped(records, 'R'))
        figures.firstRequest.push_back(Milliseconds(*request - start));
    process.Terminate();
}

// The footprint at rest of a start without the frame stamp, which would be part of it: 1 s
// after exec, well after the first frame on either compositor.
void FootprintOnce(const Compositor& compositor, const Client& client, StartFigures& figures,
                   int log) {
    Process process = Process::Start(
        {client.path}, {.environment = NativeEnvironment(compositor, client), .output = log});
    std::this_thread::sleep_for(1s); // the interval to rest, not a wait on anything
    if (auto footprint = MeasureFootprint(process.Pid())) {
        figures.rss.push_back(footprint->rssMiB);
        figures.pss.push_back(footprint->pssMiB);
    }
    process.Terminate();
}

struct Usage {
    double cpuPercent = 0;                 // of one core
    std::optional<std::uint64_t> switches; // none where threads ended meanwhile (KWin's do)
};

// CPU from schedstat, summed over the threads; where a thread ended meanwhile its share is gone
// from that sum, and the coarser utime + stime of /proc/PID/stat, which keeps it, is taken.
Usage Between(const ProcessSample& before, const ProcessSample& after) {
    const double seconds = std::chrono::duration<double>(after.at - before.at).count();
    Usage usage;
    const std::uint64_t switchesBefore = before.voluntarySwitches + before.involuntarySwitches;
    const std::uint64_t switchesAfter = after.voluntarySwitches + after.involuntarySwitches;
    if (after.runNs >= before.runNs)
        usage.cpuPercent = double(after.runNs - before.runNs) / 1e9 / seconds * 100;
    else
        usage.cpuPercent = (after.cpuSeconds - before.cpuSeconds) / seconds * 100;
    if (switchesAfter >= switchesBefore && after.runNs >= before.runNs)
        usage.switches = switchesAfter - switchesBefore;
    return usage;
}

// The usage of each of `pids` over `seconds` (nullopt for one that ended meanwhile).
std::vector<std::optional<Usage>> Watch(const std::vector<pid_t>& pids, double seconds) {
    std::vector<std::optional<ProcessSample>> before;
    for (pid_t pid : pids)
        before.push_back(SampleProcess(pid));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); // the interval itself
    std::vector<std::optional<Usage>> usage;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        auto after = SampleProcess(pids[i]);
        if (before[i] && after)
            usage.push_back(Between(*before[i], *after));
        else
            usage.push_back(std::nullopt);
    }
    return usage;
}

std::string UsageCell(const std::optional<Usage>& usage) {
    if (!usage) return "ended";
    return Format("%.2f %%", usage->cpuPercent) + ", " +
           (usage->switches ? std::to_string(*usage->switches) + " switches"
                            : std::string("switches not counted (threads ended)"));
}

// ---- one compositor -----------------------------------------------------------------------

void MeasureOn(const std::string& name, const Options& options, const std::vector<Client>& clients,
               const std::string& shaking, int log, std::ostream& out) {
    std::unique_ptr<Compositor> compositor;
    try {
        compositor = name == "sway" ? StartSway() : StartKWin();
    } catch (const HarnessError& error) {
        out << "\n## " << name << "\n\nNot measured: " << error.what() << "\n";
        return;
    }
    out << "\n## " << compositor->Name() << " (" << compositor->Version()
        << "), headless, 1024 × 768\n\n";
    std::cerr << "bench_wayland: " << name << " runs (pid " << compositor->Pid()
              << "), measuring start-ups\n";

    // Start-ups, alternated: one untimed start each first (the page cache), then the rounds,
    // every other one backwards.
    std::vector<StartFigures> figures(clients.size());
    for (std::size_t i = 0; i < clients.size(); ++i) {
        StartFigures warmUp;
        StartOnce(*compositor, clients[i], warmUp, log);
        if (!warmUp.failure.empty()) std::cerr << "bench_wayland: " << warmUp.failure << "\n";
    }
    for (int round = 0; round < options.runs; ++round)
        for (std::size_t k = 0; k < clients.size(); ++k) {
            const std::size_t i = round % 2 ? clients.size() - 1 - k : k;
            StartOnce(*compositor, clients[i], figures[i], log);
        }
    for (int round = 0; round < options.footprints; ++round)
        for (std::size_t i = 0; i < clients.size(); ++i)
            FootprintOnce(*compositor, clients[i], figures[i], log);

    // Idle: every client side by side, started directly on the compositor's socket.
    std::vector<Process> running;
    std::vector<pid_t> pids;
    for (const Client& client : clients) {
        running.push_back(Process::Start(
            {client.path}, {.environment = NativeEnvironment(*compositor, client), .output = log}));
        pids.push_back(running.back().Pid());
    }
    std::this_thread::sleep_for(2s); // let every start settle before the quiet interval
    pids.push_back(compositor->Pid());
    const auto idle = Watch(pids, options.idleSeconds);
    for (Process& process : running)
        process.Terminate();
    running.clear();

    out << "| | " << clients[0].label;
    for (std::size_t i = 1; i < clients.size(); ++i)
        out << " | " << clients[i].label;
    out << " |\n|---";
    for (std::size_t i = 0; i < clients.size(); ++i)
        out << "|---";
    out << "|\n| start-up: exec to the first commit with a buffer (ms)";
    for (const auto& f : figures)
        out << " | " << Cell(f.startup);
    out << " |\n| of it, exec to the first request (ms)";
    for (const auto& f : figures)
        out << " | " << Cell(f.firstRequest);
    out << " |\n| VmRSS at rest (MiB)";
    for (const auto& f : figures)
        out << " | " << Cell(f.rss);
    out << " |\n| Pss at rest (MiB)";
    for (const auto& f : figures)
        out << " | " << Cell(f.pss);
    out << " |\n| idle " << options.idleSeconds << " s: CPU, context switches";
    for (std::size_t i = 0; i < clients.size(); ++i)
        out << " | " << UsageCell(idle[i]);
    out << " |\n| failed start-ups";
    for (const auto& f : figures)
        out << " | " << f.failures << " of " << options.runs;
    out << " |\n\n";
    // Ratios to the floor (the second client): of the medians, and the median of the ratios
    // within a round.
    const auto& floor = figures[1];
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i == 1) continue;
        std::vector<double> ratios;
        for (std::size_t r = 0; r < figures[i].byRound.size() && r < floor.byRound.size(); ++r)
            if (!std::isnan(figures[i].byRound[r]) && !std::isnan(floor.byRound[r]))
                ratios.push_back(figures[i].byRound[r] / floor.byRound[r]);
        out << "- " << clients[i].label << " / " << clients[1].label << ": start-up "
            << Format("%.2f ×", Median(figures[i].startup) / Median(floor.startup)) << " (in-round "
            << Format("%.2f ×", Median(ratios)) << "), VmRSS "
            << Format("%+.2f MiB", Median(figures[i].rss) - Median(floor.rss)) << "\n";
    }
    out << "- the compositor while they idle: " << UsageCell(idle.back()) << "\n";
    for (const auto& f : figures)
        if (!f.failure.empty()) out << "- a failure: " << f.failure << "\n";

    // Shaking: the compositor alone first, then the program shaking natively, then through
    // XWayland.
    std::cerr << "bench_wayland: " << name << ": shaking\n";
    const auto quiet = Watch({compositor->Pid()}, options.shakeSeconds);
    out << "\nShaking, " << options.shakeSeconds
        << " s each (CPU in % of one core, from schedstat; context switches):\n\n"
           "| | the program | the compositor | XWayland |\n|---|---|---|---|\n"
           "| nothing runs | — | "
        << UsageCell(quiet[0]) << " | — |\n";
    for (const bool native : {true, false}) {
        if (!native && !compositor->HasXWayland()) {
            out << "| the program shakes as an X11 client of XWayland | not measured: the "
                   "compositor found no free X display for its XWayland | | |\n";
            continue;
        }
        Client shaker{"shaking", shaking, native};
        Process process = Process::Start(
            {shaking}, {.environment = native ? NativeEnvironment(*compositor, shaker)
                                              : compositor->X11Environment(),
                        .output = log});
        std::this_thread::sleep_for(1s); // the start, and the shake's first ticks
        std::vector<pid_t> watched{process.Pid(), compositor->Pid()};
        const auto xwayland = compositor->XWaylandPid();
        if (xwayland) watched.push_back(*xwayland);
        const auto usage = Watch(watched, options.shakeSeconds);
        out << "| "
            << (!native          ? "the program shakes as an X11 client of XWayland"
                : name == "kwin" ? "the program shakes natively (its toplevel)"
                                 : "the program shakes natively (layer surface)")
            << " | " << UsageCell(usage[0]) << " | " << UsageCell(usage[1]) << " | "
            << (xwayland ? UsageCell(usage[2]) : std::string("none")) << " |\n";
        process.Terminate();
    }
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    Options options;
    options.out = fs::absolute(fs::path(argv[0])).parent_path();
    std::vector<Client> clients = {
        {"nuberaponuka", BENCH_PROGRAM, true},
        {"floor", BENCH_FLOOR_WAYLAND, false},
        {"floor + the X libraries", BENCH_FLOOR_WAYLAND_LIBRARIES, false}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--runs" && hasValue && std::atoi(argv[i + 1]) > 0) {
            options.runs = std::atoi(argv[++i]);
        } else if (arg == "--quick") {
            options.runs = 5;
            options.footprints = 2;
            options.idleSeconds = options.shakeSeconds = 3;
        } else if (arg == "--only" && hasValue) {
            options.only = argv[++i];
        } else if (arg == "--also" && hasValue && std::strchr(argv[i + 1], '=')) {
            const std::string value = argv[++i];
            clients.push_back({value.substr(0, value.find('=')),
                               fs::absolute(value.substr(value.find('=') + 1)).string(), true});
        } else if (arg == "--out" && hasValue) {
            options.out = fs::absolute(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--runs N] [--quick] [--only sway|kwin] [--also LABEL=PATH]... "
                         "[--out DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    // On a shared machine the harness, the compositors and the clients run at a higher
    // priority, as bench does.
    if (setpriority(PRIO_PROCESS, 0, -10) != 0)
        std::fprintf(stderr, "bench_wayland: cannot renice (%s); figures will be noisier\n",
                     std::strerror(errno));
    fs::create_directories(options.out);
    const fs::path logPath = options.out / "wayland-programs.log";
    harness::UniqueFd log(open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    std::ostringstream out;
    out << "# Wayland figures\n\nload average before: " << ReadText("/proc/loadavg");
    const auto began = Clock::now();
    for (const std::string name : {"sway", "kwin"})
        if (options.only.empty() || options.only == name)
            MeasureOn(name, options, clients, BENCH_SHAKING, log.Get(), out);
    out << "\nload average after: " << ReadText("/proc/loadavg")
        << Format("the run took %.1f min\n",
                  std::chrono::duration<double>(Clock::now() - began).count() / 60);
    std::cout << out.str();
    std::ofstream(options.out / "results-wayland.md") << out.str();
    return 0;
}
