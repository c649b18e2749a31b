// What every desktop shares, and the X window managers on an Xvfb of their own.
#include "Desktop.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <linux/input-event-codes.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace e2e {

namespace {

// A window may vanish between a query and the next, and a rootless XWayland's root has no
// contents to read: an X error is an answer here, never a reason to end the test.
int IgnoreError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

void Desktop::Connect(std::string name, std::string displayName) {
    XSetErrorHandler(IgnoreError);
    name_ = std::move(name);
    displayName_ = std::move(displayName);
    // An XWayland started on demand comes up at the first connection, which the compositor
    // takes at once: XOpenDisplay would wait without a limit for an XWayland that never
    // answers. A probe of its own, which can be ended, waits for it first, each probe for the
    // rest of the limit (one ended early could leave the start it set off to a later probe).
    constexpr auto probeLimit = 3 * DefaultTimeout;
    const auto deadline = std::chrono::steady_clock::now() + probeLimit;
    std::string lastAnswer;
    if (!WaitUntil(
            [&] {
                Process probe({"xdpyinfo", "-display", displayName_});
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                const auto status = probe.WaitForExit(std::max(left, 0ms));
                lastAnswer = DescribeExit(status) + ": " + probe.Stderr();
                return status == 0;
            },
            probeLimit, "the X server " + displayName_ + " to answer xdpyinfo"))
        throw HarnessError("the X server " + displayName_ +
                           " does not answer; xdpyinfo's last try: " + lastAnswer);
    WaitLimit limit("a connection to the X server " + displayName_, 2 * DefaultTimeout);
    WaitUntil(
        [this] {
            display_ = XOpenDisplay(displayName_.c_str());
            return display_ != nullptr;
        },
        DefaultTimeout, "a connection to " + displayName_);
    if (!display_) throw HarnessError("cannot connect to the X server " + displayName_);
    owned_ = true;
}

void Desktop::Disconnect() {
    if (display_ && owned_) XCloseDisplay(display_);
    display_ = nullptr;
}

void Desktop::Adopt(std::string name, XServer& server) {
    name_ = std::move(name);
    displayName_ = server.DisplayName();
    display_ = server.display();
    owned_ = false;
}

std::uint32_t EvdevKey(KeySym key) {
    // The letters by their rows on the keyboard, each row's codes in a run.
    static constexpr std::pair<std::string_view, std::uint32_t> rows[] = {
        {"qwertyuiop", KEY_Q}, {"asdfghjkl", KEY_A}, {"zxcvbnm", KEY_Z}};
    if (key >= XK_a && key <= XK_z)
        for (const auto& [letters, first] : rows)
            if (auto at = letters.find(char('a' + (key - XK_a))); at != std::string_view::npos)
                return first + std::uint32_t(at);
    switch (key) {
    case XK_Escape:
        return KEY_ESC;
    case XK_Return:
        return KEY_ENTER;
    case XK_space:
        return KEY_SPACE;
    case XK_Home:
        return KEY_HOME;
    case XK_Up:
        return KEY_UP;
    case XK_End:
        return KEY_END;
    case XK_Down:
        return KEY_DOWN;
    case XK_Shift_L:
        return KEY_LEFTSHIFT;
    default:
        throw HarnessError("no key code known for the key " + std::to_string(key));
    }
}

std::optional<std::filesystem::path> FindProgram(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto candidate = std::filesystem::path(rest.substr(0, colon)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return std::nullopt;
}

bool Installed(const std::string& program) {
    return FindProgram(program).has_value();
}

std::unique_ptr<Process> Desktop::Start(std::vector<std::string> argv,
                                        std::vector<std::string> environment) const {
    // A desktop of the suite has its own Wayland socket, or none: never the caller's.
    std::vector<std::string> session = WaylandClientEnvironment();
    if (session.empty()) session.emplace_back("WAYLAND_DISPLAY");
    if (OffersLayerShell()) session.emplace_back("NUBERAPONUKA_PLATFORM=x11");
    session.insert(session.begin(), DisplayVariable());
    environment.insert(environment.begin(), session.begin(), session.end());
    return std::make_unique<Process>(std::move(argv), std::move(environment));
}

void Desktop::Close(Window window) {
    if (WindowManagerSupports(display_, "_NET_CLOSE_WINDOW"))
        RequestCloseWindow(display_, window);
    else
        SendDeleteWindow(display_, window); // what a title bar's close button sends
}

std::optional<Point> Desktop::PlaceOf(Window window) {
    auto geometry = RootGeometry(display_, window);
    return geometry ? std::optional<Point>(geometry->TopLeft()) : std::nullopt;
}

bool Desktop::Sync() {
    if (!WindowManagerSupports(display_, "_NET_REQUEST_FRAME_EXTENTS")) {
        XSync(display_, False);
        return true;
    }
    return SyncWithWindowManager(display_);
}

std::optional<Rect> Desktop::FrameOf(Window window) {
    return RootGeometry(display_, TopLevelOf(display_, window));
}

void XTestInput::MoveTo(Point screen) {
    MovePointer(display_, screen);
}
void XTestInput::Press(unsigned button) {
    PressButton(display_, button);
}
void XTestInput::Release(unsigned button) {
    ReleaseButton(display_, button);
}
void XTestInput::Press(KeySym key) {
    PressKey(display_, key);
}
void XTestInput::Release(KeySym key) {
    ReleaseKey(display_, key);
}
void XTestInput::Flush() {
    XSync(display_, False);
}

namespace {

// Whether some client holds SubstructureRedirect on the root: the one thing every window
// manager does, old or new. Read from the union of all clients' event masks, never by trying to
// take it: a try that succeeds holds it for a moment, and a manager starting then gives up.
bool RootIsRedirected(Display* display) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, DefaultRootWindow(display), &attributes)) return false;
    return (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

bool CompositingManagerRuns(Display* display) {
    const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, InternAtom(display, selection)) != None;
}

// How one window manager is started and known to be ready.
struct WindowManagerRecipe {
    std::string name;
    std::vector<std::string> argv; // "{config}" is replaced by the written configuration's path
    std::string configuration;     // written into a file of its own, when not empty
    bool ewmh = true;              // it names itself by _NET_SUPPORTING_WM_CHECK
    bool compositing = false;      // it owns _NET_WM_CM_S0 once ready
    bool picomOverOpenbox = false; // openbox, and picom with shadows as the compositor
    // The name of a window it shows over the middle of the screen for a while after its start
    // (a greeting): the desktop is ready once that has come and gone, as a person waits for it.
    std::string greeting = {};
    bool picomAfterTheProgram = false; // picom started once the program's window shows
};

// Placement without asking the user to place each new window, positions as the program asks:
// without these twm lets the user drag out every new window's place. Its fonts by name: the
// default it falls back on is not installed everywhere, and without a font it ends.
constexpr std::string_view TwmConfiguration = R"(RandomPlacement
UsePPosition "on"
NoGrabServer
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
)";

