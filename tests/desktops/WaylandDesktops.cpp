// The Wayland compositors, each headless at 1024 × 768 with its XWayland, in a runtime directory
// and on buses of its own: sway, weston, KWin and GNOME Shell.
#include "DBus.h"
#include "Desktop.h"
#include "Program.h"
#include "WaylandPointer.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The user a compositor that refuses root runs as, when the tests run as root.
constexpr uid_t Nobody = 65534;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A binary PPM (P6, 8 bits a channel), as grim and ImageMagick write it.
Image ReadPpm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        throw HarnessError("not a PPM picture of 8-bit channels (" + bytes.substr(0, 16) + ")");
    Image image(width, height);
    const std::size_t start = std::size_t(in.tellg());
    if (bytes.size() < start + std::size_t(width) * height * 3)
        throw HarnessError("a PPM picture cut short");
    for (int i = 0; i < width * height; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + i * 3);
        image.pixels[std::size_t(i)] = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
    return image;
}

// Runs a helper to its end and returns what it wrote on stdout; throws when it fails.
std::string Output(std::vector<std::string> argv, std::vector<std::string> environment = {}) {
    Process helper(argv, std::move(environment));
    auto status = helper.WaitForExit();
    if (status != 0)
        throw HarnessError(argv.front() + " failed (" + DescribeExit(status) +
                           "): " + helper.Stderr());
    return helper.Stdout();
}

// Any picture file, through ImageMagick.
Image ReadPicture(const fs::path& path) {
    return ReadPpm(Output({"convert", path.string(), "ppm:-"}));
}

Image Crop(const Image& whole, Rect area) {
    const int left = std::max(area.x, 0), top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, whole.width);
    const int bottom = std::min(area.y + area.height, whole.height);
    if (right <= left || bottom <= top) return {};
    Image part(right - left, bottom - top);
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            part.Set(x, y, whole.At(left + x, top + y));
    return part;
}

Rect Clipped(Rect area, int width, int height) {
    const int left = std::max(area.x, 0), top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, width);
    const int bottom = std::min(area.y + area.height, height);
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// Where `screen` shows the picture of our program with every figure pixel in its colour.
std::optional<Point> Locate(const Image& screen) {
    const auto& facts = PictureFacts::Get();
    std::vector<Point> figure;
    for (int y = 0; y < facts.visible.height; ++y)
        for (int x = 0; x < facts.visible.width; ++x)
            if (facts.visible.At(x, y)) figure.push_back({x, y});
    if (figure.empty()) return std::nullopt;
    // A few pixels spread over the figures rule most places out at once.
    std::vector<Point> probes;
    for (std::size_t i = 0; i < figure.size(); i += figure.size() / 16 + 1)
        probes.push_back(figure[i]);
    auto matches = [&](Point at, const std::vector<Point>& pixels) {
        for (Point p : pixels)
            if (screen.At(at.x + p.x, at.y + p.y) != facts.picture.Pixel(p.x, p.y)) return false;
        return true;
    };
    for (int y = 0; y + facts.visible.height <= screen.height; ++y)
        for (int x = 0; x + facts.visible.width <= screen.width; ++x)
            if (matches({x, y}, probes) && matches({x, y}, figure)) return Point{x, y};
    return std::nullopt;
}

// A pointer theme whose every pointer is one transparent pixel, in `icons`/blank: a compositor
// that draws the pointer into its screenshots then draws nothing a check could take for the
// picture. An Xcursor file: its header, one table entry, one image chunk of 1 x 1.
void WriteBlankPointerTheme(const fs::path& icons) {
    const fs::path cursors = icons / "blank" / "cursors";
    fs::create_directories(cursors);
    const std::uint32_t imageType = 0xFFFD0002, size = 24;
    const std::uint32_t words[] = {0x72756358, 16,        0x10000, 1, // "Xcur", 1 entry
                                   imageType,  size,      28,         // where the image is
                                   36,         imageType, size,    1, 1,
                                   1,          0,         0,       0, // 1 x 1, hot spot 0
                                   0};                                // the pixel: ARGB 0
    std::string bytes;
    for (std::uint32_t word : words)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(char((word >> shift) & 0xFF));
    for (const char* name : {"default", "left_ptr", "pointer", "grabbing", "move", "text",
                             "all-scroll", "xterm", "hand2"})
        std::ofstream(cursors / name, std::ios::binary) << bytes;
}

