// The benchmark harness. On an Xvfb of its own it measures, in one run, the program beside a
// floor program and peers from x11-apps, alternating them: start-up, footprint at rest and after
// the menu and a box, CPU and wake-ups while idle, CPU and tick regularity while shaking, a
// SIGSTOP that must not turn into a burst of ticks, menu latency, and the Windows build under
// Wine. It prints a table of medians with their ranges and writes a plot of the tick intervals.
// It never fails on a figure: the figures are for people to read.
#include "Measure.h"
#include "harness/Xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

using namespace bench;
using harness::InPath;
using harness::UniqueFd;
using harness::Xvfb;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The defaults are those of a full run; Parse overwrites them from the command line. Bench keeps
// only a reference to this object, so it has to outlive the Bench; main holds it for the whole of
// Run.
struct Options {
    int runs = 30;
    double idleSeconds = 10;
    double shakeSeconds = 10;
    int menuCycles = 20;
    int wineRuns = 10;
    bool wine = true;
    bool startupOnly = false;
    bool wineOnly = false;
    bool trace = false;
    bool help = false;
    fs::path out;
    std::string program = BENCH_PROGRAM;
    std::string floor = BENCH_FLOOR;
    std::string picture = BENCH_PICTURE;
    std::string exe = BENCH_WINDOWS_EXE;
    std::vector<std::pair<std::string, std::string>> variants; // --also LABEL=PATH
};

// The two %s in the text take `self` and BENCH_WINDOWS_EXE, in that order. The defaults in the
// text, such as 30 runs, are written out by hand, so a change in Options has to be made here as
// well.
void PrintHelp(const char* self) {
    std::printf(
        "usage: %s [--runs N] [--quick] [--startup-only] [--trace] [--no-wine] [--exe PATH]\n"
        "          [--also LABEL=PATH]... [--out DIR]\n"
        "  --runs N    start-ups of each program (default 30), alternated\n"
        "  --quick     5 runs, 3 s windows: to try the harness, not for figures\n"
        "  --startup-only  only start-up and footprint\n"
        "  --wine-only     only the Windows build under Wine\n"
        "  --trace     one line per start-up on stderr: created, mapped, shaped, painted\n"
        "  --no-wine   skip the Windows build under Wine\n"
        "  --also LABEL=PATH  another build of the program, measured like it in a column\n"
        "              of its own and alternated with the rest (before/after figures)\n"
        "  --exe PATH  the Windows build (default %s)\n"
        "  --out DIR   where results.md, the plot and the logs go (default: beside "
        "the harness)\n",
        self, BENCH_WINDOWS_EXE);
}

// Gives nothing for an unknown option, a missing value, a run count below 1 or an --also without
// '='; main then prints the help and exits with 2. --help is a valid parse and exits with 0.
std::optional<Options> Parse(int argc, char** argv) {
    Options options;
    options.out = fs::absolute(fs::path(argv[0])).parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Fetches the value that follows an option. It advances the loop's own `i`, captured by
        // reference, so the loop does not go on to read the value as an option.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--runs") {
            auto v = value();
            // atoi gives 0 for text that does not begin with a number, so "abc" is refused by the
            // same test as "0". At least one round is needed for a median.
            if (!v || std::atoi(v->c_str()) < 1) return std::nullopt;
            options.runs = std::atoi(v->c_str());
        } else if (arg == "--quick") {
            // The options take effect from left to right: "--quick --runs 12" makes 12 rounds with
            // the short windows, while "--runs 12 --quick" makes 5.
            options.runs = 5;
            options.idleSeconds = options.shakeSeconds = 3;
            options.menuCycles = 5;
            options.wineRuns = 3;
        } else if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--startup-only") {
            options.startupOnly = true;
        } else if (arg == "--wine-only") {
            options.wineOnly = true;
        } else if (arg == "--trace") {
            options.trace = true;
        } else if (arg == "--no-wine") {
            options.wine = false;
        } else if (arg == "--also") {
            auto v = value();
            if (!v || v->find('=') == std::string::npos) return std::nullopt;
            // The split is at the first '=', so "old=/tmp/a=b" gives the label "old" and the path
            // "/tmp/a=b". A relative path is resolved here against the directory the harness was
            // started in.
            options.variants.emplace_back(v->substr(0, v->find('=')),
                                          fs::absolute(v->substr(v->find('=') + 1)).string());
        } else if (arg == "--exe") {
            auto v = value();
            if (!v) return std::nullopt;
            options.exe = *v;
        } else if (arg == "--out") {
            auto v = value();
            if (!v) return std::nullopt;
            options.out = fs::absolute(*v);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// ---- statistics ---------------------------------------------------------------------------

double Quantile(std::vector<double> values, double q) {
    // `values` is a copy, so the sorting leaves the caller's order alone; startupByRound and the
    // tick intervals are kept in the order of time. There must be at least one value, since size()
    // - 1 wraps round for none; Median tests for that before it calls.
    std::sort(values.begin(), values.end());
    // Interpolates between the two nearest ranks. For {10, 20, 30, 40} and q = 0.5 the position is
    // 1.5, so the result is 20 + (30 - 20) × 0.5 = 25.
    const double position = q * double(values.size() - 1);
    const auto below = std::size_t(std::floor(position));
    // At q = 1, or with a single value, `below` is already the last index; the limit keeps `above`
    // from going past the end.
    const auto above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}
// NaN stands for "no figure": it passes through divisions unharmed, Number prints it as a dash,
// and a comparison with it is false. Min and Max keep to the same rule.
double Median(const std::vector<double>& values) {
    return values.empty() ? NAN : Quantile(values, 0.5);
}
double Min(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::min_element(values.begin(), values.end());
}
double Max(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// `format` must hold exactly one conversion for a double. snprintf cuts a text longer than 63
// characters and still terminates it.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "median (min–max)", or a dash when there is nothing.
std::string Cell(const std::vector<double>& values, const char* format = "%.1f") {
    if (values.empty()) return "—";
    // A single value has no range worth printing. For three values {3, 1, 2} the cell reads "2.0
    // (1.0–3.0)".
    if (values.size() == 1) return Format(format, values[0]);
    return Format(format, Median(values)) + " (" + Format(format, Min(values)) + "–" +
           Format(format, Max(values)) + ")";
}

// ---- the machine --------------------------------------------------------------------------

std::string CpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    // The kernel repeats the line for each logical CPU, and the first is enough. The + 2 steps
    // over the colon and the blank after it. Some architectures have no such line, and the result
    // is then "unknown".
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown";
}

// The averages over 1, 5 and 15 minutes. Bench reads them before it starts its Xvfb, so that the
// report shows the load the machine had without the harness's own work.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string Kernel() {
    // Zeroed first, so that a failing uname leaves empty strings rather than whatever was on the
    // stack.
    utsname name{};
    uname(&name);
    return std::string(name.sysname) + " " + name.release;
}

// ---- figures ------------------------------------------------------------------------------

