// The end-to-end harness: a real X server (Xvfb) with, where it matters, a real window manager
// (openbox) on it, programs started on that server, real input through XTest, and what the
// server shows. Nothing here knows the program under test except LoadPicture, which reads the
// kind of picture our programs show.
//
// Include <gtest/gtest.h> before this header: Xlib's macros (None, Bool, Status) break
// GoogleTest's headers.
#pragma once

#include "forms/Bitmap.h"
#include "harness/Geometry.h"
#include "harness/Process.h"
#include "harness/Xvfb.h"

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The parts shared with the benchmarks (library harness), under the names the tests know.
using harness::DefaultTimeout;
using harness::Descendants;
using harness::DescribeExit;
using harness::EndStrays;
using harness::HarnessError;
using harness::InPath;
using harness::PassedFd;
using harness::Point;
using harness::Process;
using harness::ProcessOptions;
using harness::ReadWithLimit;
using harness::Rect;
using harness::SessionBus;
using harness::Spawn;
using harness::TempDir;
using harness::UniqueFd;
using harness::WaitLimit;
using harness::WaitUntil;

// ---------------------------------------------------------------------------------------------
// The X server

// The window managers the harness can start, each with a configuration of its own (no user's
// or system's settings apply) and otherwise as a user meets it: twm and awesome put a title bar
// on every window, fvwm and xfwm4 honour the request for none.
enum class WindowManagerKind { Openbox, Twm, Awesome, Fvwm, Xfwm4, Xfwm4Compositing };
std::string_view WindowManagerName(WindowManagerKind kind);

struct XServerOptions {
    int width = 1024;
    int height = 768;
    bool windowManager = false; // start `manager` and wait until it manages the screen
    WindowManagerKind manager = WindowManagerKind::Openbox;
    // Start picom as the compositing manager (after the window manager, if any), drawing the
    // shadows most of its users turn on, and wait until it owns _NET_WM_CM_S0.
    bool picom = false;
    bool shapeExtension = true; // false: the server offers no SHAPE extension
    // Xorg with the dummy video driver in place of Xvfb: real RandR outputs, DUMMY0 to DUMMY15,
    // to lay monitors out with xrandr. DUMMY0 starts alone, at width × height (a mode the driver
    // offers, such as 1024x768 or 1920x1080).
    bool dummyOutputs = false;
    // Each runs as xrandr's arguments once the server is up, before anything else happens on it.
    std::vector<std::vector<std::string>> xrandr = {};
    // X resources in RESOURCE_MANAGER from the start, as `xrdb` sets them ("Xft.dpi: 192\n").
    std::string resources = {};
    // Desktop settings from the start: the bytes of an _XSETTINGS_SETTINGS property, published
    // as a settings manager does (see XSettingsProperty).
    std::vector<std::uint8_t> desktopSettings = {};
};

// A settings property holding one integer setting (say, Gdk/WindowScalingFactor).
std::vector<std::uint8_t> XSettingsProperty(std::string_view name, std::int32_t value);