// The X display locks (and sockets) that processes of ours held and left when they ended: an
// XWayland ended with its compositor, or GNOME Shell's own pair, leaves its lock file, and Xorg's
// servers take a stale one over, but sway (run as nobody) cannot remove root's, so the display
// numbers it looks among (the first 33) would fill up run after run.
void RemoveDisplayLocksOf(const std::set<pid_t>& pids) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/tmp", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(".X") || !name.ends_with("-lock")) continue;
        const std::string number = name.substr(2, name.size() - 2 - 5);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream lock(entry.path());
        long pid = 0;
        if (!(lock >> pid) || !pids.contains(pid_t(pid))) continue;
        if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue; // still running
        fs::remove(entry.path(), error);
        fs::remove(fs::path("/tmp/.X11-unix") / ("X" + number), error);
    }
}

// Whether the tests run on CI (CI set, as .ci/run and CI services set it).
bool OnCi() {
    const char* value = std::getenv("CI");
    return value && *value && std::string_view(value) != "false" && std::string_view(value) != "0";
}

void Require(std::initializer_list<const char*> programs) {
    for (const char* program : programs)
        if (!Installed(program))
            throw DesktopUnavailable(std::string(program) + " is not installed");
}

// What every compositor here has: its runtime directory, its process, and a wait for it that
// turns an early end into DesktopUnavailable.
class CompositorDesktop : public Desktop {
public:
    ~CompositorDesktop() override {
        keyboard_ = nullptr;
        pointer_.reset();
        bus_.reset();
        Disconnect();
        std::set<pid_t> ours;
        if (compositor_) ours.insert(compositor_->Pid());
        compositor_.reset();
        sessionBus_.reset();
        systemBus_.reset();
        try {
            // What the compositor and the buses started: XWayland, services.
            for (const std::string& ended : EndStrays())
                ours.insert(pid_t(std::atol(ended.c_str())));
        } catch (const HarnessError& error) {
            std::fprintf(stderr, "e2e: %s\n", error.what());
        }
        RemoveDisplayLocksOf(ours);
    }

    Pointer* pointer() override { return pointer_.get(); }
    Keyboard* keyboard() override { return keyboard_; }
    bool Composited() const override { return true; }
    std::vector<std::string> WaylandClientEnvironment() const override {
        if (waylandSocket_.empty()) return {};
        return {"XDG_RUNTIME_DIR=" + Runtime().string(),
                "WAYLAND_DISPLAY=" + waylandSocket_.string()};
    }
    std::string Log() const override {
        return compositor_ ? compositor_->Stdout() + compositor_->Stderr() : std::string();
    }

protected:
    CompositorDesktop() : runtime_("e2e-compositor") {}

    const fs::path& Runtime() const { return runtime_.Path(); }

    // Connects to the compositor's XWayland, with the credentials it made for its clients.
    void ConnectToXWayland(std::string name, const std::string& display) {
        for (const auto& entry : fs::directory_iterator(Runtime()))
            if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth."))
                setenv("XAUTHORITY", entry.path().c_str(), 1);
        try {
            Connect(std::move(name), display);
        } catch (const HarnessError& error) {
            throw HarnessError(std::string(error.what()) +
                               "; the compositor's log ends: " + Tail(Log()));
        }
    }

    // A bus of the desktop's own at `name` in the runtime directory; returns its address. What
    // it starts lives in the desktop's directories, as the compositor does.
    std::string StartBus(std::unique_ptr<SessionBus>& bus, const std::string& name) {
        const std::string runtime = Runtime().string();
        bus = std::make_unique<SessionBus>(
            Runtime() / name,
            std::vector<std::string>{"HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime,
                                     "XDG_CONFIG_HOME=" + runtime, "XDG_CACHE_HOME=" + runtime});
        return bus->Address();
    }