// One page: its default edge scrolling would flip pages when the pointer meets the screen's edge,
// and its default configuration greets with a banner over the middle of the screen. Moves
// opaque: an outline move grabs the server, and the harness's own requests would wait on it.
constexpr std::string_view FvwmConfiguration = R"(DesktopSize 1x1
EdgeScroll 0 0
OpaqueMoveSize unlimited
)";

const std::vector<WindowManagerRecipe>& Recipes() {
    static const std::vector<WindowManagerRecipe> recipes = {
        {"Openbox", {}, {}, true, false, false},
        {"Xfwm4Compositing",
         {"xfwm4", "--compositor=on", "--sm-client-disable"},
         {},
         true,
         true,
         false},
        {"MutterX11", {"mutter", "--x11", "--replace", "--sm-disable"}, {}, true, true, false},
        {"Twm", {"twm", "-f", "{config}"}, std::string(TwmConfiguration), false, false, false},
        {"Awesome", {"awesome"}, {}, true, false, false},
        {"Fvwm", {"fvwm", "-f", "{config}"}, std::string(FvwmConfiguration), true, false, false},
        // As packaged, with no configuration of the user's: fvwm reads its default one, which
        // greets with FvwmBanner, keeps a panel at the right edge and flips pages at the edges.
        {"FvwmDefault", {"fvwm"}, {}, true, false, false, "FvwmBanner"},
        {"PicomShadowsOverOpenbox", {}, {}, true, true, true},
        // The program starts where no compositing manager runs, and picom comes after it: what
        // the program chose for a bare server must still show right once picom draws it.
        {"PicomAfterTheProgramOverOpenbox", {}, {}, true, false, true, {}, true},
    };
    return recipes;
}

class WindowManagerDesktop final : public Desktop {
public:
    explicit WindowManagerDesktop(const WindowManagerRecipe& recipe)
        : server_(std::make_unique<XServer>(XServerOptions{})), home_("e2e-desktop") {
        for (const auto& program : ProgramsOf(recipe))
            if (!Installed(program)) throw DesktopUnavailable(program + " is not installed");
        Adopt(recipe.name, *server_);
        SetRootBackground(display(), 0x2F4F6F);
        // A session bus of its own, as a desktop session has, and its own home and
        // configuration directories: no user's settings apply.
        std::vector<std::string> environment = {"HOME=" + home_.Path().string(),
                                                "XDG_CONFIG_HOME=" + home_.Path().string(),
                                                "XDG_CACHE_HOME=" + home_.Path().string()};
        sessionBus_ = std::make_unique<SessionBus>(home_.Path() / "bus", environment);
        environment.push_back(sessionBus_->Variable());
        if (recipe.argv.empty()) {
            server_->StartWindowManager();
        } else {
            auto argv = recipe.argv;
            for (auto& argument : argv)
                if (argument == "{config}") {
                    argument = (home_.Path() / "wm.rc").string();
                    std::ofstream(argument) << recipe.configuration;
                }
            manager_ = Start(argv, environment);
            auto ready = [&] {
                if (!RootIsRedirected(display())) return false;
                if (recipe.ewmh && !WindowManagerSupports(display(), "")) return false;
                return !recipe.compositing || CompositingManagerRuns(display());
            };
            Await(ready, *manager_, recipe.name);
            if (!recipe.greeting.empty()) AwaitGreeting(recipe.greeting);
        }
        environment_ = environment;
        picomLater_ = recipe.picomAfterTheProgram;
        if (recipe.picomOverOpenbox && !picomLater_) StartPicom();
        input_ = std::make_unique<XTestInput>(display());
    }