struct Figures {
    // A vector gets a value only from a round that came far enough to measure it: a failed start
    // adds none to `startup`, a menu that stayed shut none to `menuCold`. Their lengths can
    // therefore differ, and equal indices need not mean the same round. Only startupByRound,
    // below, can be paired by index.
    std::vector<double> startup, mapped, rss, pss, rssAfter, pssAfter, menuCold, menuColdFromPress;
    std::vector<double> startupByRound; // NaN where the start failed: for ratios within a round
    int runs = 0;
    int failures = 0;
    std::string failure;     // the latest reason a run failed
    std::string menuFailure; // the latest reason the menu or the box could not be shown
    bool keptPainting = false;
    std::optional<std::size_t> mismatches; // pixels that differ from the picture
    // Stays empty where the idle measurement was left out, the program did not start, or one of
    // its two samples could not be taken; the report then shows a dash.
    std::optional<Usage> idle;
};

// Shake fills the moves, the moments and the usage; Analyse derives the rest from them. Where
// `failure` is set, Analyse has not run and the derived members still have their defaults.
struct Ticks {
    // One list for the shaking, the stop and the second after it. Analyse tells the phases apart
    // by the four moments below, which are taken in the order they are declared.
    std::vector<Move> moves;
    Clock::time_point shakeFrom, shakeTo, stoppedAt, continuedAt;
    std::optional<Usage> usage;
    std::optional<Usage> serverUsage; // the wineserver's, under Wine
    std::string failure;
    // From the moves:
    std::vector<Clock::time_point> tickTimes;
    std::vector<double> intervals; // within the shaking window only
    int movesRightAfterContinue = 0;
    int movesWhileStopped = 0;
    // This and the next remain NaN when no tick, or only one, was seen after SIGCONT.
    double firstTickAfterContinueMs = NAN;
    double nextIntervalMs = NAN;
    // Says that the shake was picked and the window was seen to move, not that the CPU was
    // sampled: `usage` can still be empty, so whoever reads it tests it as well.
    bool Ok() const { return failure.empty(); }
};

// A tick moves the window down and left, or up and right: two ConfigureNotify, the vertical
// move first. A tick starts wherever the vertical position changes.
void Analyse(Ticks& ticks) {
    std::optional<int> lastY;
    for (const Move& move : ticks.moves) {
        // The first move recorded counts as the start of a tick, having nothing before it. With y
        // going 60, 60, 50, 50 the first and the third move start ticks, and the second and fourth
        // are their horizontal halves.
        if (!lastY || move.y != *lastY) ticks.tickTimes.push_back(move.at);
        lastY = move.y;
    }
    // Both ends of an interval have to lie within the shaking window. The gap of 200 ms and more
    // across the SIGSTOP is thereby kept out of the median, the p99 and the maximum.
    for (std::size_t i = 1; i < ticks.tickTimes.size(); ++i)
        if (ticks.tickTimes[i - 1] >= ticks.shakeFrom && ticks.tickTimes[i] <= ticks.shakeTo)
            ticks.intervals.push_back(Milliseconds(ticks.tickTimes[i] - ticks.tickTimes[i - 1]));
    for (const Move& move : ticks.moves) {
        // The 15 ms window is shorter than the 20 ms period, so a regular rhythm puts one tick,
        // that is two moves, into it right after SIGCONT. More moves than that mean that missed
        // ticks were made up for.
        if (move.at >= ticks.stoppedAt && move.at < ticks.continuedAt) ++ticks.movesWhileStopped;
        if (move.at >= ticks.continuedAt && move.at < ticks.continuedAt + 15ms)
            ++ticks.movesRightAfterContinue;
    }
    // The ticks are in order of time, so the first one at or after SIGCONT ends the search. A
    // horizontal move left over from a tick cut in two by the stop counts among the moves above,
    // but is no tick here.
    auto first = std::find_if(ticks.tickTimes.begin(), ticks.tickTimes.end(),
                              [&](auto t) { return t >= ticks.continuedAt; });
    if (first != ticks.tickTimes.end()) {
        ticks.firstTickAfterContinueMs = Milliseconds(*first - ticks.continuedAt);
        // The recording may end after this tick; without a later one there is no interval to take.
        if (first + 1 != ticks.tickTimes.end())
            ticks.nextIntervalMs = Milliseconds(*(first + 1) - *first);
    }
}

bool NoBurst(const Ticks& ticks) {
    // Two moves are one tick. A timer that made up for the stop would owe 200 / 20 = 10 ticks, or
    // 20 moves. The next tick may come up to 5 ms early against the 20 ms rhythm. If it was never
    // seen, nextIntervalMs is NaN and the comparison fails.
    return ticks.Ok() && ticks.movesRightAfterContinue == 2 && ticks.nextIntervalMs >= 15;
}

// Opens the menu of a running program and picks the item under `key`.
bool PickFromMenu(XWatch& watch, const Launch& launch, Point click, const char* key,
                  std::string& failure) {
    // Returns false with the reason in `failure` if the menu does not open or does not close; on
    // success `failure` is left as it was.
    MenuOpening opening = OpenMenu(watch, launch, click);
    if (!opening.Ok()) {
        failure = opening.failure;
        return false;
    }
    if (!PressAndWaitGone(watch, key, opening.menu)) {
        failure = std::string("the menu stayed open after the key ") + key;
        // Tries to close the menu that ignored the key, so that it does not stay open over what is
        // measured next. The result is not looked at, as the failure is already recorded.
        PressAndWaitGone(watch, "Escape", opening.menu);
        return false;
    }
    return true;
}

// Shakes the program for `seconds`, stops it for 200 ms, lets it go on for one more second.
Ticks Shake(XWatch& watch, Launch& launch, Point click, double seconds,
            std::optional<pid_t> alsoCount = std::nullopt) {
    Ticks ticks;
    // The key k picks the menu's item that starts the shaking. Nothing here ends the shaking
    // again: the caller ends the process afterwards.
    if (!PickFromMenu(watch, launch, click, "k", ticks.failure)) return ticks;
    std::vector<Move> warmUp;
    // Half a second of shaking that goes into no figure. It keeps the closing of the menu and the
    // first ticks out of the window, and shows whether the window moves at all before the long
    // recording begins.
    RecordMoves(watch, launch.window, Clock::now() + 500ms, warmUp);
    if (warmUp.empty()) {
        ticks.failure = "the window did not move after the shake was picked";
        return ticks;
    }
    // The samples enclose the shaking window alone: the second is taken before the SIGSTOP, since
    // 200 ms without work would lower the CPU share.
    const auto before = SampleProcess(launch.process.Pid());
    const auto alsoBefore = alsoCount ? SampleProcess(*alsoCount) : std::nullopt;
    ticks.shakeFrom = Clock::now();
    // A duration in double does not convert by itself to the clock's integer ticks, hence the
    // cast. The same `ticks.moves` goes to all three recordings, because Analyse needs the moves
    // before, during and after the stop together.
    RecordMoves(watch, launch.window,
                ticks.shakeFrom + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(seconds)),
                ticks.moves);
    ticks.shakeTo = Clock::now();
    const auto after = SampleProcess(launch.process.Pid());
    if (before && after) ticks.usage = UsageBetween(*before, *after);
    // Under Wine part of the work is done in the wineserver, which the program's own sample does
    // not contain. Its usage is taken over the same window.
    if (alsoCount) {
        const auto alsoAfter = SampleProcess(*alsoCount);
        if (alsoBefore && alsoAfter) ticks.serverUsage = UsageBetween(*alsoBefore, *alsoAfter);
    }
    // The moment is taken before the signal is sent, here and for SIGCONT below. A move that
    // SIGCONT brings about thus cannot be stamped earlier than continuedAt and be counted as made
    // while stopped.
    ticks.stoppedAt = Clock::now();
    launch.process.Signal(SIGSTOP);
    RecordMoves(watch, launch.window, ticks.stoppedAt + 200ms, ticks.moves);
    ticks.continuedAt = Clock::now();
    launch.process.Signal(SIGCONT);
    RecordMoves(watch, launch.window, ticks.continuedAt + 1s, ticks.moves);
    Analyse(ticks);
    return ticks;
}

