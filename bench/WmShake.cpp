// What a long shake costs the window manager: openbox's CPU and resident memory before, during
// and after minutes of shaking, for the Linux build and for the Windows build under Wine, each on
// an Xvfb and an openbox of its own. A window manager that is handed more work on every move than
// it can shed grows and slows with the shake; one that is handed none stays flat.
//
//   bench_wm_shake [--minutes M] [--only linux|exe] [--exe PATH] [--label TEXT] [--out DIR]
//
// It is no test: it prints figures and never fails on them.
#include "Bmp.h"
#include "ProcessStats.h"
#include "harness/Process.h"
#include "harness/Xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::InPath;
using harness::Process;

// Measure writes this to rc.xml and passes it with --config-file, so that settings of the user's
// own do not shape the figures. A new window takes the focus, and the focus does not follow the
// pointer when the harness moves it.
constexpr std::string_view OpenboxConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <desktops><number>1</number></desktops>
</openbox_config>
)";

// Run fills this from the command line; the three BENCH_ macros come from the build and serve as
// defaults. The out directory has no default here, so Run must set it before Measure derives its
// directories from it.
struct Options {
    int minutes = 10;
    std::string only;  // "", "linux" or "exe"
    std::string label; // of the Windows build's row; "" for the default
    std::string program = BENCH_PROGRAM;
    std::string exe = BENCH_WINDOWS_EXE;
    std::string picture = BENCH_PICTURE;
    fs::path out;
};

// unique_ptr calls its deleter only for a non-null pointer, so a failed XOpenDisplay never reaches
// XCloseDisplay.
struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using UniqueDisplay = std::unique_ptr<Display, DisplayCloser>;

// Reads at most 1024 units of 32 bits, that is the first 4096 bytes, without deleting the
// property. A missing property, a vanished window and a property that is not made of bytes all
// give an empty string, so callers need not tell them apart.
std::string TextProperty(Display* display, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success)
        return "";
    std::string text = data && format == 8 ? std::string(reinterpret_cast<char*>(data), count) : "";
    if (data) XFree(data);
    return text;
}

// Appends in depth-first order, a window before its own children, and leaves out the starting
// window itself. A window that vanished before its query adds nothing below it, though it stays in
// the list; whoever uses the list must cope with dead ids.
void Descendants(Display* display, Window window, std::vector<Window>& into) {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
        into.push_back(children[i]);
        Descendants(display, children[i], into);
    }
    if (children) XFree(children);
}

// IsViewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped frame does not count. The attributes are read only after the query succeeded, since a
// failed one leaves them unset.
bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Equal sizes pass too: a window of exactly the picture's width and height is accepted.
bool LargerThan(Display* display, Window window, const Picture& picture) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) &&
           attributes.width >= picture.width && attributes.height >= picture.height;
}

// The first viewable window anywhere in the tree named one of `names` (_NET_WM_NAME or WM_NAME)
// and at least as large as the picture: the program's picture window, not the Windows build's
// one-pixel application window of the same name.
Window FindPictureWindow(Display* display, const std::vector<std::string>& names,
                         const Picture& picture) {
    std::vector<Window> all;
    Descendants(display, DefaultRootWindow(display), all);
    for (Window w : all) {
        const std::string netName = TextProperty(display, w, "_NET_WM_NAME");
        const std::string name = TextProperty(display, w, "WM_NAME");
        // Either property may carry the title, so each name is compared with both. The match is
        // exact, byte for byte, not by prefix.
        const bool named = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return n == netName || n == name;
        });
        if (named && Viewable(display, w) && LargerThan(display, w, picture)) return w;
    }
    return None;
}

// Menus are normally override-redirect windows placed directly under the root, out of the window
// manager's hands, so only the root's children are looked at. Returning a set lets Measure compare
// the state before and after the click with a plain !=.
std::set<Window> ViewablePopups(Display* display) {
    std::set<Window> popups;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return popups;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.override_redirect && attributes.map_state == IsViewable)
            popups.insert(children[i]);
    }
    if (children) XFree(children);
    return popups;
}

struct Point {
    int x = 0;
    int y = 0;
};

// Translates the window's own origin into root coordinates. That stays right when the window
// manager has put the window into a frame, where the window's x and y would be relative to the
// frame. Empty when the query fails, for instance because the window is gone.
std::optional<Point> RootPosition(Display* display, Window window) {
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return Point{x, y};
}

