// Under compositing managers: the window changes the screen exactly where its figures are, with
// no shadow and no rectangle around them.
#include "ProgramFixture.h"

#include <X11/Xatom.h>

#include <fstream>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

constexpr std::uint32_t Desktop = 0x3A6EA5;

enum class Manager { Nobody, Compositor }; // whether the compositor manages the windows

struct CompositorCase {
    std::string name;
    Manager manager;
    std::vector<std::string> cm;  // the compositing (window) manager, "{config}" for its file
    std::string_view config = {}; // written to a file of its own
};

// The root's background as a desktop sets it, a pixmap named in _XROOTPMAP_ID and
// _XSETROOT_ID, which compositors paint beneath the windows. The pixmap stays while the
// harness's connection does.
void SetWallpaper(Display* display, std::uint32_t rgb, int width, int height) {
    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    Pixmap pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height),
                                  unsigned(DefaultDepth(display, screen)));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, rgb); // a 24-bit TrueColor visual takes it as is
    XFillRectangle(display, pixmap, gc, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(display, gc);
    for (std::string_view name : {"_XROOTPMAP_ID", "_XSETROOT_ID"})
        XChangeProperty(display, root, InternAtom(display, name), XA_PIXMAP, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pixmap), 1);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XSync(display, False);
}

bool CompositorRuns(Display* display) {
    return XGetSelectionOwner(display, InternAtom(display, "_NET_WM_CM_S0")) != None;
}

// Where `screen` differs from what should show: the bare desktop, and the picture's visible
// pixels at `place`.
struct Difference {
    std::size_t count = 0;
    Rect bounds;
};

Difference Compare(const Image& screen, const Image& bare, Rect place) {
    const auto& picture = PictureFacts::Get().picture;
    const Mask& visible = PictureFacts::Get().visible;
    Difference d;
    int left = screen.width, top = screen.height, right = -1, bottom = -1;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const Point p{x - place.x, y - place.y};
            const std::uint32_t expected = visible.At(p) ? picture.Pixel(p.x, p.y) : bare.At(x, y);
            if (screen.At(x, y) == expected) continue;
            ++d.count;
            left = std::min(left, x), top = std::min(top, y);
            right = std::max(right, x), bottom = std::max(bottom, y);
        }
    if (d.count) d.bounds = {left, top, right - left + 1, bottom - top + 1};
    return d;
}

class UnderACompositor : public ProgramTest, public ::testing::WithParamInterface<CompositorCase> {
protected:
    void SetUp() override {
        for (const std::string& program : GetParam().cm)
            if (program.find_first_of("-/{") != 0 && !InPath(program))
                GTEST_SKIP() << program << " is not installed";
    }

    // A server with the case's desktop on it, composited and settled, its root one colour.
    std::unique_ptr<XServer> StartDesktop() {
        auto server = std::make_unique<XServer>(XServerOptions{.windowManager = false});
        Display* d = server->display();
        SetWallpaper(d, Desktop, server->Width(), server->Height());
        const Manager manager = GetParam().manager;
        std::vector<std::string> argv = GetParam().cm;
        for (std::string& arg : argv)
            if (arg == "{config}") {
                const auto path = home_.Path() / "compositor.conf";
                std::ofstream(path) << GetParam().config;
                arg = path.string();
            }
        std::vector<std::string> environment = {"HOME=" + home_.Path().string(),
                                                "XDG_CONFIG_HOME=" +
                                                    (home_.Path() / "config").string(),
                                                "XDG_CONFIG_DIRS=" + home_.Path().string()};
        // A session bus of its own: xfwm4 reads its settings over one.
        bus_ = std::make_unique<SessionBus>(home_.Path() / "session-bus", environment);
        environment.push_back(bus_->Variable());
        compositor_ = server->Start(argv, environment);
        if (!WaitUntil(
                [&] {
                    return !compositor_->Running() ||
                           (CompositorRuns(d) &&
                            (manager == Manager::Nobody || WindowManagerSupports(d, "")));
                },
                DefaultTimeout, "the compositor to run") ||
            !compositor_->Running())
            throw HarnessError(argv.front() + " did not start: " + compositor_->Stderr());
        if (manager != Manager::Nobody &&
            !WaitUntil([&] { return SyncWithWindowManager(d, 100ms, ""); }, DefaultTimeout,
                       "the window manager to answer"))
            throw HarnessError("the window manager does not answer: " + compositor_->Stderr());
        return server;
    }

    TempDir home_{"e2e-compositor"};
    std::unique_ptr<SessionBus> bus_;
    std::unique_ptr<Process> compositor_;
};

TEST_P(UnderACompositor, OnlyTheFiguresChangeTheScreen) {
    auto server = StartDesktop();
    Display* d = server->display();
    const Rect whole{0, 0, server->Width(), server->Height()};
    // The compositor paints the root's background (its pixmap) once it runs.
    Image bare;
    ASSERT_TRUE(WaitUntil(
        [&] {
            bare = ScreenImage(d, whole);
            return std::all_of(bare.pixels.begin(), bare.pixels.end(),
                               [](std::uint32_t p) { return p == Desktop; });
        },
        DefaultTimeout, "the compositor to paint the bare desktop"));

    session_ = std::make_unique<ProgramSession>(std::move(server), Desktop);
    const Rect place = *Session().Geometry();
    // Each frame the compositor paints from now on: figures on the desktop, nothing else.
    Difference last;
    const bool settled = WaitUntil(
        [&] {
            last = Compare(ScreenImage(D(), whole), bare, place);
            return last.count == 0;
        },
        DefaultTimeout, "");
    EXPECT_TRUE(settled) << last.count
                         << " pixels differ from the figures over the desktop, within "
                         << last.bounds << " (the window: " << place << ")" << Diagnostics();
    if (!settled) return;
    for (int frame = 0; frame < 10; ++frame) {
        last = Compare(ScreenImage(D(), whole), bare, place);
        ASSERT_EQ(last.count, 0u) << "in frame " << frame << ", within " << last.bounds
                                  << Diagnostics();
    }
}

constexpr std::string_view PicomShadows = R"(backend = "xrender";
shadow = true;
fading = false;
vsync = false;
)";

// Not in the table: picom over a reparenting window manager (openbox) reads _COMPTON_SHADOW
// on the manager's frame, which the program cannot mark, and shadows by default every window
// type but the desktop's: its dark rectangle stays there unless the user's configuration excludes
// the window. Mutter (--x11) paints a random background of its own after a while; measured by
// hand, no pixel outside the window changes with _GTK_FRAME_EXTENTS set, 10,703 without.
INSTANTIATE_TEST_SUITE_P(Desktops, UnderACompositor,
                         ::testing::Values(CompositorCase{"PicomShadowsWithoutWindowManager",
                                                          Manager::Nobody,
                                                          {"picom", "--config", "{config}"},
                                                          PicomShadows},
                                           CompositorCase{"Xfwm4Compositor",
                                                          Manager::Compositor,
                                                          {"xfwm4", "--compositor=on",
                                                           "--sm-client-disable", "--vblank=off"}}),
                         [](const auto& test) { return test.param.name; });

} // namespace
} // namespace e2e
