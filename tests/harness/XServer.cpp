// Xvfb or Xorg with the dummy video driver, and openbox, started and ended by the harness.
#include "Harness.h"
#include "XSettingsBytes.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace e2e {
namespace {

std::atomic<unsigned long> errorCount{0};

// The harness queries windows that other clients may destroy at any time: an error is an
// expected answer, never a reason to end the test process.
int CountError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

// What the tests rely on, and no more: a move runs to the exact pixel (no edge resistance),
// Alt+F4 closes the focused window, a press on a window focuses and raises it as on any
// desktop, and the root opens no menu of the manager's that a test could mistake for ours.
constexpr std::string_view OpenboxConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <resistance><strength>0</strength><screen_edge_strength>0</screen_edge_strength></resistance>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <screenEdgeWarpTime>0</screenEdgeWarpTime>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
  </mouse>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
</openbox_config>
)";

// twm and fvwm: their title bars stay (what twm users see); no icon manager, no banner, no
// edge scrolling, and windows without a position placed without asking.
// twm's default fonts come with xfonts-base; "fixed" is built into every X server.
constexpr std::string_view TwmConfiguration =
    "RandomPlacement\nNoGrabServer\nTitleFont \"fixed\"\nMenuFont \"fixed\"\n"
    "IconFont \"fixed\"\nResizeFont \"fixed\"\nIconManagerFont \"fixed\"\n";
constexpr std::string_view FvwmConfiguration =
    "Style * SloppyFocus\nEdgeScroll 0 0\nEdgeResistance -1\nEdgeThickness 0\n"
    "OpaqueMoveSize unlimited\n";

struct ManagerStart {
    std::vector<std::string> argv;
    std::string configName; // written into the manager's home, or none
    std::string_view configuration;
    bool sessionBus = false; // it reads its settings over one (xfwm4: xfconfd)
};

ManagerStart StartOf(WindowManagerKind kind, const std::filesystem::path& home) {
    auto config = [&](std::string_view name) { return (home / name).string(); };
    switch (kind) {
    case WindowManagerKind::Openbox:
        return {{"openbox", "--sm-disable", "--config-file", config("rc.xml")},
                "rc.xml",
                OpenboxConfiguration};
    case WindowManagerKind::Twm:
        return {{"twm", "-f", config("twmrc")}, "twmrc", TwmConfiguration};
    case WindowManagerKind::Awesome: // its packaged rc.lua: a title bar on every normal window
        return {{"awesome"}, "", ""};
    case WindowManagerKind::Fvwm:
        return {{"fvwm", "-f", config("fvwmrc")}, "fvwmrc", FvwmConfiguration};
    case WindowManagerKind::Xfwm4:
        return {{"xfwm4", "--compositor=off", "--sm-client-disable"}, "", "", true};
    case WindowManagerKind::Xfwm4Compositing:
        return {{"xfwm4", "--compositor=on", "--sm-client-disable"}, "", "", true};
    }
    return {};
}

bool RedirectsTheRoot(Display* display) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, DefaultRootWindow(display), &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask);
}

// One dummy device whose outputs start at the size asked for and may grow to 4096 × 2304; no
// input devices of its own (XTest's are enough), no VT switching.
std::string DummyConfiguration(int width, int height) {
    const std::string mode = std::to_string(width) + "x" + std::to_string(height);
    return R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes ")" +
           mode + R"("
    Virtual 4096 2304
  EndSubSection
EndSection
)";
}

Window WindowProperty(Display* display, Window window, Atom property) {
    auto value = ReadProperty(display, window, property);
    if (!value || value->type != XA_WINDOW || value->format != 32 || value->items.empty())
        return None;
    return Window(value->items[0]);
}

} // namespace

unsigned long XErrorCount() {
    return errorCount;
}

