// Text as the desktop asks it to be rendered, drawn on a canvas in memory with the machine's own
// fonts: grey anti-aliasing, subpixel text whose colour fringes lie in the panel's order, plain
// two-colour text where anti-aliasing is off, and fontconfig's synthetic styles for a face
// without them: its matrix (the oblique) slanting the ink, its embolden thickening it.
#include "forms/drawn/Canvas.h"
#include "forms/drawn/Libraries.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>

using namespace forms;
using namespace forms::drawn;

namespace {

using Subpixel = TextRendering::Subpixel;

// Black text on white: each channel's darkness is that channel's coverage.
struct Drawn {
    TSize size;
    std::vector<std::uint32_t> pixels;

    int Channel(std::uint32_t pixel, int channel) const {
        return pixel >> (16 - 8 * channel) & 0xFF;
    }
    // Where a channel's ink lies on average, in pixels; channel 0 red, 1 green, 2 blue.
    std::array<double, 2> Centre(int channel) const {
        double sum = 0, x = 0, y = 0;
        for (int row = 0; row < size.Height; ++row)
            for (int column = 0; column < size.Width; ++column) {
                const double ink =
                    255 -
                    Channel(pixels[static_cast<std::size_t>(row) * size.Width + column], channel);
                sum += ink, x += ink * column, y += ink * row;
            }
        return {x / sum, y / sum};
    }
    bool Neutral() const {
        for (std::uint32_t p : pixels)
            if (Channel(p, 0) != Channel(p, 1) || Channel(p, 1) != Channel(p, 2)) return false;
        return true;
    }
    std::set<std::uint32_t> Colours() const {
        std::set<std::uint32_t> colours;
        for (std::uint32_t p : pixels)
            colours.insert(p & 0xFFFFFF);
        return colours;
    }
    // Where the ink of rows [top, bottom) lies across, on average.
    double InkCentreX(int top, int bottom) const {
        double sum = 0, x = 0;
        for (int row = top; row < bottom; ++row)
            for (int column = 0; column < size.Width; ++column) {
                const double ink =
                    255 - Channel(pixels[static_cast<std::size_t>(row) * size.Width + column], 1);
                sum += ink, x += ink * column;
            }
        return x / sum;
    }
    std::pair<int, int> InkRows() const {
        int top = size.Height, bottom = 0;
        for (int row = 0; row < size.Height; ++row)
            for (int column = 0; column < size.Width; ++column)
                if (Channel(pixels[static_cast<std::size_t>(row) * size.Width + column], 1) < 0x80)
                    top = std::min(top, row), bottom = std::max(bottom, row + 1);
        return {top, bottom};
    }
};

class TextRenderingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoadLibraries()) GTEST_SKIP() << "fontconfig, FreeType or pixman cannot be loaded";
    }
    // Upright strokes, whose edges show the fringes and whose slant shows the matrix.
    static Drawn Draw(const Face& face, bool withAlpha = false) {
        FontSet font(face, 24, nullptr);
        Canvas canvas({120, 40}, withAlpha);
        canvas.FillRect({0, 0, 120, 40}, Hex(0xFFFFFF));
        canvas.DrawText(font, 6, 30, "HIlH", Hex(0x000000));
        return {canvas.Size(), {canvas.Pixels().begin(), canvas.Pixels().end()}};
    }
    static Face With(TextRendering rendering) {
        Face face{{"IPAPGothic"}};
        face.rendering = rendering;
        return face;
    }
};

TEST_F(TextRenderingTest, SubpixelOrderPutsTheColourFringesWhereThePanelHasItsSubpixels) {
    struct Case {
        const char* name;
        std::optional<Subpixel> subpixel;
        int axis;  // 0: fringes left and right, 1: above and below, -1: none
        int order; // +1: red's ink lies after blue's along the axis (red first), -1: before
        std::optional<Subpixel> panel = std::nullopt;
    };
    const Case cases[] = {
        {"nothing said", std::nullopt, -1, 0},
        {"grey", Subpixel::Grey, -1, 0},
        {"rgb", Subpixel::Rgb, 0, +1},
        {"bgr", Subpixel::Bgr, 0, -1},
        {"vrgb", Subpixel::Vrgb, 1, +1},
        {"vbgr", Subpixel::Vbgr, 1, -1},
        {"the panel's where nothing else says", std::nullopt, 0, -1, Subpixel::Bgr},
        {"the desktop's over the panel's", Subpixel::Grey, -1, 0, Subpixel::Rgb},
    };
    for (const Case& c : cases)
        for (bool withAlpha : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withAlpha ? ", with alpha" : ""));
            const Drawn drawn =
                Draw(With({.subpixel = c.subpixel, .panelSubpixel = c.panel}), withAlpha);
            ASSERT_GT(drawn.Colours().size(), 2u) << "no text, or not anti-aliased";
            if (c.axis < 0) {
                EXPECT_TRUE(drawn.Neutral()) << "colour fringes on grey text";
                continue;
            }
            EXPECT_FALSE(drawn.Neutral()) << "no colour fringes";
            // A subpixel a third of a pixel over: red's and blue's ink two thirds of a pixel
            // apart along the axis, none across it.
            const auto red = drawn.Centre(0);
            const auto blue = drawn.Centre(2);
            const double along = red[c.axis] - blue[c.axis];
            const double across = red[1 - c.axis] - blue[1 - c.axis];
            EXPECT_GT(along * c.order, 0.3) << "red " << red[c.axis] << ", blue " << blue[c.axis];
            EXPECT_LT(std::abs(across), 0.1);
        }
}