    // Waits until `ready` holds (and returns what it found); throws DesktopUnavailable when the
    // compositor ends first, HarnessError when it runs on and never gets there.
    std::string AwaitCompositor(const std::function<std::string()>& ready,
                                const std::string& what) {
        std::string found;
        bool ended = false;
        WaitUntil(
            [&] {
                ended = !compositor_->Running();
                return ended || !(found = ready()).empty();
            },
            std::chrono::seconds(30), what);
        if (!found.empty()) return found;
        // A compositor that ends at its start cannot run here; one that runs on and never gets
        // there is a failure to see, not a reason to skip.
        if (ended)
            throw DesktopUnavailable(what + " never came: it ended (" +
                                     DescribeExit(compositor_->WaitForExit(0ms)) +
                                     "); its log ends: " + Tail(Log()));
        throw HarnessError(what + " never came, though it runs; its log ends: " + Tail(Log()));
    }

    static std::string Tail(const std::string& log) {
        return log.size() > 600 ? "..." + log.substr(log.size() - 600) : log;
    }

    // The first display number a line of the log names after `prefix` (":N").
    std::function<std::string()> DisplayFromLog(const std::string& prefix) const {
        return [this, prefix] {
            std::smatch match;
            const std::string log = Log();
            if (std::regex_search(log, match, std::regex(prefix + "(:[0-9]+)")))
                return match[1].str();
            return std::string();
        };
    }

    TempDir runtime_;
    fs::path waylandSocket_; // where the compositor's native clients connect, if they may
    std::unique_ptr<SessionBus> systemBus_;
    std::unique_ptr<SessionBus> sessionBus_;
    std::unique_ptr<Process> compositor_;
    // The test's connection to the session bus, where the desktop is driven over it; made
    // before the input devices that use it and ended after them, also when a constructor
    // throws half-way.
    std::unique_ptr<DBusConnection> bus_;
    std::unique_ptr<Pointer> pointer_;
    Keyboard* keyboard_ = nullptr; // pointer_'s keyboard, where it has one

    void UseWaylandInput(std::unique_ptr<WaylandPointer> input) {
        if (input->HasKeyboard()) keyboard_ = input.get();
        pointer_ = std::move(input);
    }
};

// ---------------------------------------------------------------------------------------------
// sway: wlroots, software rendering, as an ordinary user (it refuses root).

