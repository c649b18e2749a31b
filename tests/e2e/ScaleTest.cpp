// Dense screens: where the desktop asks for a scale (Xft.dpi, GDK_SCALE, the desktop's settings),
// the whole window is drawn at the nearest whole scale n, pixel for pixel: 198n × 203n, the
// shape the picture's key mask with each pixel an n × n square, the shake 15n and 5n.
#include "ProgramFixture.h"

#include "BoxPicture.h"
#include "ShakeChecks.h"
#include "XSettingsBytes.h"

#include <X11/extensions/shape.h>
#include <X11/keysym.h>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables
using testsupport::SettingsBytes;

constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;

struct ScaleCase {
    std::string name;
    std::string resources;
    std::vector<std::string> environment;
    std::vector<std::uint8_t> desktopSettings;
    int scale;
};

class ScaledProgram : public ProgramTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    void SetUp() override {
        XServerOptions options{.width = Screen().width, .height = Screen().height};
        options.resources = GetParam().resources;
        options.desktopSettings = GetParam().desktopSettings;
        Start(options, GetParam().environment);
    }
    virtual Rect Screen() const { return {0, 0, ScreenWidth, ScreenHeight}; }
    int N() const { return GetParam().scale; }
    // The screen point at the middle of a picture pixel's square.
    Point OnScreen(Point picturePixel) const {
        return *Position() + Point{picturePixel.x * N() + N() / 2, picturePixel.y * N() + N() / 2};
    }
};

// Where the scale comes from, and the window it gives.
class Scale : public ScaledProgram {};

TEST_P(Scale, TheWindowIsTheScaledPictureCentredPixelForPixel) {
    const int n = N();
    const Rect expected{(ScreenWidth - WindowWidth * n) / 2, (ScreenHeight - WindowHeight * n) / 2,
                        WindowWidth * n, WindowHeight * n};
    ASSERT_EQ(Session().Geometry(), expected) << Diagnostics();

    const Mask scaledVisible = ScaledMask(Picture().visible, n);
    for (int kind : {ShapeBounding, ShapeInput}) {
        SCOPED_TRACE(kind == ShapeBounding ? "bounding shape" : "input shape");
        EXPECT_EQ(DescribeDifference(scaledVisible, ShapeMask(D(), Session().MainWindow(), kind)),
                  "");
    }
    // No blur, no fringe: every device pixel is its picture pixel's colour or the desktop.
    EXPECT_EQ(DescribeShownDifference(ScreenImage(D(), expected), Picture().picture,
                                      Picture().visible, Session().Background(), n),
              "")
        << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Scale,
    ::testing::Values(
        ScaleCase{"Dpi96", "Xft.dpi:\t96\n", {}, {}, 1},
        ScaleCase{"Dpi120", "Xft.dpi: 120\n", {}, {}, 1},
        ScaleCase{"Dpi144", "Xft.dpi: 144\n", {}, {}, 2},
        ScaleCase{"Dpi192", "Xft.antialias: 1\nXft.dpi:\t192\nXft.hinting: 1\n", {}, {}, 2},
        ScaleCase{"Dpi288", "Xft.dpi: 288\n", {}, {}, 3},
        // An explicit GDK_SCALE comes first, either way.
        ScaleCase{"GdkScale2", "", {"GDK_SCALE=2"}, {}, 2},
        ScaleCase{"GdkScale1OverDpi192", "Xft.dpi: 192\n", {"GDK_SCALE=1"}, {}, 1},
        ScaleCase{"GdkScaleNotANumber", "Xft.dpi: 192\n", {"GDK_SCALE=two"}, {}, 2},
        // The desktop's window scale comes before Xft.dpi, which large text raises alone.
        ScaleCase{
            "WindowScalingFactor2", "", {}, XSettingsProperty("Gdk/WindowScalingFactor", 2), 2},
        ScaleCase{"WindowScalingFactor1OverDpi144",
                  "Xft.dpi: 144\n",
                  {},
                  XSettingsProperty("Gdk/WindowScalingFactor", 1),
                  1}),
    [](const auto& test) { return test.param.name; });

// What the program does in pixels, at a few scales.
class ScaledBehaviour : public ScaledProgram {};