TEST_F(TextRenderingTest, WithoutAntialiasingEveryPixelIsInkOrGround) {
    for (std::optional<Subpixel> subpixel : {std::optional<Subpixel>{}, {Subpixel::Rgb}}) {
        const Drawn drawn = Draw(With({.antialias = false, .subpixel = subpixel}));
        EXPECT_EQ(drawn.Colours(), (std::set<std::uint32_t>{0x000000, 0xFFFFFF}));
    }
}

// The hinting choices reach FreeType: each changes the glyphs from the slight hinting of a
// desktop that says nothing, and hinting off is the same as no hint style.
TEST_F(TextRenderingTest, HintingHintStyleAndAutohintChangeTheGlyphs) {
    using HintStyle = TextRendering::HintStyle;
    const Drawn slight = Draw(With({}));
    EXPECT_EQ(Draw(With({.hintStyle = HintStyle::Slight})).pixels, slight.pixels);
    const Drawn full = Draw(With({.hintStyle = HintStyle::Full}));
    const Drawn unhinted = Draw(With({.hintStyle = HintStyle::Unhinted}));
    EXPECT_NE(full.pixels, slight.pixels);
    EXPECT_NE(unhinted.pixels, slight.pixels);
    EXPECT_NE(unhinted.pixels, full.pixels);
    EXPECT_EQ(Draw(With({.hinting = false, .hintStyle = HintStyle::Full})).pixels, unhinted.pixels);
    EXPECT_NE(Draw(With({.hintStyle = HintStyle::Full, .autohint = true})).pixels, full.pixels);
}

// The filter reaches FreeType: without it the fringes are stronger than through the default one.
TEST_F(TextRenderingTest, TheLcdFilterSoftensTheFringes) {
    auto fringes = [](const Drawn& drawn) {
        long sum = 0;
        for (std::uint32_t p : drawn.pixels)
            sum += std::abs(drawn.Channel(p, 0) - drawn.Channel(p, 2));
        return sum;
    };
    const long unfiltered = fringes(
        Draw(With({.subpixel = Subpixel::Rgb, .lcdFilter = TextRendering::LcdFilter::Unfiltered})));
    const long filtered = fringes(
        Draw(With({.subpixel = Subpixel::Rgb, .lcdFilter = TextRendering::LcdFilter::Default})));
    EXPECT_GT(unfiltered, filtered + filtered / 4);
}

// IPAPGothic has no italic: fontconfig gives it a matrix that slants it, which the ink follows.
TEST_F(TextRenderingTest, TheMatrixOfASyntheticObliqueSlantsTheInk) {
    struct Case {
        Face::Slant slant;
        double lean; // how far the top third's ink lies right of the bottom third's, at least
        double most; // and at most
    };
    const Case cases[] = {{Face::Slant::Roman, -0.5, 0.5},
                          {Face::Slant::Italic, 1.5, 6},
                          {Face::Slant::Oblique, 1.5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.slant));
        Face face{{"IPAPGothic"}};
        face.slant = c.slant;
        for (std::optional<Subpixel> subpixel : {std::optional<Subpixel>{}, {Subpixel::Rgb}}) {
            face.rendering.subpixel = subpixel;
            const Drawn drawn = Draw(face);
            const auto [top, bottom] = drawn.InkRows();
            ASSERT_GT(bottom - top, 9) << "no text";
            const int third = (bottom - top) / 3;
            const double lean =
                drawn.InkCentreX(top, top + third) - drawn.InkCentreX(bottom - third, bottom);
            EXPECT_GE(lean, c.lean);
            EXPECT_LE(lean, c.most);
        }
    }
}

// IPAPGothic has no bold either: fontconfig asks for it emboldened, which thickens every stroke
// and widens the text by as much.
TEST_F(TextRenderingTest, TheSyntheticBoldThickensTheInk) {
    auto ink = [](const Drawn& drawn) {
        long sum = 0;
        for (std::uint32_t p : drawn.pixels)
            sum += 255 - drawn.Channel(p, 1);
        return sum;
    };
    for (std::optional<Subpixel> subpixel : {std::optional<Subpixel>{}, {Subpixel::Rgb}}) {
        Face face{{"IPAPGothic"}};
        face.rendering.subpixel = subpixel;
        FontSet regularFont(face, 24, nullptr);
        const Drawn regular = Draw(face);
        face.weight = 700;
        FontSet boldFont(face, 24, nullptr);
        const Drawn bold = Draw(face);
        EXPECT_GT(ink(bold), ink(regular) * 5 / 4);
        EXPECT_GT(boldFont.Width("HIlH"), regularFont.Width("HIlH"));
        EXPECT_EQ(boldFont.Height(), regularFont.Height());
    }
}

} // namespace