class SwayDesktop final : public CompositorDesktop {
public:
    // Without XWayland for native clients alone: wlroots looks for a free X display among the
    // first 33 only, and a machine whose other servers hold those has none for it.
    SwayDesktop(bool secondOutput, bool xwayland) : layoutWidth_(secondOutput ? 1024 + 800 : 1024) {
        Require({"sway", "swaymsg", "grim", "xhost"});
        const bool root = geteuid() == 0;
        std::vector<std::string> argv;
        if (root) {
            Require({"setpriv"});
            if (chown(Runtime().c_str(), Nobody, Nobody) != 0)
                throw HarnessError("cannot hand the runtime directory to nobody");
            argv = {"setpriv", "--reuid=" + std::to_string(Nobody),
                    "--regid=" + std::to_string(Nobody), "--clear-groups", "--pdeathsig=KILL"};
        }
        WriteBlankPointerTheme(Runtime() / "icons");
        const fs::path config = Runtime() / "config";
        const fs::path ready = Runtime() / "ready";
        std::ofstream(config)
            << (xwayland ? "xwayland enable\n" : "xwayland disable\n")
            // sway draws its pointer into grim's screenshots.
            << "seat * xcursor_theme blank 24\n"
               "output HEADLESS-1 resolution 1024x768 position 0 0 bg #2F6F4F solid_color\n"
            << (secondOutput ? "output HEADLESS-2 resolution 800x600 position 1024 0 bg #2F6F4F "
                               "solid_color\n"
                             : "")
            // Absolute pointer positions on the first output.
            << "input * map_to_output HEADLESS-1\n"
            // Once it runs, it says so; its XWayland lets in only its own user, and the tests and
            // the program run as root.
            << (xwayland ? "exec sh -c 'xhost +si:localuser:root && printenv DISPLAY > "
                         : "exec sh -c 'printenv WAYLAND_DISPLAY > ")
            << ready.string() << "'\n";
        argv.insert(argv.end(), {"sway", "-c", config.string()});
        compositor_ = std::make_unique<Process>(
            argv, std::vector<std::string>{
                      "HOME=" + Runtime().string(), "XDG_RUNTIME_DIR=" + Runtime().string(),
                      "XDG_CONFIG_HOME=" + Runtime().string(), "WLR_BACKENDS=headless",
                      "XCURSOR_PATH=" + (Runtime() / "icons").string(), "XCURSOR_THEME=blank",
                      "WLR_HEADLESS_OUTPUTS=" + std::string(secondOutput ? "2" : "1"),
                      "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "DISPLAY",
                      "WAYLAND_DISPLAY", "SWAYSOCK"});
        const std::string said = AwaitCompositor(
            [&] {
                // Where no X display below 33 is free, sway runs on without XWayland. The
                // suite's own X servers leave those free, so only servers from outside hold
                // them all: a skip on a shared machine, never on CI's, where it would hide
                // the rows.
                if (xwayland && Log().find("No display available") != std::string::npos) {
                    const std::string why = "sway found no free X display number below 33";
                    if (OnCi()) throw HarnessError(why + " (on CI, which runs nothing else)");
                    throw DesktopUnavailable(why);
                }
                std::string text = ReadText(ready);
                if (!text.empty() && text.back() == '\n') text.pop_back();
                return text;
            },
            xwayland ? "sway's XWayland display" : "sway's start");
        for (const auto& entry : fs::directory_iterator(Runtime())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && entry.is_socket()) waylandSocket_ = entry.path();
            if (name.starts_with("sway-ipc.")) ipc_ = entry.path();
        }
        if (waylandSocket_.empty() || ipc_.empty()) throw HarnessError("sway made no sockets");
        if (secondOutput) Output({"swaymsg", "-s", ipc_.string(), "focus output HEADLESS-2"});
        if (xwayland) ConnectToXWayland("Sway", said);
        UseWaylandInput(std::make_unique<WaylandPointer>(waylandSocket_, Width(), Height()));
    }

    // sway reads what its X side is sent apart from the input of its devices, and may take
    // the pointer's next motions before a move the program asked for: the move then begins
    // late, near the drag's end. Its X side answers no frame-extents request and passes on no
    // ConfigureRequest of an unmapped window, but it handles its events in turn and writes
    // the state a window asks for.
    bool Sync() override { return SyncByWindowState(display()); }

    // sway leaves a desktop-type XWayland window where no X client's idea of it matches what
    // it shows, so X picks the wrong window for a click; an ordinary window is tiled over the
    // output, below the floating ones, and told where it is.
    bool BackdropIsDesktopWindow() const override { return false; }

    bool OffersLayerShell() const override { return true; }

    // The whole layout: with a second output, wider than the first.
    Image Capture(Rect area) override {
        const Rect clipped = Clipped(area, layoutWidth_, Height());
        if (clipped.width == 0 || clipped.height == 0) return {};
        std::ostringstream geometry;
        geometry << clipped.x << "," << clipped.y << " " << clipped.width << "x" << clipped.height;
        return ReadPpm(Output({"grim", "-t", "ppm", "-g", geometry.str(), "-"},
                              {"XDG_RUNTIME_DIR=" + Runtime().string(),
                               "WAYLAND_DISPLAY=" + waylandSocket_.string()}));
    }

    // sway closes a window by its kill command; it knows XWayland windows by their pid.
    void Close(Window window) override {
        auto pid = CardinalProperty(display(), window, "_NET_WM_PID");
        if (pid.empty()) throw HarnessError("the window carries no _NET_WM_PID");
        Output({"swaymsg", "-s", ipc_.string(), "[pid=" + std::to_string(pid[0]) + "] kill"});
    }

private:
    int layoutWidth_;
    fs::path ipc_;
};

// ---------------------------------------------------------------------------------------------
// weston: its own background in the backdrop's colour; no input can be injected.

