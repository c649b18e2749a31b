// The window as it first appears: its place, its shape, what it shows, what it tells the desktop.
#include "ProgramFixture.h"

#include <X11/extensions/shape.h>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

struct PlacementCase {
    std::string name;
    XServerOptions server;
    Point expected;
};

class Placement : public ProgramTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(Placement, CentredOnThePrimaryScreenAtFirstShow) {
    Start(GetParam().server);
    EXPECT_EQ(Position(), GetParam().expected);
    auto geometry = Session().Geometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, WindowWidth);
    EXPECT_EQ(geometry->height, WindowHeight);
    if (GetParam().server.windowManager) {
        // No decorations: the manager's frame is exactly the window.
        Window frame = TopLevelOf(D(), Session().MainWindow());
        EXPECT_EQ(RootGeometry(D(), frame), geometry);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, Placement,
    ::testing::Values(PlacementCase{"Screen1024x768", {1024, 768}, {413, 282}},
                      PlacementCase{"Screen1024x768Openbox", {1024, 768, true}, {413, 282}},
                      // Odd remainders: halves are truncated.
                      PlacementCase{"Screen1023x767", {1023, 767}, {412, 282}},
                      PlacementCase{"Screen199x204", {199, 204}, {0, 0}},
                      // Smaller than the window: never above or left of the screen.
                      PlacementCase{"Screen160x120", {160, 120}, {0, 0}}),
    [](const auto& test) { return test.param.name; });

class Appearance : public ProgramTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Appearance, ShapesAreThePicturesVisiblePixels) {
    Start({.windowManager = GetParam()});
    const Mask& visible = Picture().visible;
    for (int kind : {ShapeBounding, ShapeInput}) {
        SCOPED_TRACE(kind == ShapeBounding ? "bounding shape" : "input shape");
        EXPECT_EQ(DescribeDifference(visible, ShapeMask(D(), Session().MainWindow(), kind)), "");
    }
}

// Every pixel of the window's rectangle: the picture where it is not see-through, the desktop
// beneath where it is.
TEST_P(Appearance, ShowsThePictureOverTheDesktop) {
    Start({.windowManager = GetParam()});
    const auto& picture = Picture().picture;
    const Mask& visible = Picture().visible;
    auto geometry = Session().Geometry();
    ASSERT_TRUE(geometry);
    Image screen = ScreenImage(D(), *geometry);
    ASSERT_EQ(screen.width, picture.Width());
    ASSERT_EQ(screen.height, picture.Height());
    std::size_t wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            std::uint32_t expected =
                visible.At(x, y) ? picture.Pixel(x, y) : Session().Background();
            if (screen.At(x, y) != expected && ++wrong <= 5)
                first << std::hex << " (" << std::dec << x << ", " << y << "): expected 0x"
                      << std::hex << expected << ", shown 0x" << screen.At(x, y) << std::dec;
        }
    EXPECT_EQ(wrong, 0u) << "pixels shown wrong, first:" << first.str() << Diagnostics();
}

// The key colour is never seen, not even in the first frames after the window is mapped.
TEST_P(Appearance, NoKeyColourFromTheFirstFrameOn) {
    Start({.windowManager = GetParam()});
    for (int frame = 0; frame < 20; ++frame) {
        auto geometry = Session().Geometry();
        ASSERT_TRUE(geometry);
        Image screen = ScreenImage(D(), *geometry);
        for (int y = 0; y < screen.height; ++y)
            for (int x = 0; x < screen.width; ++x)
                ASSERT_NE(screen.At(x, y), KeyColour)
                    << "the key colour shows at (" << x << ", " << y << ") in frame " << frame
                    << Diagnostics();
    }
}

TEST_P(Appearance, TellsTheDesktopItsNameClassPidAndIcon) {
    Start({.windowManager = GetParam()});
    Window w = Session().MainWindow();
    EXPECT_EQ(StringProperty(D(), w, "_NET_WM_NAME"), ProgramTitle);
    EXPECT_EQ(PropertyType(D(), w, "_NET_WM_NAME"), "UTF8_STRING");
    // Window managers older than EWMH read the ICCCM names: compound text for this title.
    for (std::string_view name : {"WM_NAME", "WM_ICON_NAME"}) {
        EXPECT_EQ(TextPropertyInUtf8Locale(D(), w, name), ProgramTitle) << name;
        EXPECT_EQ(PropertyType(D(), w, name), "COMPOUND_TEXT") << name;
    }
    EXPECT_EQ(StringProperty(D(), w, "_NET_WM_ICON_NAME"), ProgramTitle);
    EXPECT_EQ(ReadWmClass(D(), w), (WmClass{"nuberaponuka", "Nuberaponuka"}));
    EXPECT_EQ(CardinalProperty(D(), w, "_NET_WM_PID"),
              std::vector<unsigned long>{static_cast<unsigned long>(Session().Program().Pid())});

    // _NET_WM_ICON: one or more width, height, width × height pixels, filling it exactly.
    auto icon = CardinalProperty(D(), w, "_NET_WM_ICON");
    ASSERT_FALSE(icon.empty()) << "no _NET_WM_ICON";
    std::size_t at = 0;
    while (at + 2 <= icon.size() && icon[at] > 0 && icon[at + 1] > 0)
        at += 2 + icon[at] * icon[at + 1];
    EXPECT_EQ(at, icon.size()) << "_NET_WM_ICON does not hold whole icons";

    // A frame of its own, of no width: mutter and muffin draw no shadow for the rectangle
    // (measured: without it, 10,703 pixels around the window darken under mutter --x11).
    EXPECT_EQ(CardinalProperty(D(), w, "_GTK_FRAME_EXTENTS"),
              (std::vector<unsigned long>{0, 0, 0, 0}));

    // flags: decorations given; decorations: none.
    auto motif = CardinalProperty(D(), w, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3u) << "no _MOTIF_WM_HINTS";
    EXPECT_TRUE(motif[0] & 2);
    EXPECT_EQ(motif[2], 0u);
}

// The form's own caption is a name of the source only: no window, no property carries it.
TEST_P(Appearance, TheFormCaptionShowsNowhere) {
    Start({.windowManager = GetParam()});
    std::vector<Window> windows = AllWindows(D());
    windows.push_back(Session().Server().Root());
    for (Window w : windows)
        for (Atom property : PropertyAtoms(D(), w)) {
            auto value = ReadProperty(D(), w, property);
            if (!value) continue;
            std::string text(value->data.begin(), value->data.end());
            if (AtomName(D(), value->type) == "ATOM")
                for (unsigned long atom : value->items)
                    text += AtomName(D(), Atom(atom));
            EXPECT_EQ(text.find("Form1"), std::string::npos)
                << AtomName(D(), property) << " of window 0x" << std::hex << w;
        }
}

INSTANTIATE_TEST_SUITE_P(Desktops, Appearance, ::testing::Values(false, true),
                         [](const auto& test) { return WmName(test.param); });

// A server without SHAPE: the program still runs and shows its picture, as a rectangle.
TEST_F(ProgramTest, RunsOnAServerWithoutShape) {
    Start({.shapeExtension = false});
    const auto& facts = Picture();
    Point figure = Session().OnScreen(facts.figure);
    EXPECT_EQ(ScreenPixel(D(), figure.x, figure.y),
              facts.picture.Pixel(facts.figure.x, facts.figure.y));
    EXPECT_TRUE(Session().Program().Running());
}

} // namespace
} // namespace e2e