// ---- the plot -----------------------------------------------------------------------------

void Plot(const Ticks& ticks, const fs::path& out, int log) {
    // One tick has no interval. Since ticks come from moves, two ticks also guarantee that `moves`
    // is not empty where its front is read below. A failed shake ends here too.
    if (ticks.tickTimes.size() < 2) return;
    const auto origin = ticks.tickTimes.front();
    auto seconds = [&](Clock::time_point t) {
        return std::chrono::duration<double>(t - origin).count();
    };
    const fs::path data = out / "tick-intervals.dat";
    {
        // The block closes the file, and so flushes it, before gnuplot is started to read it; the
        // script below is handled the same way.
        std::ofstream file(data);
        file << "# seconds since the first tick, interval to the previous tick (ms)\n";
        // Takes every interval, the gap across the SIGSTOP included, unlike `Ticks::intervals`.
        // The plot's logarithmic axis up to 1000 ms has room for both that gap and the 20 ms
        // rhythm.
        for (std::size_t i = 1; i < ticks.tickTimes.size(); ++i)
            file << seconds(ticks.tickTimes[i]) << ' '
                 << Milliseconds(ticks.tickTimes[i] - ticks.tickTimes[i - 1]) << '\n';
        // Two blank lines end a data set for gnuplot: what is above is "index 0" in the script,
        // what follows "index 1". One blank line would only break the curve.
        file << "\n\n# ms from SIGCONT, vertical offset of the window (px), one row a move\n";
        // The smallest y becomes offset 0, so the second plot's fixed y range fits wherever the
        // window stood on the screen.
        int base = ticks.moves.front().y;
        for (const Move& m : ticks.moves)
            base = std::min(base, m.y);
        for (const Move& m : ticks.moves) {
            const double ms = Milliseconds(m.at - ticks.continuedAt);
            // The same limits as the script's xrange: the 200 ms of the stop with 120 ms on either
            // side. They have to be changed together.
            if (ms >= -320 && ms <= 120) file << ms << ' ' << m.y - base << '\n';
        }
    }
    const double stop = seconds(ticks.stoppedAt);
    const double resume = seconds(ticks.continuedAt);
    // Negative, because the second plot counts from SIGCONT: with a stop of 200 ms the shaded box
    // runs from -200 to 0, and its label is centred at -100. The first plot uses seconds from the
    // first tick instead.
    const double stopFromContinue = Milliseconds(ticks.stoppedAt - ticks.continuedAt);
    const fs::path script = out / "tick-intervals.gp";
    {
        std::ofstream file(script);
        file << "set terminal pngcairo size 1000,720 font 'DejaVu Sans,10'\n"
             << "set output '" << (out / "tick-intervals.png").string() << "'\n"
             << "set multiplot layout 2,1 title 'Shake ticks (20 ms timer), seen from outside as "
                "ConfigureNotify; Xvfb, no window manager'\n"
             << "set grid\nset key bottom left opaque box\n"
             << "set title 'Interval between consecutive ticks'\n"
             << "set xlabel 'seconds since the first tick'\nset ylabel 'interval (ms)'\n"
             << "set logscale y\nset yrange [2:1000]\n"
             << "set object 1 rect from " << stop << ", graph 0 to " << resume
             << ", graph 1 fc rgb '#ff9999' fs solid 0.6 noborder behind\n"
             << "set label 1 'SIGSTOP for 200 ms' at " << stop << ", 600 right offset -1,0\n"
             << "plot '" << data.string()
             << "' index 0 using 1:2 with points pt 7 ps 0.4 lc rgb '#1f4e9a' title 'interval', "
                "20 with lines dt 2 lc rgb '#999999' title '20 ms'\n"
             << "unset logscale y\nunset object 1\nunset label 1\n"
             << "set title 'Every move around the SIGSTOP (a tick is two moves, vertical then "
                "horizontal): one tick right after SIGCONT, then the 20 ms rhythm'\n"
             << "set xlabel 'ms from SIGCONT'\nset ylabel 'vertical offset (px)'\n"
             << "set yrange [-3:25]\nset xrange [-320:120]\nset key top left opaque box\n"
             << "set object 2 rect from " << stopFromContinue
             << ", graph 0 to 0, graph 1 fc rgb '#ff9999' fs solid 0.6 noborder behind\n"
             << "set label 2 'stopped' at " << stopFromContinue / 2 << ", 8 center\n"
             << "plot '" << data.string()
             << "' index 1 using 1:2 with steps lc rgb '#1f4e9a' title 'window y', '' index 1 "
                "using 1:2 with points pt 7 ps 0.6 lc rgb '#c0392b' title 'a move'\n"
             << "unset multiplot\n";
    }
    // Asked only now, so that the data and the script are there to be plotted elsewhere even
    // without gnuplot on this machine.
    if (!InPath("gnuplot")) {
        std::fprintf(stderr, "bench: gnuplot is not installed (package gnuplot-nox): no plot\n");
        return;
    }
    Process gnuplot = Process::Start({"gnuplot", script.string()}, {.output = log});
    if (!gnuplot.WaitForExit(60s)) std::fprintf(stderr, "bench: gnuplot did not finish\n");
}

// ---- the run ------------------------------------------------------------------------------

void Progress(const std::string& text) {
    // Goes to stderr, because stdout carries the report and may be redirected into a file.
    std::fprintf(stderr, "bench: %s\n", text.c_str());
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no error of its own; Run hands the
    // bytes to ReadBmp and reports from its answer.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Number(double value, const char* format = "%.2f") {
    // A ratio with a missing side is NaN as well, so it comes out as a dash without a test at the
    // caller.
    return std::isnan(value) ? "—" : Format(format, value);
}

// `skipped` means that no timing under Wine was made, though exeBytes may be known all the same.
// `failure` is the latest start that went wrong, and can stand beside figures from the runs that
// worked.
struct WineFigures {
    std::string skipped; // why there are none
    std::uintmax_t exeBytes = 0;
    std::vector<double> mapped;
    std::optional<Ticks> ticks;
    std::string failure;
};

// What a build of the program shows alone: later menus, then the shake and a SIGSTOP.
struct Alone {
    // Holds at most one value fewer than the cycles asked for, since the first menu of the process
    // is left out: 20 cycles give up to 19.
    std::vector<double> menuWarm;
    std::string menuFailure;
    Ticks ticks;
};

// What the measurements of one run share, and what they found.
struct Bench {
    Bench(const Options& runOptions, UniqueFd programLog, const Picture& shown);

    int Log() const { return log.Get(); }