class WestonDesktop final : public CompositorDesktop {
public:
    WestonDesktop() {
        Require({"weston", "weston-screenshooter", "convert"});
        const fs::path config = Runtime() / "weston.ini";
        std::ofstream(config) << "[shell]\nbackground-color=0xff2f6f4f\n";
        // --debug lets any client take screenshots; pixman, because the headless backend's
        // default renderer draws nothing.
        compositor_ = std::make_unique<Process>(
            std::vector<std::string>{"weston", "--config=" + config.string(),
                                     "--backend=headless-backend.so", "--use-pixman",
                                     "--width=1024", "--height=768", "--socket=wayland-e2e",
                                     "--xwayland", "--debug"},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + Runtime().string(),
                                     "HOME=" + Runtime().string(), "DISPLAY", "WAYLAND_DISPLAY"});
        const std::string display =
            AwaitCompositor(DisplayFromLog("xserver listening on display "), "weston's XWayland");
        ConnectToXWayland("Weston", display);
        waylandSocket_ = Runtime() / "wayland-e2e";
        // Weston offers no way to make input. XTest inside its XWayland reaches the program, but
        // a right click made so on the figures opens the menu in some runs only.
    }

    bool PaintsBackdrop() const override { return true; }

    // Weston shows an XWayland window where it likes, whatever the X server says of it: the
    // place is where its screenshot shows the picture.
    std::optional<Point> PlaceOf(Window window) override {
        if (!WindowExists(display(), window)) return std::nullopt;
        return Locate(Capture({0, 0, Width(), Height()}));
    }
    // The decoration weston draws is not the X server's to know: none is excluded.
    std::optional<Rect> FrameOf(Window) override { return std::nullopt; }

    Image Capture(Rect area) override {
        const fs::path shots = Runtime() / "shots";
        fs::create_directories(shots);
        Output({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", shots.string()},
               {"XDG_RUNTIME_DIR=" + Runtime().string(), "WAYLAND_DISPLAY=wayland-e2e"});
        for (const auto& entry : fs::directory_iterator(shots)) {
            Image whole = ReadPicture(entry.path());
            fs::remove(entry.path());
            return Crop(whole, area);
        }
        throw HarnessError("weston-screenshooter wrote no picture");
    }
};

// ---------------------------------------------------------------------------------------------
// KWin: input by its fake-input protocol, screenshots by its ScreenShot2 interface.