// A press on the last device pixel of a figure's square is a press on the figure. Then the
// shake, by 15n and 5n.
TEST_P(ScaledBehaviour, PressesFollowTheScaledShapeAndTheShakeMovesScaledSteps) {
    const Point rest = *Position();
    const Point fishSquareEnd =
        rest + Point{Picture().fish.x * N() + N() - 1, Picture().fish.y * N() + N() - 1};
    ASSERT_NE(Session().OpenMenu(fishSquareEnd), None) << Diagnostics();
    TapKey(D(), XK_Escape);
    ASSERT_TRUE(Settled());

    ASSERT_TRUE(Session().PickFromMenu(XK_k, OnScreen(Picture().fish))) << Diagnostics();
    EXPECT_TRUE(ShakesAround([this] { return Position(); }, rest, DefaultTimeout,
                             [this] { return Diagnostics(); }, 10, ShakeOffset * N()));
}

// The menu near the screen's bottom-right corner and the larger box both fit the screen.
TEST_P(ScaledBehaviour, MenuAndBoxFitTheScreen) {
    const Rect screen{0, 0, ScreenWidth, ScreenHeight};
    auto inside = [&](const std::optional<Rect>& r) {
        return r && r->x >= 0 && r->y >= 0 && r->x + r->width <= screen.width &&
               r->y + r->height <= screen.height;
    };
    MoveWindow(D(), Session().MainWindow(),
               {ScreenWidth - WindowWidth * N(), ScreenHeight - WindowHeight * N()});
    ASSERT_TRUE(Await(
        [&] {
            return Position() ==
                   Point{ScreenWidth - WindowWidth * N(), ScreenHeight - WindowHeight * N()};
        },
        "the window in the bottom-right corner"));
    ASSERT_TRUE(Settled());
    const Window menu = Session().OpenMenu(OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    EXPECT_TRUE(inside(RootGeometry(D(), menu)))
        << "menu at " << testing::PrintToString(RootGeometry(D(), menu)) << Diagnostics();
    TapKey(D(), XK_s); // kw&sk
    ASSERT_TRUE(Await([&] { return Session().FindBox(DefinitionsCaption) != None; }, "the box"));
    const Window box = Session().FindBox(DefinitionsCaption);
    EXPECT_TRUE(inside(RootGeometry(D(), box)))
        << "box at " << testing::PrintToString(RootGeometry(D(), box)) << Diagnostics();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ScaledBehaviour,
                         ::testing::Values(ScaleCase{"Dpi96", "Xft.dpi: 96\n", {}, {}, 1},
                                           ScaleCase{"Dpi192", "Xft.dpi: 192\n", {}, {}, 2},
                                           ScaleCase{"Dpi288", "Xft.dpi: 288\n", {}, {}, 3}),
                         [](const auto& test) { return test.param.name; });

// A GDK_SCALE of 1 on a desktop at 200 % keeps the menu at its design size, as it keeps the
// picture: the desktop's scale does not win over the user's.
TEST(GdkScale, OneOverADesktopAt200PercentKeepsTheMenuAtItsDesignSize) {
    auto menuSize = [](std::string resources, std::vector<std::string> environment) {
        XServerOptions options{.width = ScreenWidth, .height = ScreenHeight};
        options.resources = std::move(resources);
        options.desktopSettings = XSettingsProperty("Gdk/WindowScalingFactor", 2);
        ProgramSession session(options, 0x2F4F6F, std::move(environment));
        const Window menu = session.OpenMenu(session.OnScreen(PictureFacts::Get().fish));
        EXPECT_NE(menu, None) << session.Program().Stderr();
        const auto area = menu == None ? std::nullopt : RootGeometry(session.display(), menu);
        return area ? std::optional(std::pair(area->width, area->height)) : std::nullopt;
    };
    const auto designed = menuSize("Xft.dpi: 96\n", {"GDK_SCALE=1"});
    const auto forced = menuSize("Xft.dpi: 192\n", {"GDK_SCALE=1"});
    ASSERT_TRUE(designed && forced);
    EXPECT_EQ(*forced, *designed);
}

// Settings no desktop means (a font of size 1000, a scale of 1000, wherever a desktop can say
// it), on a screen of 1280 x 1024: the picture, the menu and the box all stay within it, and
// the box keeps its text apart from its OK button.
class HostileSettings : public ScaledProgram {
protected:
    Rect Screen() const override { return {0, 0, 1280, 1024}; }
    bool Inside(const std::optional<Rect>& r) const {
        return r && r->x >= 0 && r->y >= 0 && r->x + r->width <= Screen().width &&
               r->y + r->height <= Screen().height;
    }
};

TEST_P(HostileSettings, ThePictureTheMenuAndTheBoxStayWithinTheMonitor) {
    const int n = N();
    EXPECT_EQ(Session().Geometry(),
              (Rect{(Screen().width - WindowWidth * n) / 2,
                    (Screen().height - WindowHeight * n) / 2, WindowWidth * n, WindowHeight * n}))
        << Diagnostics();

    const Image before = ScreenImage(D(), Screen());
    const Window menu = Session().OpenMenu(OnScreen(Picture().fish));
    ASSERT_NE(menu, None) << Diagnostics();
    const auto body = VisibleBody(before, menu);
    EXPECT_TRUE(Inside(body)) << "the menu's body at " << testing::PrintToString(body)
                              << Diagnostics();
    TapKey(D(), XK_s); // kw&sk

    ASSERT_TRUE(Await([&] { return Session().FindBox(DefinitionsCaption) != None; }, "the box"));
    const Window box = Session().FindBox(DefinitionsCaption);
    ASSERT_TRUE(Settled());
    const auto place = RootGeometry(D(), box);
    ASSERT_TRUE(Inside(place)) << "the box at " << testing::PrintToString(place) << Diagnostics();
    const BoxPicture seen = ReadBox(ScreenImage(D(), *place));
    ASSERT_TRUE(seen.button) << "no OK button" << Diagnostics();
    EXPECT_GT(seen.labelPixels, 10) << "no label on the button" << Diagnostics();
    EXPECT_EQ(seen.inkInFooter, 0) << "text over the footer" << Diagnostics();
    EXPECT_FALSE(seen.textBands.empty()) << "no text" << Diagnostics();
    TapKey(D(), XK_Return);
    EXPECT_TRUE(Await([&] { return !IsWindowViewable(D(), box); }, "the box to close"));
    EXPECT_TRUE(Session().Program().Running());
}

// A scale of 1000 is taken as 8 (MaxPixelScale), and then as the largest that fits: 5.
INSTANTIATE_TEST_SUITE_P(
    Desktops, HostileSettings,
    ::testing::Values(
        ScaleCase{"FontOf1000",
                  "",
                  {},
                  SettingsBytes().String("Gtk/FontName", "DejaVu Sans 1000").Bytes(),
                  1},
        ScaleCase{"FontOf1000Pixels",
                  "",
                  {},
                  SettingsBytes().String("Gtk/FontName", "DejaVu Sans 1000px").Bytes(),
                  1},
        ScaleCase{"GdkScale1000", "", {"GDK_SCALE=1000"}, {}, 5},
        ScaleCase{"WindowScalingFactor1000",
                  "",
                  {},
                  XSettingsProperty("Gdk/WindowScalingFactor", 1000),
                  5},
        ScaleCase{"Dpi1000", "Xft.dpi: 1000\n", {}, {}, 1}, // past belief: not taken at all
        ScaleCase{"Dpi480AndGdkScale8", "Xft.dpi: 480\n", {"GDK_SCALE=8"}, {}, 5}),
    [](const auto& test) { return test.param.name; });

// With a drag of our own (no window manager), the window may end on any device pixel: the shake
// then moves by whole steps around exactly that pixel.
TEST_F(ProgramTest, AtScale2ADragToAnOddDevicePixelIsKeptByTheShake) {
    XServerOptions options{.width = ScreenWidth, .height = ScreenHeight};
    options.resources = "Xft.dpi: 192\n";
    Start(options);
    const Point rest = *Position();
    const Point from = rest + Point{Picture().fish.x * 2, Picture().fish.y * 2};
    const Point delta{7, -3};
    Session().Drag(from, from + delta);
    ASSERT_TRUE(Await([&] { return Position() == rest + delta; }, "the window after the drag"))
        << "at " << testing::PrintToString(Position());
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(Session().PickFromMenu(XK_k, from + delta)) << Diagnostics();
    EXPECT_TRUE(ShakesAround([this] { return Position(); }, rest + delta, DefaultTimeout,
                             [this] { return Diagnostics(); }, 10, ShakeOffset * 2));
}

} // namespace
} // namespace e2e
