// Xvfb or Xorg with the dummy video driver, and openbox, started and ended by the harness.
#include "Harness.h"
#include "XSettingsBytes.h"

#include <X11/Xatom.h>

#include <atomic>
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
    if (windowManager_) windowManager_->Kill();
    server_.reset();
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

void XServer::StartWindowManager(std::chrono::milliseconds timeout) {
    if (windowManager_ && windowManager_->Running()) return;
    windowManagerHome_ = std::make_unique<TempDir>("e2e-openbox");
    const auto config = windowManagerHome_->Path() / "rc.xml";
    std::ofstream(config) << OpenboxConfiguration;
    // Its own configuration directory, so that no user's or system's settings apply.
    windowManager_ = Start({"openbox", "--sm-disable", "--config-file", config.string()},
                           {"XDG_CONFIG_HOME=" + windowManagerHome_->Path().string(),
                            "XDG_CONFIG_DIRS=" + windowManagerHome_->Path().string()});
    bool ended = false;
    if (!WaitUntil(
            [&] {
                ended = !windowManager_->Running();
                return ended || WindowManagerSupports(display_, "_NET_WM_MOVERESIZE");
            },
            timeout, "openbox to manage " + DisplayName()) ||
        ended)
        throw HarnessError("openbox did not start (" +
                           DescribeExit(windowManager_->WaitForExit(0ms)) +
                           "): " + windowManager_->Stderr());
    // Its properties are set early in its start-up; a map request that comes before it runs
    // its event loop may go unmanaged. It answers a request only from that loop.
    if (!WaitUntil([this] { return SyncWithWindowManager(display_, 100ms, ""); }, timeout,
                   "openbox to answer _NET_REQUEST_FRAME_EXTENTS"))
        throw HarnessError("openbox does not answer: " + windowManager_->Stderr());
}

void XServer::KillWindowManager() {
    if (!windowManager_) return;
    windowManager_->Kill();
    if (!WaitUntil([this] { return !WindowManagerRunning(); }, DefaultTimeout,
                   "the window manager's check window to go"))
        throw HarnessError("the killed window manager's check window stays");
    windowManager_.reset();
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