class KWinDesktop final : public CompositorDesktop {
public:
    KWinDesktop(bool secondOutput, double scale)
        : layoutWidth_(secondOutput ? 2 * 1024 : 1024), scale_(scale) {
        Require({"kwin_wayland"});
        // The packaged binary carries a file capability that a sandbox may refuse to exec; a
        // copy has none, and KWin runs from it as long as it keeps its name.
        const fs::path kwin = Runtime() / "bin" / "kwin_wayland";
        fs::create_directories(kwin.parent_path());
        fs::copy_file(*FindProgram("kwin_wayland"), kwin);
        const std::string bus = StartBus(sessionBus_, "session-bus");
        bus_ = std::make_unique<DBusConnection>(bus);
        // The active output is the pointer's: a surface that names none goes there.
        if (secondOutput)
            std::ofstream(Runtime() / "kwinrc") << "[Windows]\nActiveMouseScreen=true\n";
        // KWin starts the program named after its options once XWayland runs, with DISPLAY set
        // but without the arguments given after it: a script of ours says which display that
        // is, and only that, on KWin's output.
        const fs::path tellDisplay = Runtime() / "bin" / "tell-display";
        std::ofstream(tellDisplay) << "#!/bin/sh\nprintf 'DISPLAY=%s\\n' \"$DISPLAY\"\n";
        fs::permissions(tellDisplay, fs::perms::owner_all);
        compositor_ = std::make_unique<Process>(
            std::vector<std::string>{kwin.string(), "--virtual", "--xwayland", "--socket",
                                     "wayland-e2e", "--width", "1024", "--height", "768",
                                     "--output-count", secondOutput ? "2" : "1", "--scale",
                                     std::to_string(scale), "--no-lockscreen",
                                     "--no-global-shortcuts", tellDisplay.string()},
            std::vector<std::string>{
                "XDG_RUNTIME_DIR=" + Runtime().string(), "HOME=" + Runtime().string(),
                "XDG_CONFIG_HOME=" + Runtime().string(), "DBUS_SESSION_BUS_ADDRESS=" + bus,
                "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1",
                "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
        const std::string display = AwaitCompositor(
            [&] {
                std::smatch match;
                const std::string out = compositor_->Stdout();
                if (std::regex_search(out, match, std::regex("(^|\\n)(?:DISPLAY=)?(:[0-9]+)\\n")))
                    return match[2].str();
                return std::string();
            },
            "KWin's XWayland");
        AwaitCompositor([&] { return bus_->HasOwner("org.kde.KWin") ? "yes" : ""; },
                        "KWin on its bus");
        ConnectToXWayland("KWin", display);
        waylandSocket_ = Runtime() / "wayland-e2e";
        UseWaylandInput(std::make_unique<WaylandPointer>(waylandSocket_, Width(), Height()));
    }

    bool OffersLayerShell() const override { return true; }

    // KWin's X side on Wayland offers no _NET_REQUEST_FRAME_EXTENTS, and reads what it is
    // sent apart from the input of its devices: a move the program asked for may begin only
    // after the drag's motions and release, and then moves nothing. It passes on the
    // ConfigureRequest of a window it does not manage, in turn with its other events.
    bool Sync() override { return SyncByConfigureRequest(display()); }

    Image Capture(Rect area) override {
        const Rect clipped = Clipped(area, layoutWidth_, Height());
        if (clipped.width == 0 || clipped.height == 0) return {};
        int fds[2];
        if (pipe(fds) != 0) throw HarnessError("no pipe for a screenshot");
        UniqueFd readEnd(fds[0]);
        UniqueFd writeEnd(fds[1]);
        auto reply =
            bus_->Call("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                       "CaptureArea", [&](DBusMessageIter& iter) {
                           const dbus_int32_t x = clipped.x, y = clipped.y;
                           const dbus_uint32_t w = unsigned(clipped.width),
                                               h = unsigned(clipped.height);
                           AppendBasic(iter, DBUS_TYPE_INT32, &x);
                           AppendBasic(iter, DBUS_TYPE_INT32, &y);
                           AppendBasic(iter, DBUS_TYPE_UINT32, &w);
                           AppendBasic(iter, DBUS_TYPE_UINT32, &h);
                           // At a scale other than 1, in the output's own pixels.
                           AppendFlags(iter, {{"native-resolution", scale_ != 1}});
                           const int fd = writeEnd.Get();
                           AppendBasic(iter, DBUS_TYPE_UNIX_FD, &fd);
                       });
        writeEnd = UniqueFd(); // KWin holds the only write end now: EOF ends the picture
        std::uint32_t width = 0, height = 0, stride = 0, format = 0;
        DBusMessageIter iter, dictionary;
        dbus_message_iter_init(reply.get(), &iter);
        dbus_message_iter_recurse(&iter, &dictionary);
        while (dbus_message_iter_get_arg_type(&dictionary) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&dictionary, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32) {
                dbus_uint32_t value = 0;
                dbus_message_iter_get_basic(&variant, &value);
                const std::string_view name(key);
                if (name == "width")
                    width = value;
                else if (name == "height")
                    height = value;
                else if (name == "stride")
                    stride = value;
                else if (name == "format")
                    format = value;
            }
            dbus_message_iter_next(&dictionary);
        }
        const std::string data =
            ReadWithLimit(readEnd.Get(), DefaultTimeout, "KWin to write its screenshot").data;
        // QImage's 32-bit formats (RGB32 4, ARGB32 5, ARGB32_Premultiplied 6): 0xAARRGGBB words.
        if ((format < 4 || format > 6) || data.size() < std::size_t(stride) * height)
            throw HarnessError("KWin's screenshot is of format " + std::to_string(format) + ", " +
                               std::to_string(data.size()) + " bytes");
        Image image{int(width), int(height)};
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint32_t word;
                std::memcpy(&word, data.data() + y * stride + x * 4, 4);
                image.Set(int(x), int(y), word & 0xFFFFFF);
            }
        return image;
    }

private:
    int layoutWidth_;
    double scale_;
};

// ---------------------------------------------------------------------------------------------
// GNOME Shell: input through mutter's remote desktop interface, screenshots through the shell's.

// A remote desktop session's pointer and keyboard. Absolute motion needs a screen cast stream
// (and so PipeWire); relative motion needs nothing: the pointer is pushed into the top-left
// corner once, and from there the harness knows where it is.
class RemoteDesktopInput final : public Pointer, public Keyboard {
public:
    explicit RemoteDesktopInput(DBusConnection& bus) : bus_(bus) {
        auto reply = bus_.Call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                               "org.gnome.Mutter.RemoteDesktop", "CreateSession");
        const char* path = nullptr;
        if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_OBJECT_PATH, &path,
                                   DBUS_TYPE_INVALID))
            throw HarnessError("CreateSession answered no session");
        session_ = path;
        SessionCall("Start");
        Relative(-10000, -10000);
        at_ = {0, 0};
    }
    ~RemoteDesktopInput() override {
        try {
            SessionCall("Stop");
        } catch (const HarnessError&) {
            // The shell went first: the session went with it.
        }
    }

    void MoveTo(Point screen) override {
        Relative(screen.x - at_.x, screen.y - at_.y);
        at_ = screen;
    }
    void Press(unsigned button) override { Button(button, true); }
    void Release(unsigned button) override { Button(button, false); }
    void Press(KeySym key) override { Key(key, true); }
    void Release(KeySym key) override { Key(key, false); }
    // The first key of a new session never reaches XWayland (measured with xev: the second
    // does): a Shift, which no window acts on, is that key. Once the shell is at its desktop:
    // at its start a key would end the overview's opening.
    void WakeKeyboard() {
        Key(XK_Shift_L, true);
        Key(XK_Shift_L, false);
        Flush();
    }
    // The shell handles its bus calls in order: a ping's answer comes after the input's.
    void Flush() override {
        bus_.Call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Peer", "Ping");
    }