    // A reference, not a copy: the Options passed to the constructor must live as long as the
    // Bench.
    const Options& options;
    UniqueFd log; // what the programs print
    Picture picture;
    Point click; // where the harness clicks the program's window
    std::string loadBefore;
    bool reniced = false;
    Clock::time_point began;
    // The order of these members matters, as it is the order of their initialisation. `log`
    // precedes the Xvfb, which writes to it; the load is read and the priority raised before the
    // server starts and inherits it; the watch comes last because it connects to that server.
    // Destruction runs backwards, so the connection closes before its server goes.
    Xvfb xvfb;
    XWatch watch;
    std::vector<Program> programs;      // the program first, the floor second
    std::vector<Figures> figures;       // one per program
    std::map<std::size_t, Alone> alone; // per build of the program
    WineFigures wine;
    // Parts of the report a measurement writes itself, printed after the tables in this order.
    std::vector<std::string> sections;
};
// Indices into `programs` and `figures`, and Ours into `alone` too. The constructor has to put the
// program first and the floor second; an entry placed before them would make the targets compare
// the wrong programs.
constexpr std::size_t Ours = 0;
constexpr std::size_t Floor = 1;

Bench::Bench(const Options& runOptions, UniqueFd programLog, const Picture& shown)
    : options(runOptions), log(std::move(programLog)), picture(shown), click(SafeClickPoint(shown)),
      loadBefore(LoadAverage()),
      // On a shared machine other people's builds would stretch every figure: the harness, its
      // Xvfb and the programs (which inherit it) run at a higher priority where it is allowed.
      reniced(setpriority(PRIO_PROCESS, 0, -10) == 0), began(Clock::now()), xvfb({.output = Log()}),
      watch(xvfb.DisplayName()) {
    const std::vector<std::string> environment = {"DISPLAY=" + xvfb.DisplayName()};
    Progress("Xvfb " + xvfb.DisplayName() + " is up; results go to " + options.out.string());
    // hasMenu marks a build of the program: it gets the first menu and a box on each start, and a
    // turn alone on the screen with a column in the second table. The others are measured for
    // start-up, memory and idling only.
    programs = {
        {.label = "nuberaponuka",
         .argv = {options.program},
         .environment = environment,
         .hasMenu = true},
        {.label = "floor", .argv = {options.floor}, .environment = environment},
    };
    // A further floor that the build may provide. It gets a column of its own but takes no part in
    // the targets, which compare with Floor.
    if (const std::string path = BENCH_FLOOR_LIBRARIES; !path.empty())
        programs.push_back({.label = "floor + the program's libraries",
                            .argv = {path},
                            .environment = environment});
    for (const auto& [label, path] : options.variants)
        programs.push_back(
            {.label = label, .argv = {path}, .environment = environment, .hasMenu = true});
    // The peers are optional: one that is not in PATH is announced and gets no column. The label
    // "xeyes -shape" is looked up again in TargetsSection, so the two spellings have to agree.
    for (const auto& [label, argv, shapes] :
         std::vector<std::tuple<std::string, std::vector<std::string>, bool>>{
             {"xeyes -shape", {"xeyes", "-shape"}, true},
             {"oclock", {"oclock"}, true},
             {"xclock", {"xclock"}, false}})
        if (InPath(argv[0]))
            programs.push_back(
                {.label = label, .argv = argv, .environment = environment, .shapes = shapes});
        else
            Progress(argv[0] + " is not installed (package x11-apps): left out");
    // Comes after the last push_back, since the measurements use one index for a program and its
    // figures.
    figures.resize(programs.size());
}

// ---- the measurements on a started program --------------------------------------------------

// Memory: the footprint once the start-up has settled.
void MemoryAtRest(const Launch& launch, Figures& f) {
    // A footprint that cannot be read adds nothing, so there may be fewer memory values than
    // starts. RSS and Pss are added together and stay in step.
    if (auto at = MeasureFootprint(launch.process.Pid())) {
        f.rss.push_back(at->rssMiB);
        f.pss.push_back(at->pssMiB);
    }
}

// Menu latency of the first menu of a fresh process, then a box, then the memory after both.
void FirstMenuAndBox(XWatch& watch, const Launch& launch, Point click, Figures& f) {
    // Has to be the first menu this process opens, or the latency is no longer a cold one. Each
    // early return leaves rssAfter and pssAfter without a value, so those figures come only from
    // processes that have shown both the menu and the box.
    MenuOpening opening = OpenMenu(watch, launch, click);
    if (!opening.Ok()) {
        f.menuFailure = opening.failure;
        return;
    }
    f.menuCold.push_back(opening.latencyMs);
    f.menuColdFromPress.push_back(opening.fromPressMs);
    // The key s picks the item that shows the box. Waiting for the menu to go first keeps it from
    // being open when the box is awaited.
    if (!PressAndWaitGone(watch, "s", opening.menu)) {
        f.menuFailure = "the menu stayed open after the key s";
        PressAndWaitGone(watch, "Escape", opening.menu);
        return;
    }
    const Window box = WaitForBox(watch, launch, Clock::now() + 3s);
    if (box == None) {
        f.menuFailure = "no box was mapped within 3 s of the key s";
        return;
    }
    if (!PressAndWaitGone(watch, "Return", box)) {
        // The box has been shown by now, but the memory is not taken: with the box still open it
        // would not compare with the other rounds.
        f.menuFailure = "the box stayed open after Enter";
        return;
    }
    watch.TapKey("Escape"); // nothing may be left open
    WaitStill(watch, 100ms, Clock::now() + 1s);
    if (auto at = MeasureFootprint(launch.process.Pid())) {
        f.rssAfter.push_back(at->rssMiB);
        f.pssAfter.push_back(at->pssMiB);
    }
}

// Menu latency of the later menus of one process, each closed with Esc.
void LaterMenus(XWatch& watch, const Launch& launch, Point click, int cycles, Alone& alone) {
    for (int i = 0; i < cycles; ++i) {
        MenuOpening opening = OpenMenu(watch, launch, click);
        if (!opening.Ok()) {
            // The latencies gathered so far are kept; the reason appears in the report's "what
            // failed" row.
            alone.menuFailure = opening.failure;
            break;
        }
        if (i > 0) alone.menuWarm.push_back(opening.latencyMs); // the first one is a cold one
        // The next cycle needs a closed menu: its click is meant for the program's window, and its
        // latency for a menu opened anew.
        if (!PressAndWaitGone(watch, "Escape", opening.menu)) {
            alone.menuFailure = "Esc did not close the menu";
            break;
        }
        WaitStill(watch, 50ms, Clock::now() + 1s);
    }
}

// ---- the measurements of a run ------------------------------------------------------------