// One Xvfb of its own (-displayfd, so parallel tests never collide), and an Xlib connection of
// the harness to it. Requests of that connection are not synchronous; X errors are counted and
// otherwise ignored (a window may vanish between a query and the next).
class XServer {
public:
    explicit XServer(XServerOptions options = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& DisplayName() const { return server_->DisplayName(); } // ":N"
    std::string DisplayVariable() const { return "DISPLAY=" + DisplayName(); }
    Display* display() const { return display_; }
    Window Root() const;
    int Width() const { return options_.width; }
    int Height() const { return options_.height; }

    // Starts the options' window manager (openbox with the harness's own configuration: no edge
    // resistance, Alt+F4 closes, no root menu, one desktop) and waits until it runs: it redirects
    // the root's children, its _NET_SUPPORTING_WM_CHECK window exists (where it has one) and it
    // answers _NET_REQUEST_FRAME_EXTENTS (where it does). Throws HarnessError otherwise.
    // `untilItAnswers` false: returns as soon as its properties say it runs, as a session's
    // autostart that starts programs together with the manager does.
    void StartWindowManager(std::chrono::milliseconds timeout = DefaultTimeout,
                            bool untilItAnswers = true);
    // Starts picom (see XServerOptions::picom). Throws HarnessError when it does not start.
    void StartCompositor();
    // Kills the window manager and waits until its check window is gone.
    void KillWindowManager();
    bool WindowManagerRunning() const;
    Process* WindowManager() const { return windowManager_.get(); }
    // Whether SyncWithWindowManager works with the running window manager.
    bool WindowManagerAnswersSync() const { return windowManager_ && managerAnswersSync_; }

    // Starts a program on this server: DISPLAY is set, `environment` applied after it.
    std::unique_ptr<Process> Start(std::vector<std::string> argv,
                                   std::vector<std::string> environment = {}) const;

    // What the server wrote on stderr, for failure messages.
    std::string ServerLog() const;

    // Runs xrandr with `arguments` on this server and waits for it; throws HarnessError when it
    // fails. When it returns, the server has made the change and sent its RandR events.
    void Xrandr(std::vector<std::string> arguments) const;

private:
    void PublishDesktopSettings(const std::vector<std::uint8_t>& settings);

    XServerOptions options_;
    std::unique_ptr<TempDir> serverFiles_; // the dummy Xorg's configuration and log
    std::unique_ptr<harness::Xvfb> server_;
    Display* display_ = nullptr;
    std::unique_ptr<TempDir> windowManagerHome_;
    std::unique_ptr<SessionBus> windowManagerBus_; // for a manager that wants one
    std::unique_ptr<Process> windowManager_;
    bool managerAnswersSync_ = false;
    std::unique_ptr<Process> compositor_;
};

// Whether a window manager runs on `display` (its check window exists and names itself) and
// lists `atomName` in _NET_SUPPORTED; an empty name asks only whether one runs.
bool WindowManagerSupports(Display* display, std::string_view atomName);

// Whether a compositing manager owns the screen's _NET_WM_CM_S0 selection.
bool CompositingManagerRuns(Display* display);

// X errors the harness's connections have had, for tests that want none.
unsigned long XErrorCount();

// ---------------------------------------------------------------------------------------------
// Windows and their properties

Atom InternAtom(Display* display, std::string_view name);
std::string AtomName(Display* display, Atom atom);

// Every window below the root, depth first, each parent before its children.
std::vector<Window> AllWindows(Display* display);
// The root's children, bottom to top.
std::vector<Window> TopLevelWindows(Display* display);
// The first window in the tree whose _NET_WM_NAME (else WM_NAME) is `utf8Title`, or None.
// Under a window manager this is the client window, a child of the manager's frame.
Window FindWindowByName(Display* display, std::string_view utf8Title);
std::vector<Window> FindWindowsByName(Display* display, std::string_view utf8Title);
// Every window whose _NET_WM_PID is `pid`.
std::vector<Window> FindWindowsByPid(Display* display, pid_t pid);
// The root's child that holds `window`: the window manager's frame, or the window itself.
Window TopLevelOf(Display* display, Window window);

// Mapped, and so are all its ancestors (Xlib names the state IsViewable).
bool IsWindowViewable(Display* display, Window window);
bool IsOverrideRedirect(Display* display, Window window);
bool WindowExists(Display* display, Window window);
// The outer rectangle (border included) in root coordinates; nullopt when the window is gone.
std::optional<Rect> RootGeometry(Display* display, Window window);

struct PropertyValue {
    Atom type = None;
    int format = 0;                   // 8, 16 or 32
    std::vector<unsigned char> data;  // 8: bytes as stored
    std::vector<unsigned long> items; // 16 and 32: the items, as Xlib hands them (longs)
};
std::vector<Atom> PropertyAtoms(Display* display, Window window);
std::optional<PropertyValue> ReadProperty(Display* display, Window window, Atom property);
// An 8-bit property (UTF8_STRING, STRING, COMPOUND_TEXT...) as its bytes.
std::optional<std::string> StringProperty(Display* display, Window window, std::string_view name);
// An ICCCM text property (STRING, COMPOUND_TEXT...) as a window manager running in a UTF-8
// locale reads it (XGetTextProperty, XmbTextPropertyToTextList), in UTF-8; nullopt when it is
// absent or does not convert.
std::optional<std::string> TextPropertyInUtf8Locale(Display* display, Window window,
                                                    std::string_view name);
// The type of a property as its name ("UTF8_STRING"), or "" when absent.
std::string PropertyType(Display* display, Window window, std::string_view name);
// A 32-bit CARDINAL (or any 32-bit) property's items; empty when absent.
std::vector<unsigned long> CardinalProperty(Display* display, Window window, std::string_view name);
// An ATOM list property as the atoms' names; empty when absent.
std::vector<std::string> AtomListProperty(Display* display, Window window, std::string_view name);
struct WmClass {
    std::string instance;
    std::string className;
    friend bool operator==(const WmClass&, const WmClass&) = default;
};
std::optional<WmClass> ReadWmClass(Display* display, Window window);
Window TransientFor(Display* display, Window window); // None when not transient
std::vector<std::string> WindowTypes(Display* display, Window window);

// Client messages as a user's desktop sends them.
void SendDeleteWindow(Display* display, Window window);   // WM_PROTOCOLS / WM_DELETE_WINDOW
void RequestCloseWindow(Display* display, Window window); // _NET_CLOSE_WINDOW, to the manager
void RequestActivation(Display* display, Window window);  // _NET_ACTIVE_WINDOW, to the manager
Window FocusedWindow(Display* display);
// Moves a window as a client of its own may (a ConfigureRequest under a window manager).
void MoveWindow(Display* display, Window window, Point topLeft);

// A round trip through the client owning `window` by _NET_WM_PING: when it returns true, that
// client has handled every event the server sent it before the ping, and the server has done
// every request it made before its answer.
bool PingWindow(Display* display, Window window,
                std::chrono::milliseconds timeout = DefaultTimeout);
// The client messages sent to the root for the window manager (_NET_WM_MOVERESIZE and the like),
// heard as the manager hears them from construction on: a request can be awaited that comes
// before the wait begins.
class RootRequests {
public:
    explicit RootRequests(Display* display);
    ~RootRequests();
    RootRequests(const RootRequests&) = delete;
    RootRequests& operator=(const RootRequests&) = delete;

