// The Wayland compositors, each headless at 1024 × 768 with its XWayland, in a runtime directory
// and on buses of its own: sway, weston, KWin and GNOME Shell.
#include "DBus.h"
#include "Desktop.h"
#include "Program.h"
#include "WaylandPointer.h"

#include <linux/input-event-codes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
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
        pointer_.reset();
        Disconnect();
        compositor_.reset();
        sessionBus_.reset();
        systemBus_.reset();
    }

    Pointer* pointer() override { return pointer_.get(); }
    bool Composited() const override { return true; }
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

    // A bus of the desktop's own at `name` in the runtime directory; returns its address.
    std::string StartBus(std::unique_ptr<Process>& bus, const std::string& name) {
        const fs::path socket = Runtime() / name;
        const std::string address = "unix:path=" + socket.string();
        bus = std::make_unique<Process>(
            std::vector<std::string>{"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                                     "--nofork", "--nopidfile", "--address=" + address});
        // Its socket file comes before it listens: ready is when a connection is taken.
        auto accepts = [&] {
            try {
                DBusConnection probe(address);
                return true;
            } catch (const HarnessError&) {
                return false;
            }
        };
        if (!WaitUntil([&] { return !bus->Running() || (fs::exists(socket) && accepts()); },
                       DefaultTimeout, "a bus of the desktop's") ||
            !bus->Running())
            throw DesktopUnavailable("dbus-daemon does not start: " + bus->Stderr());
        return address;
    }

    // Waits until `ready` holds (and returns what it found), or throws DesktopUnavailable when
    // the compositor ends first or never gets there.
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
        if (found.empty())
            throw DesktopUnavailable(what +
                                     (ended ? " never came: it ended (" +
                                                  DescribeExit(compositor_->WaitForExit(0ms)) + ")"
                                            : " never came") +
                                     "; its log ends: " + Tail(Log()));
        return found;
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
    std::unique_ptr<Process> systemBus_;
    std::unique_ptr<Process> sessionBus_;
    std::unique_ptr<Process> compositor_;
    std::unique_ptr<Pointer> pointer_;
};

// ---------------------------------------------------------------------------------------------
// sway: wlroots, software rendering, as an ordinary user (it refuses root).

class SwayDesktop final : public CompositorDesktop {
public:
    SwayDesktop() {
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
        const fs::path config = Runtime() / "config";
        std::ofstream(config) << "xwayland enable\n"
                                 "output HEADLESS-1 resolution 1024x768 position 0 0 bg #2F6F4F "
                                 "solid_color\n"
                                 // Absolute pointer positions on the one output.
                                 "input * map_to_output HEADLESS-1\n"
                                 // Its XWayland lets in only its own user: the tests and
                                 // the program run as root.
                                 "exec sh -c 'xhost +si:localuser:root && printenv DISPLAY > "
                              << (Runtime() / "display").string() << "'\n";
        argv.insert(argv.end(), {"sway", "-c", config.string()});
        compositor_ = std::make_unique<Process>(
            argv, std::vector<std::string>{
                      "HOME=" + Runtime().string(), "XDG_RUNTIME_DIR=" + Runtime().string(),
                      "XDG_CONFIG_HOME=" + Runtime().string(), "WLR_BACKENDS=headless",
                      "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "DISPLAY",
                      "WAYLAND_DISPLAY", "SWAYSOCK"});
        const std::string display = AwaitCompositor(
            [&] {
                // wlroots looks for a free X display among the first 33 only; on a machine
                // whose other servers hold those, sway runs on without XWayland.
                if (Log().find("No display available") != std::string::npos)
                    throw DesktopUnavailable("sway found no free X display number below 33");
                std::string text = ReadText(Runtime() / "display");
                if (!text.empty() && text.back() == '\n') text.pop_back();
                return text;
            },
            "sway's XWayland display");
        for (const auto& entry : fs::directory_iterator(Runtime())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("wayland-") && entry.is_socket()) socket_ = entry.path();
            if (name.starts_with("sway-ipc.")) ipc_ = entry.path();
        }
        if (socket_.empty() || ipc_.empty()) throw HarnessError("sway made no sockets");
        ConnectToXWayland("Sway", display);
        pointer_ = std::make_unique<WaylandPointer>(socket_, Width(), Height());
    }

    // sway leaves a desktop-type XWayland window where no X client's idea of it matches what
    // it shows, so X picks the wrong window for a click; an ordinary window is tiled over the
    // output, below the floating ones, and told where it is.
    bool BackdropIsDesktopWindow() const override { return false; }

    Image Capture(Rect area) override {
        const Rect clipped = Clipped(area, Width(), Height());
        if (clipped.width == 0 || clipped.height == 0) return {};
        std::ostringstream geometry;
        geometry << clipped.x << "," << clipped.y << " " << clipped.width << "x" << clipped.height;
        return ReadPpm(Output(
            {"grim", "-t", "ppm", "-g", geometry.str(), "-"},
            {"XDG_RUNTIME_DIR=" + Runtime().string(), "WAYLAND_DISPLAY=" + socket_.string()}));
    }

    // sway closes a window by its kill command; it knows XWayland windows by their pid.
    void Close(Window window) override {
        auto pid = CardinalProperty(display(), window, "_NET_WM_PID");
        if (pid.empty()) throw HarnessError("the window carries no _NET_WM_PID");
        Output({"swaymsg", "-s", ipc_.string(), "[pid=" + std::to_string(pid[0]) + "] kill"});
    }

private:
    fs::path socket_;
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

    Pointer* pointer() override { return nullptr; }
};

