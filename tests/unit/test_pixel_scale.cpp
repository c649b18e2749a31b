// The pixel scale of dense screens: which scale a density gives, and a form whose pixels are n
// device pixels wide: where it first shows, how far the shake moves it, what a drag leaves.
#include "Main.h"
#include "RecordingPlatform.h"
#include "forms/x11/desktop/DesktopScale.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace forms;

namespace {

TEST(PixelScale, FromDensityTheNearestWholeNumberAHalfRoundedUp) {
    struct Case {
        double dpi;
        int scale;
    };
    const Case cases[] = {
        {0, 1},   {-96, 1}, {std::nan(""), 1}, {72, 1},  {96, 1},  {120, 1},  {143.9, 1},
        {144, 2}, {168, 2}, {191, 2},          {192, 2}, {239, 2}, {240, 3},  {288, 3},
        {384, 4}, {768, 8}, {815, 8},          {816, 8}, {1e9, 8}, {-1e9, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelScaleForDpi(c.dpi), c.scale) << c.dpi << " dpi";
}

TEST(PixelScale, FromAFactorOnlyWholePositiveFactorsCount) {
    EXPECT_EQ(PixelScaleForFactor(0), std::nullopt);
    EXPECT_EQ(PixelScaleForFactor(-2), std::nullopt);
    EXPECT_EQ(PixelScaleForFactor(1), 1);
    EXPECT_EQ(PixelScaleForFactor(3), 3);
    EXPECT_EQ(PixelScaleForFactor(1000), MaxPixelScale);
}

// Menus and boxes: by the text density, never below the desktop's whole scale; GDK_SCALE
// replaces the desktop's scale and keeps what the density says beyond it (large text).
TEST(UiScale, FollowsTheDensityAndAGdkScaleReplacesTheDesktopsScale) {
    using forms::x11::UiScaleFor;
    struct Case {
        const char* name;
        std::optional<double> dpi;
        std::optional<int> forced, desktop;
        double scale;
    };
    const Case cases[] = {
        {"nothing said", std::nullopt, std::nullopt, std::nullopt, 1},
        {"large text", 120, std::nullopt, std::nullopt, 1.25},
        {"a desktop at 200 %", 192, std::nullopt, 2, 2},
        {"a window scale alone", std::nullopt, std::nullopt, 2, 2},
        {"Xft.dpi alone", 192, std::nullopt, std::nullopt, 2},
        {"GDK_SCALE=2 on a desktop at 100 %", 96, 2, std::nullopt, 2},
        {"GDK_SCALE=1 on a desktop at 200 %", 192, 1, 2, 1},
        {"GDK_SCALE=1 over Xft.dpi 192 alone", 192, 1, std::nullopt, 1},
        {"GDK_SCALE=2 over large text", 120, 2, 1, 2.5},
        {"GDK_SCALE=3 on a desktop at 200 %", 192, 3, 2, 3},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(UiScaleFor(c.dpi, c.forced, c.desktop), c.scale) << c.name;
}

// The picture never grows past its monitor, whatever scale a desktop claims (GDK_SCALE=1000).
TEST(PixelScale, ThatFitsKeepsTheFormWithinItsMonitor) {
    struct Case {
        int scale, width, height, areaWidth, areaHeight, fitting;
    };
    const Case cases[] = {
        {1, 198, 203, 1280, 1024, 1}, {2, 198, 203, 1280, 1024, 2}, {8, 198, 203, 1280, 1024, 5},
        {8, 198, 203, 3840, 2160, 8}, {5, 198, 203, 1015, 1015, 5}, {5, 198, 203, 1015, 1014, 4},
        {3, 198, 203, 160, 120, 1},   {0, 198, 203, 1280, 1024, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelScaleThatFits(c.scale, c.width, c.height, c.areaWidth, c.areaHeight),
                  c.fitting)
            << c.scale << "x of " << c.width << "x" << c.height << " on " << c.areaWidth << "x"
            << c.areaHeight;
}

TEST(PixelScale, DeviceCoordinatesKeepTheirRemainderAndRoundTowardsMinusInfinity) {
    struct Case {
        int device; // where the window is
        int scale;
        int form;     // what Left reads there
        int plus15At; // the device coordinate after Left = Left + 15
    };
    const Case cases[] = {
        {0, 1, 0, 15},      {413, 1, 413, 428},  {-7, 1, -7, 8},  {762, 2, 381, 792},
        {763, 2, 381, 793}, {-1, 2, -1, 29},     {-2, 2, -1, 28}, {-3, 2, -2, 27},
        {100, 3, 33, 145},  {-100, 3, -34, -55}, {7, 8, 0, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << " at scale " << c.scale);
        EXPECT_EQ(FloorDiv(c.device, c.scale), c.form);
        EXPECT_EQ(DeviceCoordinate(c.form + 15, c.device, c.scale), c.plus15At);
        EXPECT_EQ(DeviceCoordinate(c.form + 15, c.device, c.scale) - c.device, 15 * c.scale)
            << "the step is exactly 15 n";
    }
}

TEST(PixelScale, PixelsBecomeSquaresOfTheScale) {
    const std::vector<std::uint32_t> picture = {1, 2, 3, 4, 5, 6}; // 3 × 2
    EXPECT_EQ(ScaledPixels(picture, 3, 1), picture);
    EXPECT_EQ(ScaledPixels(picture, 3, 2), (std::vector<std::uint32_t>{
                                               1, 1, 2, 2, 3, 3, //
                                               1, 1, 2, 2, 3, 3, //
                                               4, 4, 5, 5, 6, 6, //
                                               4, 4, 5, 5, 6, 6, //
                                           }));
    EXPECT_EQ(ScaledPixels(picture, 3, 3).size(), 54u);
    EXPECT_TRUE(ScaledPixels(picture, 0, 2).empty());
    EXPECT_TRUE(ScaledPixels({}, 3, 2).empty());
}

// The program's own window on a recording window system of a given scale.
class ScaledFormTest : public ::testing::Test {
protected:
    void Start(int scale, TSize screen) {
        recording::Reset();
        recording::Current().scale = scale;
        recording::Current().monitors = TMonitors(screen);
        ShakePhase = false;
        form = std::make_unique<TForm1>(nullptr);
        Define(*form);
        Form1 = form.get();
        form->Show();
    }
    void TearDown() override { Form1 = nullptr; }
    std::vector<TPoint>& Moves() { return recording::Current().moves; }

    std::unique_ptr<TForm1> form;
};

TEST_F(ScaledFormTest, CentresTheScaledWindowAndShakesByScaledSteps) {
    struct Case {
        int scale; // the desktop's
        TSize screen;
        int shown;     // the form's: no larger than its monitor can show
        TPoint centre; // device pixels
    };
    const Case cases[] = {
        {1, {1024, 768}, 1, {413, 282}},   {2, {1920, 1080}, 2, {762, 337}}, // 396 × 406
        {2, {3840, 2160}, 2, {1722, 877}},                                   // 4K at 200 %
        {2, {300, 300}, 1, {51, 48}},   // twice would not fit: once, centred
        {3, {1024, 768}, 3, {215, 79}}, // 594 × 609
        {8, {1280, 1024}, 5, {145, 4}}, // a scale of 1000, taken as 8, is too large for it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale);
        Start(c.scale, c.screen);
        EXPECT_EQ(form->PixelScale(), c.shown);
        EXPECT_EQ(form->DeviceSize(), (TSize{198 * c.shown, 203 * c.shown}));
        EXPECT_EQ(recording::Current().windowsCreatedAt, std::vector<TPoint>{c.centre});
        form->Timer1Timer(form->Timer1);
        form->Timer1Timer(form->Timer1);
        const int n = c.shown;
        const TPoint p = c.centre;
        EXPECT_EQ(
            Moves(),
            (std::vector<TPoint>{
                {p.X, p.Y + 15 * n}, {p.X - 5 * n, p.Y + 15 * n}, {p.X - 5 * n, p.Y}, {p.X, p.Y}}));
    }
}

// A user's drag may end on any device pixel: the shake moves by whole steps from exactly there
// and comes back to exactly there.
TEST_F(ScaledFormTest, ADragToAnyDevicePixelIsKeptThroughTheShake) {
    const TPoint drops[] = {{101, 51}, {100, 50}, {-1, -3}, {0, 1}, {1919, 1079}};
    for (const TPoint drop : drops) {
        SCOPED_TRACE(testing::Message() << drop.X << ", " << drop.Y);
        Start(2, {1920, 1080});
        form->WindowMoved(drop);
        Moves().clear();
        form->Timer1Timer(form->Timer1);
        form->Timer1Timer(form->Timer1);
        EXPECT_EQ(
            Moves(),
            (std::vector<TPoint>{
                {drop.X, drop.Y + 30}, {drop.X - 10, drop.Y + 30}, {drop.X - 10, drop.Y}, drop}));
        EXPECT_EQ(form->DevicePosition(), drop);
    }
}

// Presses and menu requests come in device pixels and land on the picture's pixels they cover.
TEST_F(ScaledFormTest, DevicePointsFindTheControlsUnderThem) {
    Start(2, {1920, 1080});
    const TPoint at = form->DevicePosition();
    EXPECT_EQ(form->ControlAtPos({197, 202}), form->Image1);
    auto& opened = recording::Current().menusOpenedAt;
    form->ContextPopup(TPoint{at.X + 395, at.Y + 405}); // the last device pixel of the picture
    EXPECT_EQ(opened, (std::vector<TPoint>{{at.X + 395, at.Y + 405}}));
    form->ContextPopup(TPoint{at.X + 396, at.Y + 100}); // just right of it
    form->ContextPopup(TPoint{at.X - 1, at.Y + 100});   // just left of it
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ScaledFormTest, ARescaleKeepsTheDevicePositionAndChangesTheSteps) {
    Start(2, {1920, 1080});
    form->WindowMoved({101, 51});
    form->Rescaled(1);
    EXPECT_EQ(std::pair(int(form->Left), int(form->Top)), std::pair(101, 51));
    Moves().clear();
    form->Timer1Timer(form->Timer1);
    EXPECT_EQ(Moves(), (std::vector<TPoint>{{101, 66}, {96, 66}}));
}

} // namespace