    // Whether a `type` message whose first value after the coordinates (data.l[2]) is `detail`
    // has come or comes before `timeout`; `what` as for WaitUntil.
    bool Await(std::string_view type, long detail, std::chrono::milliseconds timeout,
               std::string_view what);

private:
    Display* display_;
    long previous_ = 0;
};
// A round trip through the window manager by _NET_REQUEST_FRAME_EXTENTS: when it returns true,
// the manager has handled every event sent to it before. `what` as for WaitUntil.
bool SyncWithWindowManager(Display* display, std::chrono::milliseconds timeout = DefaultTimeout,
                           std::string_view what = "the window manager to set _NET_FRAME_EXTENTS");
// A round trip through any window manager, one that knows nothing of _NET_REQUEST_FRAME_EXTENTS
// too: the ConfigureRequest of a window it does not manage, which it passes on to the server.
// When it returns true, the manager has handled every event sent to it before, and the server
// has done what the manager asked on them (an AllowEvents that lets a frozen press through).
bool SyncByConfigureRequest(Display* display, std::chrono::milliseconds timeout = DefaultTimeout);
// A round trip through a manager that keeps the _NET_WM_STATE of the windows it knows itself
// and answers neither of the above (wlroots' X side, under sway): a window that is never mapped
// asks to be modal, and the manager writes the new state on it.
bool SyncByWindowState(Display* display, std::chrono::milliseconds timeout = DefaultTimeout);

// A plain window of the harness: a rectangle of one colour, mapped at once; by default
// override-redirect, so that no window manager moves or frames it.
class PlainWindow {
public:
    PlainWindow(Display* display, Rect rect, std::uint32_t rgb, long eventMask = 0,
                bool overrideRedirect = true);
    ~PlainWindow();
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    Window Id() const { return window_; }
    void Lower(); // to the bottom of the stack, just above the root
    // The next queued event of `type` on this window, if any.
    std::optional<XEvent> TakeEvent(int type);

private:
    Display* display_;
    Window window_;
};

// ---------------------------------------------------------------------------------------------
// Input through XTest; each call ends with XSync, so the server has acted on it.

void MovePointer(Display* display, int x, int y);
inline void MovePointer(Display* display, Point p) {
    MovePointer(display, p.x, p.y);
}
Point PointerPosition(Display* display);
// The buttons held (Button1Mask...), as the server has them.
unsigned PointerButtons(Display* display);
// Whether another client holds the pointer grabbed (a menu, a window manager's move).
bool PointerIsGrabbed(Display* display);
void PressButton(Display* display, unsigned button);
void ReleaseButton(Display* display, unsigned button);
void Click(Display* display, int x, int y, unsigned button = Button1);
inline void Click(Display* display, Point p, unsigned button = Button1) {
    Click(display, p.x, p.y, button);
}
// Keys by their keysym. A keysym on the shifted level of its key is typed with Shift; one on no
// key is put on a spare keycode first.
void PressKey(Display* display, KeySym key);
void ReleaseKey(Display* display, KeySym key);
void TapKey(Display* display, KeySym key, std::initializer_list<KeySym> modifiers = {});

// Modifier keys held down for a scope, released in reverse order when it ends.
class HeldKeys {
public:
    HeldKeys(Display* display, std::vector<KeySym> keys);
    ~HeldKeys();
    HeldKeys(const HeldKeys&) = delete;
    HeldKeys& operator=(const HeldKeys&) = delete;

private:
    Display* display_;
    std::vector<KeySym> keys_;
};

// ---------------------------------------------------------------------------------------------
// What the server shows

// One bool per pixel of a width × height area.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<bool> bits;