// Start-up of every program, alternated round by round; on each start its memory at rest and,
// for the builds of the program, the first menu and a box.
void StartUp(Bench& b) {
    // One untimed start of each fills the page cache; the builds and the floor must show the
    // picture as it is.
    for (std::size_t p = 0; p < b.programs.size(); ++p) {
        // These starts are made under --startup-only and --wine-only as well. Their failures are
        // only printed and do not count among the failed start-ups.
        Launch launch = StartAndWait(b.watch, b.programs[p], b.Log());
        // The comparison needs the window on the screen, so it comes before EndAndClear. The floor
        // is named separately because it has no menu; its count is the baseline shown beside the
        // builds'.
        if (launch.Ok() && (b.programs[p].hasMenu || p == Floor))
            b.figures[p].mismatches = PictureMismatches(b.watch, launch, b.picture);
        if (!launch.Ok()) Progress(b.programs[p].label + ": " + launch.failure);
        EndAndClear(b.watch, launch);
    }

    Progress("start-up and footprint: " + std::to_string(b.options.runs) + " rounds");
    for (int round = 0; round < (b.options.wineOnly ? 0 : b.options.runs); ++round) {
        // Even rounds go forward, odd ones backward: three programs run as 0, 1, 2 and then 2, 1,
        // 0. A load that slowly rises or falls thus does not favour whichever program stands
        // first.
        std::vector<std::size_t> order(b.programs.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = round % 2 == 0 ? i : order.size() - 1 - i;
        for (std::size_t p : order) {
            Figures& f = b.figures[p];
            ++f.runs;
            Launch launch = StartAndWait(b.watch, b.programs[p], b.Log());
            // Exactly one entry a round, NaN for a failed start, so that index i is round i for
            // each program. TargetsSection divides the program's entry by the floor's at the same
            // index; leaving failures out would pair different rounds.
            f.startupByRound.push_back(launch.Ok() ? launch.startupMs : NAN);
            if (!launch.Ok()) {
                ++f.failures;
                f.failure = launch.failure;
                // A failed start may still have a process or a window. It is cleared away before
                // the next program starts, as after a good start.
                EndAndClear(b.watch, launch);
                continue;
            }
            f.startup.push_back(launch.startupMs);
            f.mapped.push_back(launch.mappedMs);
            f.keptPainting = f.keptPainting || launch.keptPainting;
            if (b.options.trace)
                std::fprintf(stderr,
                             "  %-14s created %6.2f  mapped %6.2f  painted %6.2f  ready %6.2f ms\n",
                             b.programs[p].label.c_str(), launch.createdMs, launch.mappedMs,
                             launch.paintedMs, launch.startupMs);
            // Before the menu and the box, whose memory would otherwise be part of the figure at
            // rest.
            MemoryAtRest(launch, f);
            if (b.programs[p].hasMenu) FirstMenuAndBox(b.watch, launch, b.click, f);
            EndAndClear(b.watch, launch);
        }
        if ((round + 1) % 10 == 0)
            Progress("  " + std::to_string(round + 1) + " of " + std::to_string(b.options.runs));
    }
}

// Idle: all programs side by side.
void Idle(Bench& b) {
    // With nothing measured, `Figures::idle` stays empty, which the report shows as a dash and the
    // target as "not measured".
    if (b.options.startupOnly || b.options.wineOnly) return;
    Progress("idle: all programs side by side for " + Format("%.0f", b.options.idleSeconds) + " s");
    std::vector<Launch> idle;
    for (const Program& program : b.programs)
        idle.push_back(StartAndWait(b.watch, program, b.Log()));
    // Lets the windows come to rest, for 3 s at the most, so that the tail of the start-ups is not
    // counted as idle wake-ups.
    WaitStill(b.watch, 300ms, Clock::now() + 3s);
    // Runs parallel to `idle` and `programs`: a program that did not start still gets an empty
    // entry, which keeps the indices equal in the loop below.
    std::vector<std::optional<ProcessSample>> before;
    for (Launch& launch : idle)
        before.push_back(launch.Ok() ? SampleProcess(launch.process.Pid()) : std::nullopt);
    // The wait goes on reading the X connection, so events do not pile up in it as they would
    // during a plain sleep. One period serves all programs: 10 s in total, not 10 s each.
    b.watch.Pump(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(b.options.idleSeconds)));
    for (std::size_t p = 0; p < b.programs.size(); ++p) {
        const auto after = idle[p].Ok() ? SampleProcess(idle[p].process.Pid()) : std::nullopt;
        if (before[p] && after) b.figures[p].idle = UsageBetween(*before[p], *after);
    }
    // A loop of its own, after the last sample: a window that vanishes can uncover its neighbours
    // and make them repaint, which would count as wake-ups of programs still being measured.
    for (Launch& launch : idle)
        EndAndClear(b.watch, launch);
}

// The later menus (menu latency) and then shaking, of each build alone on the screen (they
// would cover each other), in one process; the plot of the program's ticks.
void LaterMenusAndShaking(Bench& b) {
    if (b.options.startupOnly || b.options.wineOnly) return;
    for (std::size_t p = 0; p < b.programs.size(); ++p) {
        if (!b.programs[p].hasMenu) continue;
        Progress(b.programs[p].label + ": " + std::to_string(b.options.menuCycles) +
                 " menus, then shaking for " + Format("%.0f", b.options.shakeSeconds) +
                 " s and a SIGSTOP");
        Launch launch = StartAndWait(b.watch, b.programs[p], b.Log());
        // The lookup creates the entry, so a build that fails to start still has its column in the
        // report, with the reason in it.
        Alone& alone = b.alone[p];
        if (!launch.Ok()) {
            alone.ticks.failure = "the program did not start: " + launch.failure;
        } else {
            // The menus come first because Shake leaves the program shaking. Both use the same
            // process, so the menu Shake opens is not a cold one either.
            LaterMenus(b.watch, launch, b.click, b.options.menuCycles, alone);
            alone.ticks = Shake(b.watch, launch, b.click, b.options.shakeSeconds);
        }
        EndAndClear(b.watch, launch);
    }
    // The other builds' ticks appear in the tables only: the plot has one set of file names, and a
    // second one would overwrite the first.
    Plot(b.alone[Ours].ticks, b.options.out, b.Log());
}