// Waits as the harness does, quietly: a failure is reported in the table.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return harness::WaitUntil(condition, timeout, "");
}

// The visible pixel of the picture farthest (in rings) from any see-through one.
Point DeepestPixel(const Picture& picture) {
    // Depth r means that the whole square of 2r+1 pixels a side around the pixel is inside the
    // picture and visible. In a fully visible 3 x 3 picture the centre reaches depth 1, as ring 2
    // leaves the picture, and the corners stay at 0, so {1, 1} wins. Measure clicks there, which
    // keeps the pointer well away from the figure's edge.
    Point best;
    int bestDepth = -1;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            int depth = 0;
            // The cap bounds the search: 16 rings already mean a visible block of 33 x 33 pixels,
            // and the next ring is not tried.
            while (depth < 16) {
                const int r = depth + 1;
                bool clear = true;
                for (int dy = -r; dy <= r && clear; ++dy)
                    for (int dx = -r; dx <= r && clear; ++dx) {
                        const int px = x + dx, py = y + dy;
                        clear = px >= 0 && py >= 0 && px < picture.width && py < picture.height &&
                                picture.Visible(px, py);
                    }
                if (!clear) break;
                ++depth;
            }
            // The strict comparison keeps the first of equally deep pixels in row order. Starting
            // from -1 lets the very first pixel be taken.
            if (depth > bestDepth) best = {x, y}, bestDepth = depth;
        }
    return best;
}

struct Sample {
    double minute = 0;
    double rssMiB = 0;
    double cpuPercent = 0; // of one core, since the sample before
};

// A non-empty failure means Measure returned early: the figures taken up to then may be there, the
// later ones are still zero. Table checks it before it prints a number.
struct Result {
    std::string label;
    std::string failure;
    double rssBefore = 0;
    double cpuBefore = 0; // the 10 s before the shake
    std::vector<Sample> samples;
    double rssAfterEnd = 0;
    double cpuAfterEnd = 0; // the 10 s after the program ended
};

// Measures one process between readings. Building a Meter takes the first reading, and a later
// CpuPercent call covers the time since the one before and starts the next span. Calling it and
// dropping the result is therefore how Measure restarts the clock.
struct Meter {
    pid_t pid;
    ProcessSample last;

    explicit Meter(pid_t p) : pid(p), last(SampleProcess(p).value_or(ProcessSample{})) {}
    // CPU since the last reading, in percent of one core.
    double CpuPercent() {
        const auto now = SampleProcess(pid);
        // Once the process cannot be sampled, the reading is 0 and the last sample stays as it
        // was.
        if (!now) return 0;
        const double seconds = Milliseconds(now->at - last.at) / 1000;
        // Nanoseconds on a CPU over seconds of wall time: 500,000,000 ns of run time within 10 s
        // is 0.5 / 10 * 100 = 5 percent. The guard avoids dividing by zero when two samples carry
        // the same time.
        const double percent =
            seconds > 0 ? double(now->runNs - last.runNs) / 1e9 / seconds * 100 : 0;
        last = *now;
        return percent;
    }
    // Reads the present value and keeps nothing, so unlike CpuPercent it can be called at any
    // point without disturbing the next reading.
    double RssMiB() const {
        const auto footprint = MeasureFootprint(pid);
        return footprint ? footprint->rssMiB : 0;
    }
};

void Progress(const std::string& line) {
    std::fprintf(stderr, "bench_wm_shake: %s\n", line.c_str());
}

// Whether the window manager's event loop runs: it answers _NET_REQUEST_FRAME_EXTENTS for a
// window of ours by setting _NET_FRAME_EXTENTS. Openbox shows its check window before it handles
// anything, and drops what comes in between (a request, a program's MapRequest), so the request
// goes again until it is answered.
bool WindowManagerAnswers(Display* d) {
    // The probe is never mapped, so it does not appear on the screen or take the focus; it only
    // gives the window manager something to set the property on.
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    const bool answered = PollUntil(
        [&] {
            // Each round looks for the answer first and sends only when there is none, so a
            // request of one round is seen as answered in a later one. The property's presence is
            // enough; its value is not read.
            int count = 0;
            Atom* properties = XListProperties(d, probe, &count);
            const bool set = properties && std::find(properties, properties + count, extents) !=
                                               properties + count;
            if (properties) XFree(properties);
            if (set) return true;
            XEvent request{};
            request.xclient.type = ClientMessage;
            request.xclient.window = probe;
            request.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
            request.xclient.format = 32;
            // The message goes to the root window with the substructure masks because the window
            // manager is the client that selects those there. Sent to the probe itself, it would
            // not reach it.
            XSendEvent(d, DefaultRootWindow(d), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &request);
            // Pushes the request out and waits until the server has processed it, so it is not
            // left in Xlib's buffer while the poll sleeps.
            XSync(d, False);
            return false;
        },
        10s);
    XDestroyWindow(d, probe);
    return answered;
}

