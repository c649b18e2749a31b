// A desktop that asks for a larger scale (Xft.dpi, GDK_SCALE): the window drawn at the nearest
// integer scale, pixel for pixel, its shape the picture's scaled exactly, the shake scaled too.
#include "ProgramFixture.h"
#include "ShakeChecks.h"

#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <sstream>

namespace e2e {
namespace {

using e2e::PrintTo; // for the rows of this file's tables

struct ScaleCase {
    std::string name;
    std::string resources;                // the screen's X resources
    std::vector<std::string> environment; // the program's
    int scale;
    bool windowManager = false;
};

Mask ScaledMask(const Mask& mask, int scale) {
    Mask scaled(mask.width * scale, mask.height * scale);
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x)
            scaled.Set(x, y, mask.At(x / scale, y / scale));
    return scaled;
}

class Scale : public ProgramTest, public ::testing::WithParamInterface<ScaleCase> {
protected:
    void SetUp() override { Start({.resources = GetParam().resources}, GetParam().environment); }
};

TEST_P(Scale, TheWholeWindowIsDrawnAtTheNearestIntegerScale) {
    const int n = GetParam().scale;
    const Rect expected{(1024 - WindowWidth * n) / 2, (768 - WindowHeight * n) / 2, WindowWidth * n,
                        WindowHeight * n};
    ASSERT_EQ(Session().Geometry(), expected) << Diagnostics();

    const Mask visible = ScaledMask(Picture().visible, n);
    for (int kind : {ShapeBounding, ShapeInput}) {
        SCOPED_TRACE(kind == ShapeBounding ? "bounding shape" : "input shape");
        EXPECT_EQ(DescribeDifference(visible, ShapeMask(D(), Session().MainWindow(), kind)), "");
    }

    // Each picture pixel a square of its own colour: nothing blended, no fringe.
    const Image screen = ScreenImage(D(), expected);
    std::size_t wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < screen.height; ++y)
        for (int x = 0; x < screen.width; ++x) {
            const std::uint32_t want =
                visible.At(x, y) ? Picture().picture.Pixel(x / n, y / n) : Session().Background();
            if (screen.At(x, y) != want && ++wrong <= 5) first << " (" << x << ", " << y << ")";
        }
    EXPECT_EQ(wrong, 0u) << "pixels shown wrong, first:" << first.str() << Diagnostics();

    // A right click on the picture opens the menu; its first entry shakes the window by the
    // scaled steps.
    const Point rest = expected.TopLeft();
    const Point fish = rest + Point{Picture().fish.x * n, Picture().fish.y * n};
    ASSERT_TRUE(Session().PickFromMenu(XK_k, fish)) << Diagnostics();
    EXPECT_TRUE(ShakesAround([this] { return Position(); }, rest, DefaultTimeout,
                             [this] { return Diagnostics(); }, 10,
                             Point{ShakeOffset.x * n, ShakeOffset.y * n}));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, Scale,
    ::testing::Values(ScaleCase{"Dpi96", "Xft.dpi: 96\n", {}, 1},
                      ScaleCase{"Dpi120", "Xft.dpi: 120\n", {}, 1},
                      ScaleCase{"Dpi144", "Xft.dpi: 144\n", {}, 2},
                      ScaleCase{"Dpi192", "Xft.dpi: 192\n", {}, 2},
                      ScaleCase{"Dpi192Openbox", "Xft.dpi: 192\n", {}, 2, true},
                      ScaleCase{"GdkScale2", "", {"GDK_SCALE=2"}, 2},
                      ScaleCase{"GdkScaleOverridesDpi", "Xft.dpi: 192\n", {"GDK_SCALE=1"}, 1}),
    [](const auto& test) { return test.param.name; });

} // namespace
} // namespace e2e