// Start-ups under Wine and shaking there, with the wineserver's share, into b.wine.
void MeasureWine(Bench& b) {
    WineFigures& wine = b.wine;
    const Options& options = b.options;
    std::error_code error;
    // The .exe is looked for before --no-wine and the Wine installation are considered, since its
    // size is a target of its own and needs no Wine.
    if (!fs::exists(options.exe, error)) {
        wine.skipped = "no Windows build at " + options.exe +
                       " (cmake --preset windows && cmake --build --preset windows)";
        return;
    }
    wine.exeBytes = fs::file_size(options.exe, error);
    if (!options.wine) {
        wine.skipped = "skipped (--no-wine)";
        return;
    }
    if (!InPath("wine") || !InPath("wineserver")) {
        wine.skipped = "wine is not installed (packages wine, wine32)";
        return;
    }
    // Lies in the output directory and is not removed here, so a later run with the same --out
    // finds it ready made.
    const fs::path prefix = options.out / "wineprefix";
    fs::create_directories(prefix, error);
    // The prefix is the harness's own, so the user's ~/.wine is not touched. WINEDEBUG=-all turns
    // off Wine's debug messages, the empty override disables mscoree and mshtml, so that no dialog
    // offers to install Mono or Gecko, and win32 makes a 32-bit prefix.
    const std::vector<std::string> environment = {
        "DISPLAY=" + b.xvfb.DisplayName(), "WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all",
        "WINEDLLOVERRIDES=mscoree,mshtml=", "WINEARCH=win32"};
    const harness::ProcessOptions helper{.environment = environment, .output = b.Log()};

    // Outside the timed part: a server that stays, a prefix that is made or brought up to date,
    // and one start that brings the DLLs into the page cache.
    Progress("Wine: preparing the prefix " + prefix.string() + " (once; the first time is slow)");
    // -f keeps the server in the foreground, so the process started here is the server itself and
    // its pid can be sampled in Shake. -p keeps it alive between the starts, so that no timed
    // start has to bring one up.
    Process server = Process::Start({"wineserver", "-f", "-p"}, helper);
    Process boot = Process::Start({"wineboot", "-u"}, helper);
    if (!boot.WaitForExit(240s)) {
        wine.skipped = "wineboot did not finish in 4 minutes";
        return;
    }
    // Waiting for the paint is turned off here, and the report uses only the time to the mapped
    // window. The timeout is 60 s for each start.
    Program program{.label = "nuberaponuka.exe (Wine)",
                    .argv = {"wine", options.exe},
                    .environment = environment,
                    .shapes = false,
                    .waitForPaint = false,
                    .timeout = 60s};
    {
        Launch warmUp = StartAndWait(b.watch, program, b.Log(), 500ms);
        // If the first start fails, the timed runs and the shake are not tried: each could take up
        // to the 60 s timeout.
        if (!warmUp.Ok()) {
            wine.failure = "the first start under Wine: " + warmUp.failure;
            EndAndClear(b.watch, warmUp);
        } else {
            EndAndClear(b.watch, warmUp);
            for (int run = 0; run < options.wineRuns; ++run) {
                Launch launch = StartAndWait(b.watch, program, b.Log(), 300ms);
                // A failed run adds no value and the loop goes on; only the latest reason is kept.
                // The report gives the number of values beside their median.
                if (launch.Ok())
                    wine.mapped.push_back(launch.mappedMs);
                else
                    wine.failure = launch.failure;
                EndAndClear(b.watch, launch);
            }
            Progress("Wine: shaking");
            Launch launch = StartAndWait(b.watch, program, b.Log(), 500ms);
            // Without a start `ticks` remains empty and the report has no line on shaking. A shake
            // that started but failed has `ticks` with a reason, which is printed.
            if (launch.Ok())
                wine.ticks = Shake(b.watch, launch, b.click, options.shakeSeconds, server.Pid());
            EndAndClear(b.watch, launch);
        }
    }
    // The helpers that wineboot started in this prefix (and only this prefix) end with it.
    Process stop = Process::Start({"wineserver", "-k"}, helper);
    stop.WaitForExit(10s);
}

// The Windows build on Wine: its start-up and its shaking, and the size of the .exe.
void WindowsBuildOnWine(Bench& b) {
    if (b.options.startupOnly)
        b.wine.skipped = "not run (--startup-only)";
    else
        MeasureWine(b);
    const WineFigures& wine = b.wine;
    std::ostringstream r;
    r << "### The Windows build, on Wine 32-bit (not native Windows)\n\n";
    // Zero means that no size was read; the line is then left out.
    if (wine.exeBytes) r << "- nuberaponuka.exe: " << wine.exeBytes << " bytes\n";
    if (!wine.skipped.empty()) {
        r << "- Wine: " << wine.skipped << "\n";
    } else {
        r << "- exec of `wine nuberaponuka.exe` to its window mapped (ms, " << wine.mapped.size()
          << " runs after a warm-up): " << Cell(wine.mapped, "%.1f") << "\n";
        // Ok() alone is not enough, as the CPU sampling can fail on its own. The wineserver's
        // share is tested separately and may be a dash beside the program's figure.
        if (wine.ticks && wine.ticks->Ok() && wine.ticks->usage)
            r << "- shaking " << Format("%.0f", wine.ticks->usage->seconds)
              << " s, CPU (% of a core, schedstat): the program "
              << Format("%.2f", wine.ticks->usage->cpuPercentFine) << ", the wineserver "
              << (wine.ticks->serverUsage ? Format("%.2f", wine.ticks->serverUsage->cpuPercentFine)
                                          : std::string("—"))
              << "; tick interval median / p99: " << Number(Median(wine.ticks->intervals)) << " / "
              << Number(Quantile(wine.ticks->intervals, 0.99)) << " ms\n";
        else if (wine.ticks)
            r << "- shaking: not measured: " << wine.ticks->failure << "\n";
        if (!wine.failure.empty()) r << "- " << wine.failure << "\n";
    }
    r << "\n";
    // Run prints the sections after the two tables and before the targets.
    b.sections.push_back(r.str());
}

// The measurements, in the order they run. Each fills its figures into the Bench; one with a
// part of the report of its own adds it to Bench::sections. A new measurement is a function
// and a line here.
constexpr void (*Measurements[])(Bench&) = {
    StartUp,
    Idle,
    LaterMenusAndShaking,
    WindowsBuildOnWine,
};

// ---- the report ---------------------------------------------------------------------------

void MachineSection(std::ostream& r, Bench& b, double minutes) {
    // X.Org packs its version into one number, with two digits each for the minor version and the
    // patch: 12101011 gives 1, then 121 % 100 = 21, then 12101 % 100 = 1, printed as 1.21.1.
    const int release = VendorRelease(b.watch.Dpy());
    r << "### Machine and run\n\n"
      << "- CPU: " << CpuModel() << ", " << std::thread::hardware_concurrency()
      << " logical CPUs (nproc); " << Kernel() << "\n"
      << "- X server: " << ServerVendor(b.watch.Dpy()) << " " << release / 10000000 << "."
      << release / 100000 % 100 << "." << release / 1000 % 100 << " (Xvfb " << b.xvfb.DisplayName()
      << ", 1024x768x24, no window manager)\n"
      << "- build: " << BENCH_BUILD_TYPE << " (" << BENCH_BUILD_FLAGS << "), " << b.options.runs
      << " start-ups of each program, alternated (one round forward, the next backward)\n"
      << "- priority: " << (b.reniced ? "nice -10 (harness, Xvfb, programs)" : "normal")
      << "; load average before the run: " << b.loadBefore << "; the run took "
      << Format("%.1f", minutes) << " min\n\n";
}