// Windows come and go between a query and the next (Wine's and the window manager's): their
// errors are expected, and Xlib's default handler would end the harness on the first.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Runs one build from an empty display to the figures after its end. Locals are destroyed in
// reverse order, so the program goes first, then the Wine server, openbox, our X connection and at
// last the Xvfb they use; keep the declarations in this order. Failures that are part of a
// measurement come back in the result, so the other build still gets its turn.
Result Measure(const Options& options, bool windows, const Picture& picture, int log) {
    Result result;
    result.label = !windows                ? "nuberaponuka (Linux)"
                   : options.label.empty() ? "nuberaponuka.exe (Wine 8)"
                                           : options.label;
    harness::Xvfb xvfb({.output = log});
    const std::string display = xvfb.DisplayName();
    UniqueDisplay x(XOpenDisplay(display.c_str()));
    if (!x) {
        result.failure = "cannot open " + display;
        return result;
    }
    Display* d = x.get();
    // The handler is one for the whole process, not per display. It has to be in place before the
    // first query on a window that may vanish.
    XSetErrorHandler(IgnoreXError);

    const fs::path home = options.out / (windows ? "wm-shake-exe" : "wm-shake-linux");
    fs::create_directories(home);
    const fs::path config = home / "rc.xml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before openbox is started to read it.
    std::ofstream(config) << OpenboxConfiguration;
    Process openbox = Process::Start({"openbox", "--sm-disable", "--config-file", config.string()},
                                     {.environment = {"DISPLAY=" + display}, .output = log});
    if (!PollUntil(
            [&] {
                Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // A missing property or one of another type still returns Success, but with a
                // count of 0; the count is what shows that the window manager has announced
                // itself.
                const bool there =
                    XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                       &type, &format, &count, &after, &data) == Success &&
                    count == 1;
                if (data) XFree(data);
                return there;
            },
            10s)) {
        result.failure = "openbox did not start";
        return result;
    }
    if (!WindowManagerAnswers(d)) {
        result.failure = "openbox does not answer _NET_REQUEST_FRAME_EXTENTS";
        return result;
    }

    std::vector<std::string> environment = {"DISPLAY=" + display};
    Process wineServer;
    if (windows) {
        // The prefix lies in this build's own directory and not in the user's default one. It is
        // not removed afterwards, so a later run with the same output directory finds it again.
        const fs::path prefix = home / "wineprefix";
        // A 32-bit prefix with Wine's debug output off. The empty override for mscoree and mshtml
        // disables them, so that preparing the prefix does not stop to offer Mono and Gecko, and
        // winemenubuilder is disabled so that it adds no menu entries to the desktop.
        environment.insert(environment.end(),
                           {"WINEPREFIX=" + prefix.string(), "WINEARCH=win32", "WINEDEBUG=-all",
                            "WINEDLLOVERRIDES=mscoree,mshtml=,winemenubuilder.exe=d"});
        Progress(result.label + ": preparing the Wine prefix " + prefix.string());
        // In the foreground (-f) the server stays the very process we started instead of
        // detaching, so wineServer refers to it. With -p it persists while no client is connected,
        // as between wineboot and the program. It is started before wineboot, which then connects
        // to it.
        wineServer =
            Process::Start({"wineserver", "-f", "-p"}, {.environment = environment, .output = log});
        Process boot =
            Process::Start({"wineboot", "-u"}, {.environment = environment, .output = log});
        // The prefix must be complete before the program starts; otherwise its setup would run
        // into the program's start and the figures.
        if (!boot.WaitForExit(240s)) {
            result.failure = "wineboot did not finish in 4 minutes";
            return result;
        }
    }
    Process program = Process::Start(windows ? std::vector<std::string>{"wine", options.exe}
                                             : std::vector{options.program},
                                     {.environment = environment, .output = log});
    // Both builds name the picture window with the title; under Wine, earlier Windows builds
    // had it named after the form's caption.
    const std::vector<std::string> names = {"ヌベラーポヌカ", "Form1"};
    Window window = None;
    // The condition also stores what it finds: when the poll succeeds, window holds the picture
    // window, and the rest of the function relies on it.
    if (!PollUntil([&] { return (window = FindPictureWindow(d, names, picture)) != None; }, 60s)) {
        // A wait of zero only asks whether the program has already exited, so the report can tell
        // a crash at the start from a window that never came.
        const auto status = program.WaitForExit(0ms);
        result.failure = "the program's window did not show (" +
                         (status ? "exit status " + std::to_string(*status) : "still running") +
                         ")";
        return result;
    }

    // Built after the window has shown, so the start of openbox and of the program is outside the
    // first span. The 10 s that follow, with the picture standing still, are the baseline for the
    // rest.
    Meter meter(openbox.Pid());
    std::this_thread::sleep_for(10s);
    result.cpuBefore = meter.CpuPercent();
    result.rssBefore = meter.RssMiB();

    // The shake: a right click on the figure, then the menu's first entry by its key.
    const auto place = RootPosition(d, window);
    const Point deep = DeepestPixel(picture);
    // Taken before the click, so that popups already on the display are not mistaken for the menu.
    const std::set<Window> before = ViewablePopups(d);
    // Screen -1 stands for the screen the pointer is on, and the coordinates are those of the
    // root. With the window at {100, 50} and the deepest pixel at {40, 30}, the pointer goes to
    // {140, 80}. The last argument is a delay in milliseconds, so the button is let go 30 ms after
    // the press.
    XTestFakeMotionEvent(d, -1, place->x + deep.x, place->y + deep.y, 0);
    XTestFakeButtonEvent(d, 3, True, 0);
    XTestFakeButtonEvent(d, 3, False, 30);
    XSync(d, False);
    if (!PollUntil([&] { return ViewablePopups(d) != before; }, 10s)) {
        result.failure = "no menu opened";
        return result;
    }
    // XTest sends key codes, not symbols, so the key is looked up in this server's own keyboard
    // map. It is pressed only once the menu is open, as nothing would take it as a menu choice
    // before.
    const KeyCode k = XKeysymToKeycode(d, XK_k);
    XTestFakeKeyEvent(d, k, True, 0);
    XTestFakeKeyEvent(d, k, False, 0);
    XSync(d, False);
    if (!PollUntil(
            [&] {
                auto now = RootPosition(d, window);
                return now && (now->x != place->x || now->y != place->y);
            },
            5s)) {
        result.failure = "the window did not shake";
        return result;
    }
    // Drops the span since the baseline, so the work for the menu and the start of the shake is
    // not charged to the first minute.
    meter.CpuPercent();
    Progress(result.label + ": shaking for " + std::to_string(options.minutes) + " minutes");
    for (int minute = 1; minute <= options.minutes; ++minute) {
        std::this_thread::sleep_for(60s);
        // Braced initializers are evaluated from left to right: memory is read first, then the CPU
        // reading closes this span and opens the next. The few moments between two readings thus
        // fall into the next minute and are not lost.
        result.samples.push_back({double(minute), meter.RssMiB(), meter.CpuPercent()});
        Progress(result.label + ": minute " + std::to_string(minute) + ": openbox " +
                 std::to_string(result.samples.back().rssMiB) + " MiB, " +
                 std::to_string(result.samples.back().cpuPercent) + " % CPU");
    }

    program.Terminate();
    if (windows) {
        // Ends what still runs in this prefix, since under Wine the started process need not be
        // the only one. It needs the same environment, as WINEPREFIX is what selects the server to
        // stop.
        Process stop =
            Process::Start({"wineserver", "-k"}, {.environment = environment, .output = log});
        stop.WaitForExit(10s);
    }
    // Restarts the span once more, so the closing of the window is left out and the last figure
    // shows openbox after the load is gone.
    meter.CpuPercent();
    std::this_thread::sleep_for(10s);
    result.cpuAfterEnd = meter.CpuPercent();
    result.rssAfterEnd = meter.RssMiB();
    return result;
}