XServer::XServer(XServerOptions options) : options_(options) {
    std::optional<std::filesystem::path> dummyConfig;
    if (options.dummyOutputs) {
        serverFiles_ = std::make_unique<TempDir>("e2e-xorg");
        dummyConfig = serverFiles_->Path() / "xorg.conf";
        std::ofstream(*dummyConfig) << DummyConfiguration(options.width, options.height);
    }
    server_ = std::make_unique<harness::Xvfb>(
        harness::XvfbOptions{.width = options.width,
                             .height = options.height,
                             .shapeExtension = options.shapeExtension,
                             .dummyXorgConfig = dummyConfig});
    XSetErrorHandler(CountError);
    if (!WaitUntil(
            [this] {
                display_ = XOpenDisplay(DisplayName().c_str());
                return display_ != nullptr;
            },
            DefaultTimeout, "a connection to the X server " + DisplayName()))
        throw HarnessError("cannot connect to the X server on " + DisplayName() + ": " +
                           ServerLog());
    XSynchronize(display_, False);

    for (const auto& arguments : options.xrandr)
        Xrandr(arguments);
    if (!options.resources.empty())
        XChangeProperty(display_, Root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(options.resources.data()),
                        int(options.resources.size()));
    if (!options.desktopSettings.empty()) PublishDesktopSettings(options.desktopSettings);
    XSync(display_, False);

    if (options.windowManager) StartWindowManager();
    if (options.picom) StartCompositor();
}

bool CompositingManagerRuns(Display* display) {
    return XGetSelectionOwner(display, InternAtom(display, "_NET_WM_CM_S0")) != None;
}

void XServer::StartCompositor() {
    compositor_ = Start({"picom", "--config", "/dev/null", "--backend", "xrender", "--shadow",
                         "--no-fading-openclose"});
    bool ended = false;
    if (!WaitUntil(
            [&] {
                ended = !compositor_->Running();
                return ended || CompositingManagerRuns(display_);
            },
            DefaultTimeout, "picom to own _NET_WM_CM_S0") ||
        ended)
        throw HarnessError("picom did not start (" + DescribeExit(compositor_->WaitForExit(0ms)) +
                           "): " + compositor_->Stderr());
}

// The harness's connection owns the selection window, and with it the settings, until the
// server goes.
void XServer::PublishDesktopSettings(const std::vector<std::uint8_t>& settings) {
    const Window manager = XCreateSimpleWindow(display_, Root(), -1, -1, 1, 1, 0, 0, 0);
    const Atom property = InternAtom(display_, "_XSETTINGS_SETTINGS");
    XChangeProperty(display_, manager, property, property, 8, PropModeReplace, settings.data(),
                    int(settings.size()));
    XSetSelectionOwner(display_, InternAtom(display_, "_XSETTINGS_S0"), manager, CurrentTime);
}

std::vector<std::uint8_t> XSettingsProperty(std::string_view name, std::int32_t value) {
    return testsupport::SettingsBytes().Integer(std::string(name), value).Bytes();
}

XServer::~XServer() {
    if (display_) XCloseDisplay(display_); // before the server goes, or Xlib would exit
    if (compositor_) compositor_->Kill();
    if (windowManager_) windowManager_->Kill();
    windowManagerBus_.reset();
    server_.reset();
    try {
        EndStrays(); // what the server's clients left behind: buses, the services they started
    } catch (const HarnessError& error) {
        std::fprintf(stderr, "e2e: %s\n", error.what());
    }
}

Window XServer::Root() const {
    return DefaultRootWindow(display_);
}

std::string XServer::ServerLog() const {
    return server_->Log();
}

std::unique_ptr<Process> XServer::Start(std::vector<std::string> argv,
                                        std::vector<std::string> environment) const {
    environment.insert(environment.begin(), DisplayVariable());
    return std::make_unique<Process>(std::move(argv), std::move(environment));
}

std::string_view WindowManagerName(WindowManagerKind kind) {
    switch (kind) {
    case WindowManagerKind::Openbox:
        return "openbox";
    case WindowManagerKind::Twm:
        return "twm";
    case WindowManagerKind::Awesome:
        return "awesome";
    case WindowManagerKind::Fvwm:
        return "fvwm";
    case WindowManagerKind::Xfwm4:
        return "xfwm4";
    case WindowManagerKind::Xfwm4Compositing:
        return "xfwm4 --compositor=on";
    }
    return "";
}