void SideBySideSection(std::ostream& r, const Bench& b) {
    const auto& figures = b.figures;
    // A Markdown table whose first column, with an empty heading, holds the names of the rows. The
    // rule below the heading needs one cell more than there are programs.
    r << "### Side by side (median (min–max))\n\n| | ";
    for (const Program& p : b.programs)
        r << p.label << " | ";
    r << "\n|---|";
    for (std::size_t p = 0; p < b.programs.size(); ++p)
        r << "---|";
    r << "\n";
    // `cell` is called with the index of each program and returns the text for it, so each row has
    // the same number of columns as the heading, with dashes where nothing was measured.
    auto row = [&](const std::string& name, auto cell) {
        r << "| " << name << " | ";
        for (std::size_t p = 0; p < b.programs.size(); ++p)
            r << cell(p) << " | ";
        r << "\n";
    };
    row("start-up: exec to viewable, shaped, painted (ms)",
        [&](std::size_t p) { return Cell(figures[p].startup, "%.2f"); });
    row("exec to MapNotify (ms)", [&](std::size_t p) { return Cell(figures[p].mapped, "%.2f"); });
    row("VmRSS at rest (MiB)", [&](std::size_t p) { return Cell(figures[p].rss, "%.2f"); });
    row("Pss at rest (MiB)", [&](std::size_t p) { return Cell(figures[p].pss, "%.2f"); });
    row("VmRSS after the menu and a box (MiB)",
        [&](std::size_t p) { return Cell(figures[p].rssAfter, "%.2f"); });
    row("Pss after the menu and a box (MiB)",
        [&](std::size_t p) { return Cell(figures[p].pssAfter, "%.2f"); });
    row("first menu: right release to mapped (ms)",
        [&](std::size_t p) { return Cell(figures[p].menuCold, "%.2f"); });
    // Includes the time the harness itself holds the button down, unlike the row above; the note
    // under the table gives that time.
    row("first menu: right press to mapped (ms)",
        [&](std::size_t p) { return Cell(figures[p].menuColdFromPress, "%.2f"); });
    row("CPU idle, " + Format("%.0f", b.options.idleSeconds) + " s (% of a core)",
        [&](std::size_t p) {
            return figures[p].idle ? Format("%.2f", figures[p].idle->cpuPercentFine) : "—";
        });
    row("wake-ups idle (context switches in " + Format("%.0f", b.options.idleSeconds) + " s)",
        [&](std::size_t p) {
            return figures[p].idle ? std::to_string(figures[p].idle->wakeUps) : "—";
        });
    row("failed start-ups", [&](std::size_t p) {
        return std::to_string(figures[p].failures) + " of " + std::to_string(figures[p].runs);
    });
    r << "\nThe right button is held " << PressToRelease.count() << " ms before its release.\n\n";
}

// The columns are the entries of `alone`, in the order of `programs`, because the map is sorted by
// index. When the measurement was left out the map is empty and only the names of the rows remain.
void AloneSection(std::ostream& r, const Bench& b) {
    const auto& figures = b.figures;
    r << "### The program alone (median (min–max))\n\n| | ";
    for (const auto& [p, a] : b.alone)
        r << b.programs[p].label << " | ";
    r << "\n|---|";
    for (std::size_t i = 0; i < b.alone.size(); ++i)
        r << "---|";
    r << "\n";
    // Hands over the index beside the Alone, since the pixel count and the first menu's failure
    // are kept in Figures.
    auto aloneRow = [&](const std::string& name, auto cell) {
        r << "| " << name << " | ";
        for (const auto& [p, a] : b.alone)
            r << cell(p, a) << " | ";
        r << "\n";
    };
    aloneRow("pixels that differ from the BMP (floor: " +
                 (figures[Floor].mismatches ? std::to_string(*figures[Floor].mismatches) : "—") +
                 ")",
             [&](std::size_t p, const Alone&) {
                 return figures[p].mismatches ? std::to_string(*figures[p].mismatches) : "—";
             });
    aloneRow("later menus: right release to mapped (ms)",
             [&](std::size_t, const Alone& a) { return Cell(a.menuWarm, "%.2f"); });
    aloneRow("CPU shaking (% of a core; utime+stime / schedstat)",
             [&](std::size_t, const Alone& a) {
                 return a.ticks.usage ? Format("%.2f", a.ticks.usage->cpuPercent) + " / " +
                                            Format("%.2f", a.ticks.usage->cpuPercentFine)
                                      : "—";
             });
    // Divided by the number of tick intervals in the window: 998 switches over 499 intervals read
    // "998 (2.00)". The lower limit of 1 avoids a division by zero when no interval was recorded.
    aloneRow("context switches while shaking (per tick)", [&](std::size_t, const Alone& a) {
        return a.ticks.usage
                   ? std::to_string(a.ticks.usage->wakeUps) + " (" +
                         Format("%.2f", double(a.ticks.usage->wakeUps) /
                                            std::max<double>(1, double(a.ticks.intervals.size()))) +
                         ")"
                   : "—";
    });
    aloneRow("tick interval: median / p99 / min / max (ms)", [&](std::size_t, const Alone& a) {
        const auto& v = a.ticks.intervals;
        return v.empty() ? std::string("—")
                         : Number(Median(v)) + " / " + Number(Quantile(v, 0.99)) + " / " +
                               Number(Min(v)) + " / " + Number(Max(v)) + " (" +
                               std::to_string(v.size()) + " intervals)";
    });
    aloneRow("SIGSTOP 200 ms: moves while stopped / in the 15 ms after SIGCONT",
             [&](std::size_t, const Alone& a) {
                 return a.ticks.Ok() ? std::to_string(a.ticks.movesWhileStopped) + " / " +
                                           std::to_string(a.ticks.movesRightAfterContinue)
                                     : "—";
             });
    aloneRow("SIGCONT to the next tick / that tick to the one after (ms)",
             [&](std::size_t, const Alone& a) {
                 return a.ticks.Ok() ? Number(a.ticks.firstTickAfterContinueMs) + " / " +
                                           Number(a.ticks.nextIntervalMs)
                                     : "—";
             });
    // Joins up to three reasons with "; ": from the first menu or box in the start-up rounds, from
    // the later menus, and from the shake.
    aloneRow("what failed", [&](std::size_t p, const Alone& a) {
        std::string why = figures[p].menuFailure;
        for (const std::string& more : {a.menuFailure, a.ticks.failure})
            if (!more.empty()) why += (why.empty() ? "" : "; ") + more;
        return why.empty() ? std::string("nothing") : why;
    });
    r << "\n";
}