std::string Table(const std::vector<Result>& results, int minutes) {
    std::ostringstream out;
    char line[512];
    out << "| openbox, while the program | before the shake | 1st minute | minute " << minutes
        << " | 10 s after the program ended |\n|---|---|---|---|---|\n";
    for (const Result& r : results) {
        // A failed build gets a row with its reason in the first figure column and empty cells
        // after it, which keeps the table at five columns.
        if (!r.failure.empty() || r.samples.empty()) {
            out << "| " << r.label << " | " << (r.failure.empty() ? "no samples" : r.failure)
                << " | | | |\n";
            continue;
        }
        // With one minute of shaking, first and last are the same sample and the two columns show
        // equal figures.
        const Sample& first = r.samples.front();
        const Sample& last = r.samples.back();
        std::snprintf(
            line, sizeof line,
            "| %s | %.1f MiB, %.1f %% | %.1f MiB, %.1f %% | %.1f MiB, %.1f %% | %.1f MiB, "
            "%.1f %% |\n",
            r.label.c_str(), r.rssBefore, r.cpuBefore, first.rssMiB, first.cpuPercent, last.rssMiB,
            last.cpuPercent, r.rssAfterEnd, r.cpuAfterEnd);
        out << line;
    }
    out << "\nMemory is openbox's VmRSS; CPU is its run time in percent of one core over the "
           "10 s before the shake, over the minute named, and over the 10 s after the program "
           "ended.\n";
    return out.str();
}