void XServer::Xrandr(std::vector<std::string> arguments) const {
    std::string command = "xrandr";
    for (const std::string& argument : arguments)
        command += " " + argument;
    arguments.insert(arguments.begin(), "xrandr");
    auto xrandr = Start(std::move(arguments));
    const std::optional<int> status = xrandr->WaitForExit();
    if (status != 0)
        throw HarnessError(command + ": " + DescribeExit(status) + ": " + xrandr->Stderr());
}

void XServer::StartWindowManager(std::chrono::milliseconds timeout, bool untilItAnswers) {
    if (windowManager_ && windowManager_->Running()) return;
    const WindowManagerKind kind = options_.manager;
    const std::string name(WindowManagerName(kind));
    windowManagerHome_ = std::make_unique<TempDir>("e2e-wm");
    const auto home = windowManagerHome_->Path();
    ManagerStart start = StartOf(kind, home);
    if (!start.configName.empty()) std::ofstream(home / start.configName) << start.configuration;
    // A home of its own, so that no user's settings apply; awesome and xfwm4 fall back to their
    // packaged defaults.
    std::vector<std::string> environment = {
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + home.string(),
        "XDG_CACHE_HOME=" + home.string(), "XDG_DATA_HOME=" + home.string()};
    if (kind == WindowManagerKind::Openbox)
        environment.push_back("XDG_CONFIG_DIRS=" + home.string());
    if (start.sessionBus) {
        windowManagerBus_ = std::make_unique<SessionBus>(home / "session-bus", environment);
        environment.push_back(windowManagerBus_->Variable());
    }
    windowManager_ = Start(start.argv, environment);
    const bool ewmh = kind != WindowManagerKind::Twm;
    bool ended = false;
    if (!WaitUntil(
            [&] {
                ended = !windowManager_->Running();
                return ended || (RedirectsTheRoot(display_) &&
                                 (!ewmh || WindowManagerSupports(display_, "_NET_FRAME_EXTENTS")));
            },
            timeout, name + " to manage " + DisplayName()) ||
        ended)
        throw HarnessError(name + " did not start (" +
                           DescribeExit(windowManager_->WaitForExit(0ms)) +
                           "): " + windowManager_->Stderr());
    // Its properties are set early in its start-up; a map request that comes before it runs
    // its event loop may go unmanaged. It answers a request only from that loop.
    managerAnswersSync_ = WindowManagerSupports(display_, "_NET_REQUEST_FRAME_EXTENTS");
    if (managerAnswersSync_ && untilItAnswers &&
        !WaitUntil([this] { return SyncWithWindowManager(display_, 100ms, ""); }, timeout,
                   name + " to answer _NET_REQUEST_FRAME_EXTENTS"))
        throw HarnessError(name + " does not answer: " + windowManager_->Stderr());
}

void XServer::KillWindowManager() {
    if (!windowManager_) return;
    windowManager_->Kill();
    if (!WaitUntil([this] { return !WindowManagerRunning(); }, DefaultTimeout,
                   "the window manager's check window to go"))
        throw HarnessError("the killed window manager's check window stays");
    windowManager_.reset();
    managerAnswersSync_ = false;
}

bool XServer::WindowManagerRunning() const {
    return WindowManagerSupports(display_, "");
}

bool WindowManagerSupports(Display* display, std::string_view atomName) {
    Window root = DefaultRootWindow(display);
    Atom checkAtom = InternAtom(display, "_NET_SUPPORTING_WM_CHECK");
    Window check = WindowProperty(display, root, checkAtom);
    // A killed manager leaves the root's properties behind; its check window goes with it.
    if (check == None || WindowProperty(display, check, checkAtom) != check) return false;
    if (atomName.empty()) return true;
    auto supported = ReadProperty(display, root, InternAtom(display, "_NET_SUPPORTED"));
    if (!supported || supported->type != XA_ATOM) return false;
    Atom wanted = InternAtom(display, atomName);
    for (unsigned long atom : supported->items)
        if (atom == wanted) return true;
    return false;
}

} // namespace e2e
