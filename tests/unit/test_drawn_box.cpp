// The drawn message box on a canvas in memory, with the machine's own fonts: every line the
// layout shows has ink, what it leaves out has none, and no text reaches the footer, on a large
// monitor, on one that makes the text wrap and on one that makes the box shrink and cut it.
#include "forms/drawn/DrawnBox.h"
#include "forms/drawn/Libraries.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace forms;
using namespace forms::drawn;

namespace {

const std::string Definitions =
    "ヌベラー:\r\nダチョウ目ヌベラー科の鳥。\r\n頭高1.5メートル内外。\r\n"
    "ダチョウより首が太くて短く、足も短い。\r\n\r\nポヌカ：\r\n"
    "スズキ目ポヌカ科のうち、ポヌカ類の海魚の総称。\r\n"
    "全長40～50センチメートルほど。\r\n体は紡錘形で、やや側扁する。";

// Text ink on the light palette's white ground: any pixel clearly darker than it.
bool IsInk(std::uint32_t pixel) {
    return (pixel >> 16 & 0xFF) < 0xC0 && (pixel >> 8 & 0xFF) < 0xC0 && (pixel & 0xFF) < 0xC0;
}

int InkIn(const Canvas& canvas, int left, int top, int right, int bottom) {
    int ink = 0;
    const TSize size = canvas.Size();
    for (int y = std::max(0, top); y < std::min(size.Height, bottom); ++y)
        for (int x = std::max(0, left); x < std::min(size.Width, right); ++x)
            ink += IsInk(canvas.Pixels()[static_cast<std::size_t>(y) * size.Width + x]);
    return ink;
}

class DrawnBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!LoadLibraries()) GTEST_SKIP() << "fontconfig, FreeType or pixman cannot be loaded";
    }
    // 9 pt at 96 dpi, as the desktop's interface font where it names none.
    FontSet& FontAt(double zoom) {
        auto& font = fonts_[zoom];
        if (!font) font = std::make_unique<FontSet>(Face{{"IPAPGothic"}}, 12 * zoom, nullptr);
        return *font;
    }
    std::map<double, std::unique_ptr<FontSet>> fonts_;
};

TEST_F(DrawnBoxTest, EveryLineShownHasInkAndNoTextReachesTheFooter) {
    struct Case {
        const char* name;
        TSize monitor;
        bool wraps;    // more lines than the text has
        bool allShown; // every line of the layout drawn
    };
    const Case cases[] = {
        {"a large monitor", {1280, 1024}, false, true},
        {"a narrow monitor: the lines wrap", {240, 1024}, true, true},
        {"a small monitor: the box shrinks, and what has no room is left out",
         {160, 40},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FittedBox box = FitBox(Definitions, "kwsk", BoxIcon::Information, c.monitor, 12, 1,
                                     [&](double zoom) -> FontSet& { return FontAt(zoom); });
        const layout::BoxGeometry& g = box.geometry;
        ASSERT_TRUE(layout::FitsWithin(g.size, c.monitor)) << g.size.Width << "x" << g.size.Height;
        EXPECT_EQ(g.lines.size() > 9, c.wraps) << g.lines.size() << " lines";
        EXPECT_EQ(g.shownLines == g.lines.size(), c.allShown) << g.shownLines << " shown";
        ASSERT_GT(g.shownLines, 0u);

        Canvas canvas(g.size, false);
        PaintBox(canvas, box, LightPalette.box, BoxIcon::Information, {});
        for (std::size_t i = 0; i < g.shownLines; ++i) {
            const int top = g.textOrigin.Y + static_cast<int>(i) * g.lineStep;
            const bool empty = g.lines[i].empty();
            EXPECT_EQ(InkIn(canvas, g.textOrigin.X, top, g.size.Width, top + g.lineStep) > 0,
                      !empty)
                << "line " << i << " \"" << g.lines[i] << "\"";
        }
        // Below the last line shown, down to the footer: nothing; in the footer, beside the
        // button: nothing.
        const int belowLast = g.textOrigin.Y + static_cast<int>(g.shownLines) * g.lineStep;
        EXPECT_EQ(InkIn(canvas, g.textOrigin.X, belowLast, g.size.Width, g.footer.Top), 0);
        EXPECT_EQ(InkIn(canvas, 0, g.footer.Top + 1, g.button.Left - 4, g.size.Height), 0);
    }
}

} // namespace
