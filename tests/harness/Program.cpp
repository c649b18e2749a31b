#include "Program.h"

#include <X11/keysym.h>

#include <utility>

namespace e2e {
namespace {

// The fish swims in this part of the picture, to the right of the standing bird.
constexpr Rect FishArea{70, 40, 128, 126};
// Everything of the bird reaches left of the fish's area.
constexpr int BirdReachesLeftOf = FishArea.x;
// Where one shake tick puts the window, from its rest place.
constexpr Point ShakeOffset{-5, 15};

std::optional<Point> FishPixel(const Mask& visible) {
    Mask bird(visible.width, visible.height);
    for (int y = 0; y < visible.height; ++y)
        for (int x = 0; x < BirdReachesLeftOf; ++x)
            if (visible.At(x, y) && !bird.At(x, y)) {
                Mask region = ConnectedRegion(visible, {x, y});
                for (std::size_t i = 0; i < region.bits.size(); ++i)
                    if (region.bits[i]) bird.bits[i] = true;
            }
    if (auto fish = DeepPixel(visible, FishArea, [&](Point p) { return !bird.At(p); })) return fish;
    return DeepPixel(visible, FishArea); // the bird holds the fish: one figure
}

} // namespace

const PictureFacts& PictureFacts::Get() {
    static const PictureFacts facts = [] {
        PictureFacts f;
        f.picture = LoadPicture(NUBERAPONUKA_PICTURE);
        f.visible = VisibleMask(f.picture);
        const Rect whole{0, 0, f.picture.Width(), f.picture.Height()};
        auto figure = DeepPixel(f.visible, whole);
        auto key = DeepPixel(f.visible.Inverted(), whole);
        if (!figure || !key)
            throw HarnessError(std::string("the picture ") + NUBERAPONUKA_PICTURE +
                               " lacks a figure or a see-through area of 3x3 pixels");
        f.figure = *figure;
        f.key = *key;
        f.fish = FishPixel(f.visible).value_or(f.figure);
        f.shakeProof =
            DeepPixel(f.visible, whole, [&](Point p) { return f.visible.At(p - ShakeOffset); });
        return f;
    }();
    return facts;
}

ProgramSession::ProgramSession(XServerOptions options, std::uint32_t background,
                               std::vector<std::string> environment)
    : ProgramSession(std::make_unique<XServer>(options), background, std::move(environment)) {}

ProgramSession::ProgramSession(std::unique_ptr<XServer> server, std::uint32_t background,
                               std::vector<std::string> environment)
    : background_(background), server_(std::move(server)) {
    SetRootBackground(display(), background_);
    // The program asks the session bus for the desktop's appearance: the tester's own desktop
    // must not reach it, only a bus a test gives it.
    environment.insert(environment.begin(), {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
    program_ = server_->Start({NUBERAPONUKA_PROGRAM}, std::move(environment));
    bool ended = false;
    WaitUntil(
        [&] {
            if ((ended = !program_->Running())) return true;
            for (Window w : FindWindowsByPid(display(), program_->Pid()))
                if (StringProperty(display(), w, "_NET_WM_NAME") == ProgramTitle &&
                    IsWindowViewable(display(), w)) {
                    window_ = w;
                    return true;
                }
            return false;
        },
        DefaultTimeout, "the program's window to be viewable");
    if (window_ == None) {
        std::string manager;
        if (Process* wm = server_->WindowManager())
            manager = "; the window manager " + DescribeExit(wm->WaitForExit(0ms)) +
                      ", its stderr: " + wm->Stderr();
        throw HarnessError("the program showed no window (" +
                           DescribeExit(program_->WaitForExit(0ms)) +
                           "); its stderr: " + program_->Stderr() + manager);
    }
}

ProgramSession::~ProgramSession() {
    program_.reset(); // the program goes before its server
}

std::optional<Rect> ProgramSession::Geometry() const {
    return RootGeometry(display(), window_);
}

Point ProgramSession::OnScreen(Point picturePixel) const {
    auto geometry = Geometry();
    if (!geometry) throw HarnessError("the program's window is gone");
    return geometry->TopLeft() + picturePixel;
}

bool ProgramSession::Barrier() {
    // A manager that answers no _NET_REQUEST_FRAME_EXTENTS (twm, awesome, fvwm) still passes on
    // a ConfigureRequest in turn. It must be waited for: awesome grabs the left button on its
    // clients synchronously, and the program has a press only once awesome lets it through; the
    // program answers a ping before that, and a drag sent then is over before the press arrives.
    // And once more after the program: a manager may start the move the program asks for from
    // wherever the pointer is when it takes the request, and a motion sent before that is lost.
    if (!server_->WindowManagerAnswersSync())
        return SyncByConfigureRequest(display()) && PingWindow(display(), window_) &&
               SyncByConfigureRequest(display());
    // The manager first: a press on a window it binds buttons on reaches the program only when
    // the manager lets it through; then the program; then the manager again, for what the
    // program asked of it (a move, a focus).
    return SyncWithWindowManager(display()) && PingWindow(display(), window_) &&
           SyncWithWindowManager(display());
}

std::set<Window> ProgramSession::PopupWindows() const {
    std::set<Window> popups;
    for (Window w : TopLevelWindows(display()))
        if (IsOverrideRedirect(display(), w) && IsWindowViewable(display(), w)) popups.insert(w);
    return popups;
}

Window ProgramSession::OpenMenu(Point screen) {
    const std::set<Window> before = PopupWindows();
    Click(display(), screen, Button3);
    Window menu = None;
    WaitUntil(
        [&] {
            for (Window w : PopupWindows())
                if (!before.contains(w)) menu = w;
            return menu != None;
        },
        DefaultTimeout, "a menu to open");
    // A person sees the menu before typing: the program has done what follows the map (the
    // drawing, its grabs) before the next input comes.
    if (menu != None) Barrier();
    return menu;
}

Window ProgramSession::FindBox(std::string_view caption) const {
    for (Window w : FindWindowsByName(display(), caption))
        if (IsWindowViewable(display(), w)) return w;
    return None;
}

bool ProgramSession::PickFromMenu(KeySym accessKey, std::optional<Point> at) {
    Window menu = OpenMenu(at.value_or(OnScreen(PictureFacts::Get().fish)));
    if (menu == None) return false;
    TapKey(display(), accessKey);
    return WaitUntil([&] { return !IsWindowViewable(display(), menu); }, DefaultTimeout,
                     "the menu to close after its access key");
}

void ProgramSession::Drag(Point from, Point to, int steps, unsigned button) {
    MovePointer(display(), from);
    PressButton(display(), button);
    Barrier();
    for (int i = 1; i <= steps; ++i)
        MovePointer(display(), from.x + (to.x - from.x) * i / steps,
                    from.y + (to.y - from.y) * i / steps);
    ReleaseButton(display(), button);
    Barrier();
}

} // namespace e2e