private:
    void SessionCall(const std::string& method,
                     const std::function<void(DBusMessageIter&)>& arguments = {}) {
        bus_.Call("org.gnome.Mutter.RemoteDesktop", session_,
                  "org.gnome.Mutter.RemoteDesktop.Session", method, arguments);
    }
    void Relative(double dx, double dy) {
        SessionCall("NotifyPointerMotionRelative", [&](DBusMessageIter& iter) {
            AppendBasic(iter, DBUS_TYPE_DOUBLE, &dx);
            AppendBasic(iter, DBUS_TYPE_DOUBLE, &dy);
        });
    }
    void Button(unsigned button, bool pressed) {
        const dbus_int32_t code = button == 1 ? BTN_LEFT : button == 2 ? BTN_MIDDLE : BTN_RIGHT;
        const dbus_bool_t state = pressed;
        SessionCall("NotifyPointerButton", [&](DBusMessageIter& iter) {
            AppendBasic(iter, DBUS_TYPE_INT32, &code);
            AppendBasic(iter, DBUS_TYPE_BOOLEAN, &state);
        });
    }

    void Key(KeySym key, bool pressed) {
        const dbus_uint32_t code = EvdevKey(key);
        const dbus_bool_t state = pressed;
        SessionCall("NotifyKeyboardKeycode", [&](DBusMessageIter& iter) {
            AppendBasic(iter, DBUS_TYPE_UINT32, &code);
            AppendBasic(iter, DBUS_TYPE_BOOLEAN, &state);
        });
    }

    DBusConnection& bus_;
    std::string session_;
    Point at_;
};

// The shell's script starts ibus-daemon (at its start, and again with its XWayland) by forking
// with a child setup written in script: the child, alone of the shell's threads, enters the
// script engine, which takes GObject's type lock. Where another thread of the shell held that
// lock at the fork (its D-Bus and I/O threads register and look up types all through the
// start), the child waits for it for ever before its exec, and the shell's main thread waits
// for the child: the whole desktop stops, its XWayland half started. A value that is not UTF-8
// in the shell's environment makes the script fail to build ibus-daemon's environment, before
// the fork: the shell logs "Failed to launch ibus-daemon" and goes on without it, as it does
// where ibus is not installed, and no child of the shell runs script.
constexpr std::string_view NoForkToScriptVariable = "E2E_NOT_UTF8=\xFF";