void TargetsSection(std::ostream& r, const Bench& b) {
    const auto& figures = b.figures;
    const Figures& o = figures[Ours];
    // Null when the program was not measured alone. at() is used because the Bench is const here,
    // and operator[] would have to be able to insert.
    const Alone* a = b.alone.count(Ours) ? &b.alone.at(Ours) : nullptr;
    r << "### Targets (nuberaponuka)\n\n| target | figure | met |\n|---|---|---|\n";
    // `met` has three states: an empty one prints "not measured", so that a figure which was not
    // taken is told apart from a target that was missed.
    auto target = [&](const std::string& name, const std::string& figure, std::optional<bool> met) {
        r << "| " << name << " | " << figure << " | "
          << (!met   ? "not measured"
              : *met ? "yes"
                     : "**no**")
          << " |\n";
    };
    auto has = [](const std::vector<double>& v) { return !v.empty(); };
    const double oursStart = Median(o.startup);
    const double floorStart = Median(figures[Floor].startup);
    // The two start one after the other in every round, so a ratio within a round is not
    // stretched by what the machine does a minute later.
    std::vector<double> pairedRatios;
    // Both lists have one entry a round, so one index serves both, and a round in which either
    // start failed is passed over. Starts of 12, NaN and 13 ms against a floor of 10 ms each give
    // 1.2 and 1.3, and a median of 1.25.
    for (std::size_t i = 0; i < o.startupByRound.size(); ++i)
        if (!std::isnan(o.startupByRound[i]) && !std::isnan(figures[Floor].startupByRound[i]))
            pairedRatios.push_back(o.startupByRound[i] / figures[Floor].startupByRound[i]);
    const double pairedRatio = Median(pairedRatios);
    // Both ratios have to keep within the limit. With medians of 12 and 10 ms the first is 1.2,
    // which meets this target but not the tighter one of 1.1 below.
    target("start-up ≤ 1.3 × the floor (ratio of the medians; median of the ratios within "
           "a round)",
           Number(oursStart) + " ms vs " + Number(floorStart) +
               " ms: " + Number(oursStart / floorStart) + " ×; " + Number(pairedRatio) + " ×",
           has(o.startup) && has(figures[Floor].startup)
               ? std::optional<bool>(oursStart <= 1.3 * floorStart && pairedRatio <= 1.3)
               : std::nullopt);
    // The tighter goals the start-up work holds itself to: a start that costs the user next to
    // nothing beyond the least program showing the same picture.
    target("start-up ≤ 1.1 × the floor (both ratios, as above)",
           Number(oursStart / floorStart) + " ×; " + Number(pairedRatio) + " ×",
           has(o.startup) && has(figures[Floor].startup)
               ? std::optional<bool>(oursStart <= 1.1 * floorStart && pairedRatio <= 1.1)
               : std::nullopt);
    target("VmRSS at rest ≤ the floor + 0.5 MiB",
           Number(Median(o.rss)) + " MiB vs " + Number(Median(figures[Floor].rss)) + " + 0.5 MiB",
           has(o.rss) && has(figures[Floor].rss)
               ? std::optional<bool>(Median(o.rss) <= Median(figures[Floor].rss) + 0.5)
               : std::nullopt);
    // Found by its label, since its index depends on the variants and on what is installed.
    // Without xeyes the table has no such row at all.
    for (std::size_t p = 0; p < b.programs.size(); ++p)
        if (b.programs[p].label == "xeyes -shape")
            target("start-up faster than xeyes -shape",
                   Number(oursStart) + " ms vs " + Number(Median(figures[p].startup)) + " ms",
                   has(o.startup) && has(figures[p].startup)
                       ? std::optional<bool>(oursStart < Median(figures[p].startup))
                       : std::nullopt);
    target("VmRSS at rest ≤ the floor + 3 MiB",
           Number(Median(o.rss)) + " MiB vs " + Number(Median(figures[Floor].rss)) + " + 3 MiB",
           has(o.rss) && has(figures[Floor].rss)
               ? std::optional<bool>(Median(o.rss) <= Median(figures[Floor].rss) + 3)
               : std::nullopt);
    target("VmRSS after the menu and a box ≤ 24 MiB (the largest run)",
           has(o.rssAfter) ? Number(Max(o.rssAfter)) + " MiB" : "—",
           has(o.rssAfter) ? std::optional<bool>(Max(o.rssAfter) <= 24) : std::nullopt);
    // Met only by exactly zero context switches: a single one in the whole period is a miss.
    target("no wake-ups while idle",
           o.idle
               ? std::to_string(o.idle->wakeUps) + " in " + Format("%.0f", o.idle->seconds) + " s"
               : "—",
           o.idle ? std::optional<bool>(o.idle->wakeUps == 0) : std::nullopt);
    // Gathers the three conditions under which `a->ticks` and its usage may be read, so the rows
    // below test only this.
    const bool shook = a && a->ticks.Ok() && a->ticks.usage;
    target("shaking ≤ 2 % of one core", shook ? Number(a->ticks.usage->cpuPercentFine) + " %" : "—",
           shook ? std::optional<bool>(a->ticks.usage->cpuPercentFine <= 2) : std::nullopt);
    // Met from 18 to 22 ms. The intervals are tested apart from `shook`, as a window that moved in
    // the warm-up may still have given none.
    target("tick interval median within 2 ms of 20 ms",
           shook ? Number(Median(a->ticks.intervals)) + " ms" : "—",
           shook && has(a->ticks.intervals)
               ? std::optional<bool>(std::abs(Median(a->ticks.intervals) - 20) <= 2)
               : std::nullopt);
    target("no burst after a SIGSTOP (one tick, then the rhythm)",
           shook ? std::to_string(a->ticks.movesRightAfterContinue) +
                       " moves right after SIGCONT, the next tick " +
                       Number(a->ticks.nextIntervalMs, "%.1f") + " ms later"
                 : "—",
           shook ? std::optional<bool>(NoBurst(a->ticks)) : std::nullopt);
    // Gives the reference below a vector to refer to when the program was not measured alone, so
    // that Cell prints a dash for it.
    const std::vector<double> noWarm;
    const std::vector<double>& warm = a ? a->menuWarm : noWarm;
    // Needs a first menu to be judged at all. The later menus count only if there are figures for
    // them, so under --startup-only the first menu decides alone.
    target("menu latency ≤ 30 ms (the first menu of a process; later ones)",
           Cell(o.menuCold, "%.2f") + " ms; " + Cell(warm, "%.2f") + " ms",
           has(o.menuCold)
               ? std::optional<bool>(Median(o.menuCold) <= 30 && (!has(warm) || Median(warm) <= 30))
               : std::nullopt);
    const std::uintmax_t exeBytes = b.wine.exeBytes;
    target("nuberaponuka.exe ≤ 300 KB (300,000 bytes)",
           exeBytes ? std::to_string(exeBytes) + " bytes" : "no build",
           exeBytes ? std::optional<bool>(exeBytes <= 300000) : std::nullopt);
}

int Run(const Options& options) {
    // Must come before the log is opened, because open creates the file but not the directory.
    fs::create_directories(options.out);
    // Each run begins the log anew. With O_CLOEXEC the descriptor itself does not leak into the
    // programs; they get it only as the output they are started with.
    UniqueFd log(open((options.out / "programs.log").c_str(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // Read before the Bench is made, so that an unusable picture ends the run before an Xvfb is
    // started.
    const auto picture = ReadBmp(ReadBytes(options.picture));
    if (!picture) {
        std::fprintf(stderr, "bench: %s is not a 24-bit BMP\n", options.picture.c_str());
        return 1;
    }
    Bench bench(options, std::move(log), *picture);
    // The order is that of the table above. StartUp's untimed starts come first and fill the page
    // cache for the measurements after it.
    for (auto measure : Measurements)
        measure(bench);
    // `began` is set before the Xvfb starts, so its start-up is part of the time, while writing
    // the report is not.
    const double minutes = std::chrono::duration<double>(Clock::now() - bench.began).count() / 60;

    std::ostringstream r;
    MachineSection(r, bench, minutes);
    SideBySideSection(r, bench);
    AloneSection(r, bench);
    for (const std::string& section : bench.sections)
        r << section;
    TargetsSection(r, bench);
    // The report is put together once, so the terminal and results.md get the same text.
    const std::string report = r.str();
    std::cout << report << std::flush;
    std::ofstream(options.out / "results.md") << report;
    Progress("wrote " + (options.out / "results.md").string() +
             (options.startupOnly ? "" : " and " + (options.out / "tick-intervals.png").string()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Lives until main returns, as the Bench inside Run refers to it.
    const auto options = Parse(argc, argv);
    if (!options || options->help) {
        PrintHelp(argv[0]);
        return options ? 0 : 2;
    }
    // A program that dies while we write to it must not take the harness with it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
    try {
        // Run gives 0 however the figures turn out, missed targets included. An exception, such as
        // one from the harness classes, ends in exit code 1 with its message on stderr.
        return Run(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