    Mask() = default;
    Mask(int w, int h, bool value = false) : width(w), height(h), bits(std::size_t(w) * h, value) {}
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && bits[std::size_t(y) * width + x];
    }
    bool At(Point p) const { return At(p.x, p.y); }
    void Set(int x, int y, bool value) { bits[std::size_t(y) * width + x] = value; }
    std::size_t Count() const;
    Mask Inverted() const;
    friend bool operator==(const Mask&, const Mask&) = default;
};
// "" when equal; else how they differ: sizes, or how many pixels and the first few.
std::string DescribeDifference(const Mask& expected, const Mask& actual);

// The window's SHAPE region of `kind` (ShapeBounding or ShapeInput) as a mask of its size;
// a window without that shape is all true.
Mask ShapeMask(Display* display, Window window, int kind);

// Pixels as 0xRRGGBB, row by row.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    Image() = default;
    Image(int w, int h, std::uint32_t fill = 0)
        : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    std::uint32_t At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    void Set(int x, int y, std::uint32_t rgb) { pixels[std::size_t(y) * width + x] = rgb; }
};

// What the root shows in `area` (clipped to the screen), as 0xRRGGBB.
Image ScreenImage(Display* display, Rect area);
std::uint32_t ScreenPixel(Display* display, int x, int y);
void WritePng(const Image& image, const std::filesystem::path& path);
// The whole screen as a PNG.
void Screenshot(Display* display, const std::filesystem::path& path);
// A fresh path for a failure's picture: in $E2E_ARTIFACTS (else test-artifacts in the build
// tree), under a name made of `name`.
std::filesystem::path ArtifactPath(std::string_view name);
// A screenshot for a failure message, at an ArtifactPath; returns its path.
std::filesystem::path FailureScreenshot(Display* display, std::string_view name);

// The root's background: one colour, or a picture; the root is repainted at once.
void SetRootBackground(Display* display, std::uint32_t rgb);
void SetRootPicture(Display* display, const Image& picture);

// ---------------------------------------------------------------------------------------------
// Pictures of our programs

inline constexpr std::uint32_t KeyColour = 0xFF00FF; // the see-through colour

forms::TBitmap LoadPicture(const std::filesystem::path& path);
// True where the picture shows a colour other than `key`.
Mask VisibleMask(const forms::TBitmap& picture, std::uint32_t key = KeyColour);
// `mask` with each pixel an n × n square: the picture's mask at pixel scale n.
Mask ScaledMask(const Mask& mask, int n);
// How `shown` differs from `picture` drawn at pixel scale n over `background` (the background
// where `visible` is not set): "" when every pixel is right, else how many are wrong and the
// first few.
std::string DescribeShownDifference(const Image& shown, const forms::TBitmap& picture,
                                    const Mask& visible, std::uint32_t background, int n = 1);
// The pixels 8-connected to `start` within `mask` (empty when `start` is not set).
Mask ConnectedRegion(const Mask& mask, Point start);
// The set pixel of `mask` within `box` (and accepted by `accept`, if given) farthest from any
// unset pixel or the mask's edge; only pixels whose 8 neighbours are all set count. nullopt
// when there is none.
std::optional<Point> DeepPixel(const Mask& mask, Rect box,
                               const std::function<bool(Point)>& accept = {});

} // namespace e2e