class GnomeShellDesktop final : public CompositorDesktop {
public:
    GnomeShellDesktop() {
        Require({"gnome-shell", "convert"});
        // The shell asks the system bus for logind and more: a bus of its own, where none of
        // that answers, is enough for it to start.
        const std::string system = StartBus(systemBus_, "system-bus");
        const std::string session = StartBus(sessionBus_, "session-bus");
        bus_ = std::make_unique<DBusConnection>(session);
        compositor_ = std::make_unique<Process>(
            std::vector<std::string>{"gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                     "1024x768", "--unsafe-mode", "--wayland-display",
                                     "wayland-e2e"},
            std::vector<std::string>{
                "XDG_RUNTIME_DIR=" + Runtime().string(), "HOME=" + Runtime().string(),
                "XDG_CONFIG_HOME=" + Runtime().string(), "XDG_CACHE_HOME=" + Runtime().string(),
                "DBUS_SESSION_BUS_ADDRESS=" + session, "DBUS_SYSTEM_BUS_ADDRESS=" + system,
                "GSETTINGS_BACKEND=memory", std::string(NoForkToScriptVariable), "DISPLAY",
                "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"});
        const std::string display =
            AwaitCompositor(DisplayFromLog("Using public X11 display "), "the shell's XWayland");
        AwaitCompositor([&] { return bus_->HasOwner("org.gnome.Shell.Screenshot") ? "yes" : ""; },
                        "the shell's screenshot interface");
        ConnectToXWayland("GnomeShell", display);
        waylandSocket_ = Runtime() / "wayland-e2e";
        // The pointer is pushed into the top-left corner at its start, which is the hot
        // corner's: that would open the overview whenever the shell gets to it.
        AwaitCompositor(
            [&] {
                return Eval("new imports.gi.Gio.Settings({schema_id: "
                            "'org.gnome.desktop.interface'}).set_boolean('enable-hot-corners', "
                            "false)") == "true"
                           ? "yes"
                           : "";
            },
            "the shell to turn its hot corner off");
        auto input = std::make_unique<RemoteDesktopInput>(*bus_);
        RemoteDesktopInput& keys = *input;
        pointer_ = std::move(input);
        // The shell opens in its overview once its start-up is over; a desktop to work on shows
        // the windows. The end of the start-up is waited for, not the overview's showing, which
        // a loaded machine may have ended before it is first asked.
        AwaitCompositor(
            [&] {
                return Eval("!Main.layoutManager._startingUp && "
                            "!Main.overview.animationInProgress") == "true"
                           ? "yes"
                           : "";
            },
            "the shell's start-up to end");
        AwaitCompositor(
            [&] {
                return Eval("if (!Main.overview.animationInProgress) Main.overview.hide(); "
                            "Main.overview.visible || Main.overview.animationInProgress") == "false"
                           ? "yes"
                           : "";
            },
            "the shell's overview to close");
        keys.WakeKeyboard();
        keyboard_ = &keys;
    }

    Image Capture(Rect area) override {
        const Rect clipped = Clipped(area, Width(), Height());
        if (clipped.width == 0 || clipped.height == 0) return {};
        const fs::path file = Runtime() / "shot.png";
        bus_->Call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                   "org.gnome.Shell.Screenshot", "ScreenshotArea", [&](DBusMessageIter& iter) {
                       const dbus_int32_t values[4] = {clipped.x, clipped.y, clipped.width,
                                                       clipped.height};
                       for (const auto& value : values)
                           AppendBasic(iter, DBUS_TYPE_INT32, &value);
                       const dbus_bool_t flash = false;
                       AppendBasic(iter, DBUS_TYPE_BOOLEAN, &flash);
                       const std::string path = file.string();
                       const char* text = path.c_str();
                       AppendBasic(iter, DBUS_TYPE_STRING, &text);
                   });
        Image image = ReadPicture(file);
        fs::remove(file);
        return image;
    }

private:
    // What the shell's script engine makes of `script` ("" when it fails, or before the shell
    // serves its interface).
    std::string Eval(const std::string& script) {
        DBusMessagePointer reply;
        try {
            reply = bus_->Call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                               [&](DBusMessageIter& iter) {
                                   const char* text = script.c_str();
                                   AppendBasic(iter, DBUS_TYPE_STRING, &text);
                               });
        } catch (const HarnessError&) {
            return "";
        }
        dbus_bool_t success = false;
        const char* result = nullptr;
        if (!dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &success,
                                   DBUS_TYPE_STRING, &result, DBUS_TYPE_INVALID) ||
            !success)
            return "";
        return result;
    }
};

} // namespace

std::optional<Point> LocatePicture(const Image& screen) {
    return Locate(screen);
}

std::vector<std::string> WaylandDesktopNames() {
    return {"Sway", "Weston", "KWin", "GnomeShell"};
}

std::unique_ptr<Desktop> StartWaylandDesktop(const std::string& name, const WaylandOutputs& outputs,
                                             bool xwayland) {
    if (name == "Sway") return std::make_unique<SwayDesktop>(outputs.second, xwayland);
    if (name == "Weston") return std::make_unique<WestonDesktop>();
    if (name == "KWin") return std::make_unique<KWinDesktop>(outputs.second, outputs.scale);
    if (name == "GnomeShell") return std::make_unique<GnomeShellDesktop>();
    throw DesktopUnavailable("no desktop named " + name);
}

} // namespace e2e