int Run(int argc, char** argv) {
    Options options;
    // By default the results land beside the program. The path is made absolute, here as for
    // --out, because Wine accepts only an absolute WINEPREFIX and Measure builds it from this
    // directory.
    options.out = fs::absolute(fs::path(argv[0])).parent_path();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last without its value fails this test and falls through to the usage
        // message. For --minutes, atoi gives 0 for text that is no number, and max lifts that to
        // 1, so at least one sample is asked for.
        const bool hasValue = i + 1 < argc;
        if (arg == "--minutes" && hasValue)
            options.minutes = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && hasValue)
            options.only = argv[++i];
        else if (arg == "--exe" && hasValue)
            options.exe = argv[++i];
        else if (arg == "--label" && hasValue)
            options.label = argv[++i];
        else if (arg == "--out" && hasValue)
            options.out = fs::absolute(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: %s [--minutes M] [--only linux|exe] [--exe PATH] [--label TEXT] "
                         "[--out DIR]\n",
                         argv[0]);
            return 2;
        }
    }
    // Both builds need these two, so their absence ends the run before any output is created. Wine
    // is looked for later, as only one of the rows depends on it.
    if (!InPath("openbox") || !InPath("Xvfb")) {
        std::fprintf(stderr, "bench_wm_shake: needs openbox and xvfb\n");
        return 1;
    }
    std::ifstream file(options.picture, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto picture = ReadBmp(bytes);
    if (!picture) {
        std::fprintf(stderr, "bench_wm_shake: cannot read %s\n", options.picture.c_str());
        return 1;
    }
    fs::create_directories(options.out);
    const std::string logPath = (options.out / "wm-shake.log").string();
    // One log takes the output of both measurements and starts empty on each run. O_CLOEXEC keeps
    // this descriptor from being inherited as it is by the programs started.
    harness::UniqueFd log(open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));

    std::vector<Result> results;
    // An empty choice runs both, the Linux build first; they run one after the other and do not
    // compete for the CPU.
    if (options.only != "exe") results.push_back(Measure(options, false, *picture, log.Get()));
    if (options.only != "linux") {
        if (!fs::exists(options.exe) || !InPath("wine")) {
            // A missing build becomes a failed row instead of an error, so the Linux figures are
            // still printed.
            Result missing;
            missing.label = "nuberaponuka.exe (Wine 8)";
            missing.failure = "no Windows build at " + options.exe + " or no wine";
            results.push_back(missing);
        } else
            results.push_back(Measure(options, true, *picture, log.Get()));
    }
    const std::string table = Table(results, options.minutes);
    std::fputs(table.c_str(), stdout);
    // A partial run writes a file of its own: --only linux gives wm-shake-linux.md and leaves the
    // wm-shake.md of a full run alone.
    std::ofstream(options.out /
                  ("wm-shake" + (options.only.empty() ? "" : "-" + options.only) + ".md"))
        << table;
    return 0;
}

} // namespace
} // namespace bench

// What the run throws, for example a directory that cannot be created, ends in a message and exit
// code 1. Wrong arguments give 2, and a finished run gives 0 even if a row reports a failure.
int main(int argc, char** argv) {
    try {
        return bench::Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_wm_shake: %s\n", e.what());
        return 1;
    }
}