// ---------------------------------------------------------------------------------------------
// KWin: input by its fake-input protocol, screenshots by its ScreenShot2 interface.

class KWinDesktop final : public CompositorDesktop {
public:
    KWinDesktop() {
        Require({"kwin_wayland"});
        // The packaged binary carries a file capability that a sandbox may refuse to exec; a
        // copy has none, and KWin runs from it as long as it keeps its name.
        const fs::path kwin = Runtime() / "bin" / "kwin_wayland";
        fs::create_directories(kwin.parent_path());
        fs::copy_file(*FindProgram("kwin_wayland"), kwin);
        const std::string bus = StartBus(sessionBus_, "session-bus");
        bus_ = std::make_unique<DBusConnection>(bus);
        // KWin starts the program named after its options once XWayland runs, with DISPLAY set
        // (it passes no arguments on): printenv says which display that is, on KWin's output.
        compositor_ = std::make_unique<Process>(
            std::vector<std::string>{kwin.string(), "--virtual", "--xwayland", "--socket",
                                     "wayland-e2e", "--width", "1024", "--height", "768",
                                     "--no-lockscreen", "--no-global-shortcuts", "printenv",
                                     "DISPLAY"},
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
        pointer_ = std::make_unique<WaylandPointer>(Runtime() / "wayland-e2e", Width(), Height());
    }

    ~KWinDesktop() override { bus_.reset(); }

    Image Capture(Rect area) override {
        const Rect clipped = Clipped(area, Width(), Height());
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
                           AppendEmptyDictionary(iter);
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
        std::string data;
        char buffer[65536];
        for (ssize_t got; (got = read(readEnd.Get(), buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                throw HarnessError("reading KWin's screenshot failed");
            }
            data.append(buffer, std::size_t(got));
        }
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
    std::unique_ptr<DBusConnection> bus_;
};

// ---------------------------------------------------------------------------------------------
// GNOME Shell: input through mutter's remote desktop interface, screenshots through the shell's.

// A remote desktop session's pointer. Absolute motion needs a screen cast stream (and so
// PipeWire); relative motion needs nothing: the pointer is pushed into the top-left corner
// once, and from there the harness knows where it is.
class RemoteDesktopPointer final : public Pointer {
public:
    explicit RemoteDesktopPointer(DBusConnection& bus) : bus_(bus) {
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
    ~RemoteDesktopPointer() override {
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

    DBusConnection& bus_;
    std::string session_;
    Point at_;
};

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
                "GSETTINGS_BACKEND=memory", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"});
        const std::string display =
            AwaitCompositor(DisplayFromLog("Using public X11 display "), "the shell's XWayland");
        AwaitCompositor([&] { return bus_->HasOwner("org.gnome.Shell.Screenshot") ? "yes" : ""; },
                        "the shell's screenshot interface");
        ConnectToXWayland("GnomeShell", display);
        pointer_ = std::make_unique<RemoteDesktopPointer>(*bus_);
        try {
            AwaitDesktop();
        } catch (...) {
            // The pointer calls on bus_ as it goes: it must go first, before the base would.
            pointer_.reset();
            throw;
        }
    }

    ~GnomeShellDesktop() override {
        pointer_.reset();
        bus_.reset();
    }

private:
    // The shell opens in its overview once its start-up is over; a desktop to work on shows the
    // windows.
    void AwaitDesktop() {
        AwaitCompositor(
            [&] {
                return Eval("Main.overview.visible && !Main.overview.animationInProgress") == "true"
                           ? "yes"
                           : "";
            },
            "the shell's overview at start");
        AwaitCompositor(
            [&] {
                return Eval("if (!Main.overview.animationInProgress) Main.overview.hide(); "
                            "Main.overview.visible || Main.overview.animationInProgress") == "false"
                           ? "yes"
                           : "";
            },
            "the shell's overview to close");
    }

public:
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

    std::unique_ptr<DBusConnection> bus_;
};

} // namespace

std::vector<std::string> WaylandDesktopNames() {
    return {"Sway", "Weston", "KWin", "GnomeShell"};
}

std::unique_ptr<Desktop> StartWaylandDesktop(const std::string& name) {
    if (name == "Sway") return std::make_unique<SwayDesktop>();
    if (name == "Weston") return std::make_unique<WestonDesktop>();
    if (name == "KWin") return std::make_unique<KWinDesktop>();
    if (name == "GnomeShell") return std::make_unique<GnomeShellDesktop>();
    throw DesktopUnavailable("no desktop named " + name);
}

} // namespace e2e