    void ProgramShown() override {
        if (picomLater_ && !compositor_) StartPicom();
    }

    ~WindowManagerDesktop() override {
        compositor_.reset();
        manager_.reset();
        // The harness's connection belongs to the server object; it goes with it.
    }

    Image Capture(Rect area) override { return ScreenImage(display(), area); }
    Pointer* pointer() override { return input_.get(); }
    Keyboard* keyboard() override { return input_.get(); }
    bool Composited() const override { return true; }
    // A manager that answers no _NET_REQUEST_FRAME_EXTENTS (twm, awesome, fvwm) still passes
    // on a ConfigureRequest in turn. awesome grabs the left button on its clients
    // synchronously: the program has a press only once awesome lets it through, and answers a
    // ping before that. (fvwm passes on none while it runs a move.)
    bool Sync() override {
        if (WindowManagerSupports(display(), "_NET_REQUEST_FRAME_EXTENTS")) return Desktop::Sync();
        return SyncByConfigureRequest(display());
    }
    std::string Log() const override {
        std::string log = server_->ServerLog();
        if (server_->WindowManager()) log += server_->WindowManager()->Stderr();
        if (manager_) log += manager_->Stderr();
        if (compositor_) log += compositor_->Stderr();
        return log;
    }

private:
    void StartPicom() {
        compositor_ = Start({"picom", "--config", "/dev/null", "--backend", "xrender", "--shadow",
                             "--no-fading-openclose"},
                            environment_);
        Await([&] { return CompositingManagerRuns(display()); }, *compositor_, "picom");
    }

    static std::vector<std::string> ProgramsOf(const WindowManagerRecipe& recipe) {
        std::vector<std::string> programs;
        if (recipe.argv.empty())
            programs.push_back("openbox");
        else
            programs.push_back(recipe.argv.front());
        if (recipe.picomOverOpenbox) programs.push_back("picom");
        return programs;
    }

    void Await(const std::function<bool()>& ready, Process& process, const std::string& what) {
        bool ended = false;
        WaitUntil(
            [&] {
                ended = !process.Running();
                return ended || ready();
            },
            DefaultTimeout, what + " to manage the screen");
        if (ended)
            throw DesktopUnavailable(what + " ended at start (" +
                                     DescribeExit(process.WaitForExit(0ms)) +
                                     "): " + process.Stderr().substr(0, 400));
        if (!ready()) throw HarnessError(what + " did not get ready: " + process.Stderr());
    }

    void AwaitGreeting(const std::string& name) {
        auto shown = [&] {
            for (Window w : FindWindowsByName(display(), name))
                if (IsWindowViewable(display(), w)) return true;
            return false;
        };
        if (!WaitUntil(shown, DefaultTimeout, name + " to greet"))
            throw HarnessError(name + " never showed: " + manager_->Stderr());
        if (!WaitUntil([&] { return !shown(); }, DefaultTimeout, name + " to go"))
            throw HarnessError(name + " stays on the screen");
    }

    std::unique_ptr<XServer> server_;
    TempDir home_;
    std::unique_ptr<SessionBus> sessionBus_;
    std::unique_ptr<Process> manager_;
    std::unique_ptr<Process> compositor_;
    std::vector<std::string> environment_; // the session's, for a compositor started later
    bool picomLater_ = false;
    std::unique_ptr<XTestInput> input_;
};

} // namespace

std::vector<std::string> DesktopNames() {
    std::vector<std::string> names;
    for (const auto& recipe : Recipes())
        names.push_back(recipe.name);
    for (auto& name : WaylandDesktopNames())
        names.push_back(std::move(name));
    return names;
}

std::unique_ptr<Desktop> StartDesktop(const std::string& name) {
    for (const auto& recipe : Recipes())
        if (recipe.name == name) return std::make_unique<WindowManagerDesktop>(recipe);
    return StartWaylandDesktop(name);
}

} // namespace e2e
