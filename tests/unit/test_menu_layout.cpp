// The display-free geometry of the pop-up menu and the message box.
#include "forms/Monitors.h"
#include "forms/Utf8.h"
#include "forms/drawn/Layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace forms;
using namespace forms::drawn::layout;

namespace {

TEST(MenuPlacement, OpensAtThePointerAndFlipsWhereItWouldLeaveTheMonitor) {
    // Each axis is decided separately. The menu starts at the pointer if pointer plus size stays
    // within the monitor's far edge, otherwise it ends at the pointer. At 840, 657 it reaches
    // exactly 1024, 768 and still fits; at x = 841 it would end at 1025, so it starts at 841 - 184
    // = 657.
    const TSize menu{184, 111};
    struct Case {
        const char* name;
        TRect monitor;
        TPoint pointer;
        TPoint expected;
    };
    const TRect single{0, 0, 1024, 768};
    // A monitor right of a larger one; the pointer on it.
    const TRect right{1920, 0, 1024, 768};
    // A monitor above and left of the screen's origin.
    const TRect before{-1280, -1024, 1280, 1024};
    // Far edges are the monitor's origin plus its size, so the right monitor ends at 2944, not
    // 1024, and the one before the origin ends at 0, 0. There a pointer at x = -10 would put the
    // menu's end at 174, past the edge, and the menu flips to -194. Comparing with the size alone
    // would give wrong answers on both.
    const Case cases[] = {
        {"fits", single, {453, 383}, {453, 383}},
        {"touches the right and bottom edges exactly", single, {840, 657}, {840, 657}},
        {"one pixel over the right edge", single, {841, 300}, {841 - 184, 300}},
        {"over the bottom edge", single, {300, 700}, {300, 700 - 111}},
        {"bottom-right corner", single, {1023, 767}, {1023 - 184, 767 - 111}},
        {"top-left corner", single, {0, 0}, {0, 0}},
        {"fits on the right monitor", right, {2000, 300}, {2000, 300}},
        {"over the right monitor's bottom edge", right, {2000, 700}, {2000, 700 - 111}},
        {"over the right monitor's right edge", right, {2900, 100}, {2900 - 184, 100}},
        {"at the right monitor's left edge, nothing to flip", right, {1920, 0}, {1920, 0}},
        {"over the right edge of a monitor left of the origin",
         before,
         {-10, -500},
         {-10 - 184, -500}},
        {"over the bottom edge of a monitor above the origin",
         before,
         {-600, -50},
         {-600, -50 - 111}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceMenu(c.pointer, menu, c.monitor), c.expected);
    }
}

TEST(MenuPlacement, StaysOnTheMonitorWhereNeitherSideHasRoom) {
    // Flipped, it would start left of and above the monitor: it starts at the monitor's edges.
    EXPECT_EQ(PlaceMenu({50, 40}, {100, 80}, {0, 0, 120, 100}), (TPoint{0, 0}));
    // The fallback is the monitor's own origin, not zero. Opening at 1970 would end at 2070, past
    // 2040, and flipping gives 1870, left of 1920; so x becomes 1920. Vertically 540 + 80 passes
    // 600 and 540 - 80 lies above 500, so y becomes 500.
    EXPECT_EQ(PlaceMenu({1970, 540}, {100, 80}, {1920, 500, 120, 100}), (TPoint{1920, 500}));
    // A menu larger than the monitor starts at its top-left corner.
    EXPECT_EQ(PlaceMenu({10, 10}, {300, 300}, {0, 0, 200, 200}), (TPoint{0, 0}));
    // Flipping gives 2000 - 300 = 1700 and 10 - 300 = -290, both before the monitor's start, so
    // the top-left corner stays visible and the overflow falls to the right and bottom.
    EXPECT_EQ(PlaceMenu({2000, 10}, {300, 300}, {1920, 0, 200, 200}), (TPoint{1920, 0}));
}

// The program's menu: three items, a separator, one item.
const std::vector<MenuRow> programMenu = {
    {5, 22, true}, {27, 22, true}, {49, 22, true}, {71, 9, false}, {80, 22, true}};

TEST(MenuRows, HitTestingFindsTheBandUnderThePointer) {
    struct Case {
        int y;
        std::optional<std::size_t> row;
    };
    // A row covers its top but not its top plus height: row 0 holds 5 to 26, and 27 already
    // belongs to row 1. The last row ends before 80 + 22 = 102. Hit testing returns the separator
    // too, so a caller has to look at selectable before it highlights or picks the result.
    const Case cases[] = {
        {4, std::nullopt}, // the padding above the first row
        {5, 0},
        {26, 0},
        {27, 1},
        {75, 3}, // the separator is a row, though not a selectable one
        {101, 4},
        {102, std::nullopt}, // below the last row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(RowAt(programMenu, c.y), c.row);
    }
}

TEST(MenuRows, ArrowKeysSkipWhatCannotBePickedAndWrapAround) {
    struct Case {
        const char* name;
        std::optional<std::size_t> from;
        int step;
        std::optional<std::size_t> expected;
    };
    // The search moves by step until it meets a selectable row and continues at the other end when
    // it runs out. From row 2 downwards it passes the separator at 3 and stops at 4. Without a
    // highlight it begins just outside the list, so +1 tries row 0 first and -1 tries row 4.
    const Case cases[] = {
        {"down without a highlight starts at the top", std::nullopt, +1, 0},
        {"up without a highlight starts at the bottom", std::nullopt, -1, 4},
        {"down", 0, +1, 1},
        {"down over the separator", 2, +1, 4},
        {"up over the separator", 4, -1, 2},
        {"down from the last wraps to the first", 4, +1, 0},
        {"up from the first wraps to the last", 0, -1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NextSelectableRow(programMenu, c.from, c.step), c.expected);
    }
}

TEST(MenuRows, ArrowKeysWithFewSelectableRows) {
    // With one selectable row the search must come all the way round and accept the row it started
    // from: 2, then 0 and 1 rejected, then 2 again.
    const std::vector<MenuRow> onlyOne = {{0, 22, false}, {22, 9, false}, {31, 22, true}};
    EXPECT_EQ(NextSelectableRow(onlyOne, 2, +1), 2u);
    EXPECT_EQ(NextSelectableRow(onlyOne, 2, -1), 2u);

    // If no row qualifies, the search has to end after one round with no result instead of
    // circling forever. An empty menu gives the same answer, and there a wrap by the row count
    // would have nothing to divide by.
    const std::vector<MenuRow> noneEnabled = {{0, 22, false}, {22, 22, false}};
    EXPECT_EQ(NextSelectableRow(noneEnabled, std::nullopt, +1), std::nullopt);
    EXPECT_EQ(NextSelectableRow(noneEnabled, 1, -1), std::nullopt);
    EXPECT_EQ(NextSelectableRow({}, std::nullopt, +1), std::nullopt);
}

// Every key a menu answers, on the program's menu (access keys k, s, w and o) and on one whose
// first item is disabled and whose two last items share their access key.
TEST(MenuKeys, EachKeyHighlightsPicksOrDismissesAsDesktopMenusDo) {
    // One entry per row, at the same index as in the row list. The separator holds 0 as its place
    // marker, so that 'o' still belongs to row 4.
    const char programKeys[] = {'k', 's', 'w', 0, 'o'};
    const std::vector<MenuRow> firstDisabled = {
        {5, 22, false}, {27, 22, true}, {49, 22, true}, {71, 22, true}};
    // Row 0 is disabled, so its 'a' must have no effect. Rows 2 and 3 both answer to 'c', which
    // makes the key ambiguous: it can only move the highlight, and Enter has to do the picking.
    const char sharedKeys[] = {'a', 'b', 'c', 'c'};
    using Kind = MenuKeyOutcome::Kind;
    struct Case {
        const char* name;
        bool program; // the program's menu, else firstDisabled
        std::optional<std::size_t> highlight;
        MenuKey key;
        char typed;
        MenuKeyOutcome expected;
    };
    // A letter with one selectable item picks it at once, wherever the highlight is. A shared
    // letter goes to the next match after the highlight and wraps: with 'c', row 1 leads to 2, 2
    // to 3, and 3 back to 2. Home and End ignore the highlight and take the first or last
    // selectable row, so Home gives row 1 when row 0 is disabled. Empty braces expect an outcome
    // without action or row.
    const Case cases[] = {
        {"Home without a highlight: the first row",
         true,
         std::nullopt,
         MenuKey::Home,
         0,
         {Kind::Highlight, 0}},
        {"Home from the middle: the first row, not the next",
         true,
         2,
         MenuKey::Home,
         0,
         {Kind::Highlight, 0}},
        {"Home from the last row", true, 4, MenuKey::Home, 0, {Kind::Highlight, 0}},
        {"End from the first row: the last", true, 0, MenuKey::End, 0, {Kind::Highlight, 4}},
        {"End from the last row stays", true, 4, MenuKey::End, 0, {Kind::Highlight, 4}},
        {"Home skips a disabled first row", false, 3, MenuKey::Home, 0, {Kind::Highlight, 1}},
        {"Up from the first selectable wraps past the disabled row",
         false,
         1,
         MenuKey::Up,
         0,
         {Kind::Highlight, 3}},
        {"Down over the separator", true, 2, MenuKey::Down, 0, {Kind::Highlight, 4}},
        {"Enter picks the highlighted row", true, 1, MenuKey::Enter, 0, {Kind::Pick, 1}},
        {"Enter without a highlight does nothing", true, std::nullopt, MenuKey::Enter, 0, {}},
        {"Esc dismisses", true, 2, MenuKey::Escape, 0, {Kind::Dismiss, std::nullopt}},
        {"k picks the first item", true, std::nullopt, MenuKey::Character, 'k', {Kind::Pick, 0}},
        {"s picks the second", true, 4, MenuKey::Character, 's', {Kind::Pick, 1}},
        {"w picks the third", true, std::nullopt, MenuKey::Character, 'w', {Kind::Pick, 2}},
        {"o picks the last", true, std::nullopt, MenuKey::Character, 'o', {Kind::Pick, 4}},
        {"a letter no item has does nothing", true, 0, MenuKey::Character, 'x', {}},
        {"a disabled item's key does nothing", false, std::nullopt, MenuKey::Character, 'a', {}},
        {"a shared key moves to the first of its items",
         false,
         1,
         MenuKey::Character,
         'c',
         {Kind::Highlight, 2}},
        {"and then to the next", false, 2, MenuKey::Character, 'c', {Kind::Highlight, 3}},
        {"and from the last back to the first",
         false,
         3,
         MenuKey::Character,
         'c',
         {Kind::Highlight, 2}},
        {"another key does nothing", true, 1, MenuKey::Other, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MenuKeyOutcome outcome =
            c.program ? OnMenuKey(programMenu, programKeys, c.highlight, c.key, c.typed)
                      : OnMenuKey(firstDisabled, sharedKeys, c.highlight, c.key, c.typed);
        EXPECT_EQ(outcome.kind, c.expected.kind);
        EXPECT_EQ(outcome.row, c.expected.row);
    }
}

// Key symbols as X11 and xkbcommon number them, and what they type, to the keys a menu knows.
TEST(MenuKeys, KeySymbolsOfBothWindowSystemsMapToTheMenusKeys) {
    struct Case {
        std::uint32_t symbol;
        char32_t typed;
        MenuKey expected;
    };
    // Both arguments count. Navigation keys type nothing and are known by their symbol, with the
    // keypad's versions treated alike, and space acts as Enter. Letters of either case become
    // Character. The last case has the symbol of a plain letter but types a kana, so what was
    // typed decides and the key is Other.
    const Case cases[] = {
        {XKB_KEY_Escape, 0x1B, MenuKey::Escape},  {XKB_KEY_Home, 0, MenuKey::Home},
        {XKB_KEY_KP_Home, 0, MenuKey::Home},      {XKB_KEY_End, 0, MenuKey::End},
        {XKB_KEY_KP_End, 0, MenuKey::End},        {XKB_KEY_Up, 0, MenuKey::Up},
        {XKB_KEY_KP_Down, 0, MenuKey::Down},      {XKB_KEY_Return, '\r', MenuKey::Enter},
        {XKB_KEY_KP_Enter, '\r', MenuKey::Enter}, {XKB_KEY_space, ' ', MenuKey::Enter},
        {XKB_KEY_k, 'k', MenuKey::Character},     {XKB_KEY_O, 'O', MenuKey::Character},
        {XKB_KEY_Shift_L, 0, MenuKey::Other},     {XKB_KEY_a, U'\u3042', MenuKey::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuKeyOf(c.symbol, c.typed), c.expected) << "symbol " << c.symbol;
}

TEST(MessageLines, SplitAtLineEndsKeepingEmptyLines) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string_view> expected;
    };
    // CR directly followed by LF is one line end, while any other CR or LF counts by itself; this
    // is why LF CR yields an empty line between. A line end always opens another line, even at the
    // end of the text, so the result has one entry more than there are line ends and is never
    // empty. The results are views, which own no characters: the text has to outlive them.
    const Case cases[] = {
        {"one line", "正直すまんかった。", {"正直すまんかった。"}},
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"an empty line between", "a\r\n\r\nb", {"a", "", "b"}},
        {"a trailing line end leaves an empty last line", "a\r\n", {"a", ""}},
        {"lone LF and lone CR", "a\nb\rc", {"a", "b", "c"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"no text is one empty line", "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitLines(c.text), c.expected);
    }
}

// Ten pixels per character, whatever its width in bytes.
int TenPerCharacter(std::string_view text) {
    int characters = 0;
    // DecodeUtf8 moves `at` past one character, so the loop header counts characters and doesn't
    // advance the position. ポヌカ is nine bytes but three steps, giving 30 pixels.
    for (std::size_t at = 0; at < text.size(); ++characters)
        DecodeUtf8(text, at);
    return 10 * characters;
}

TEST(MessageLines, LongLinesWrapAtSpacesOrElseBetweenCharacters) {
    struct Case {
        const char* name;
        std::string line;
        int maxWidth;
        std::vector<std::string_view> expected;
    };
    // A line takes as many characters as fit and then goes back to a space if there is one. At 75
    // pixels seven characters fit, so "aaa bbb" stays together and the space after it vanishes. A
    // word too long for the width is cut: "abc", "def", and then "gh" ends at its space. Even at 5
    // pixels a line takes one character, because a line without any would make no progress and the
    // wrapping would never end.
    const Case cases[] = {
        {"fits", "short", 50, {"short"}},
        {"an empty line", "", 50, {""}},
        {"after the last space that fits", "aaa bbb ccc", 75, {"aaa bbb", "ccc"}},
        {"a break right at a space drops it", "aaa bbb", 30, {"aaa", "bbb"}},
        {"no spaces: between characters", "ポヌカポヌカ", 40, {"ポヌカポ", "ヌカ"}},
        {"a word longer than the line", "abcdefgh ij", 30, {"abc", "def", "gh", "ij"}},
        {"narrower than one character", "ab", 5, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WrapLine(c.line, c.maxWidth, TenPerCharacter), c.expected);
    }
}

// The program's menu as LayOutMenu gives it: the rows that hit testing and the keys work on.
TEST(MenuGeometry, RowsLieInsideTheBorderAndTheBodyIsAsWideAsTheWidestCaption) {
    const MenuMetrics metrics{.border = 1,
                              .padding = 4,
                              .itemHeight = 22,
                              .separatorHeight = 9,
                              .checkColumn = 28,
                              .trailingSpace = 28,
                              .minimumWidth = 132};
    // Each entry tells whether it is a separator, whether it is enabled, and how wide its caption
    // is. Widths are given in pixels, so the layout needs no font.
    const MenuEntry entries[] = {{false, true, 30},
                                 {false, true, 40},
                                 {false, true, 90},
                                 {true, false, 0},
                                 {false, true, 150}};
    const MenuGeometry geometry = LayOutMenu(entries, metrics);
    // The first row starts below border and padding, 1 + 4 = 5, and each next one where the last
    // ended: 5 + 22 = 27, and after the separator 71 + 9 = 80. These are the same rows as in
    // programMenu, which ties the hit testing and key tests to the real layout.
    const std::vector<MenuRow> expectedRows = {
        {5, 22, true}, {27, 22, true}, {49, 22, true}, {71, 9, false}, {80, 22, true}};
    ASSERT_EQ(geometry.rows.size(), expectedRows.size());
    for (std::size_t i = 0; i < expectedRows.size(); ++i) {
        EXPECT_EQ(geometry.rows[i].top, expectedRows[i].top) << i;
        EXPECT_EQ(geometry.rows[i].height, expectedRows[i].height) << i;
        EXPECT_EQ(geometry.rows[i].selectable, expectedRows[i].selectable) << i;
    }
    // The widest caption, 150, sets the width for every row, giving 212 in all. The height is the
    // last row's end at 102 plus the bottom padding and border, 107.
    EXPECT_EQ(geometry.body, (TSize{1 + 4 + 28 + 150 + 28 + 1, 102 + 4 + 1}));

    const MenuEntry narrow[] = {{false, false, 10}};
    const MenuGeometry small = LayOutMenu(narrow, metrics);
    // The parts add up to just 1 + 4 + 28 + 10 + 28 + 1 = 72, so the minimum takes over.
    EXPECT_EQ(small.body.Width, 132) << "never narrower than the minimum";
    EXPECT_FALSE(small.rows[0].selectable) << "a disabled item";
}

// A layout with a part that shrinks with the zoom and one that does not (padding, a glyph of
// fixed size), as menus and boxes have.
TEST(FittingZoom, FindsTheLargestZoomThatFitsAndStopsAtTheFloor) {
    struct Case {
        const char* name;
        double start;
        TSize fixed;
        TSize scaled; // at a zoom of 1
        TSize limit;
        double lowest; // the zoom found lies in [lowest, highest]
        double highest;
    };
    // For the box twice too tall, 400 times the zoom must stay within 200, so about 0.5 is the
    // answer; the range leaves room for a search in steps. With 100 fixed pixels of 200, the
    // scaled 200 must fit the other 100, again about 0.5. The start is an upper bound: 0.3 isn't
    // raised though 1 would fit. Fixed parts of 300 can't fit at any zoom, so the floor is
    // returned and the caller gets an oversized layout.
    const Case cases[] = {
        {"fits at once", 1, {10, 10}, {100, 100}, {200, 200}, 1, 1},
        {"fits exactly", 1, {0, 0}, {200, 100}, {200, 100}, 1, 1},
        {"twice too tall", 1, {0, 0}, {100, 400}, {200, 200}, 0.45, 0.5},
        {"fixed parts shrink the rest further", 1, {100, 0}, {200, 10}, {200, 200}, 0.44, 0.51},
        {"a start below 1 is where it begins", 0.3, {0, 0}, {100, 100}, {200, 200}, 0.3, 0.3},
        {"never fits: the floor", 1, {300, 0}, {100, 100}, {200, 200}, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No zoom is negative, so a search that returned without asking for a single layout would
        // fail the comparison below.
        double lastAsked = -1;
        auto sizeAt = [&](double zoom) {
            lastAsked = zoom;
            return TSize{c.fixed.Width + static_cast<int>(c.scaled.Width * zoom + 0.5),
                         c.fixed.Height + static_cast<int>(c.scaled.Height * zoom + 0.5)};
        };
        const double zoom = FittingZoom(c.start, 0.25, c.limit, sizeAt);
        EXPECT_GE(zoom, c.lowest);
        EXPECT_LE(zoom, c.highest);
        // The callback may lay things out as a side effect, so the zoom returned must also be the
        // last one tried. This check has to come before sizeAt is called again below, since that
        // call overwrites lastAsked.
        EXPECT_EQ(lastAsked, zoom) << "the layout is left at another zoom";
        // A result at the floor is exempt, because it may be returned without fitting.
        if (zoom > 0.25) {
            EXPECT_TRUE(FitsWithin(sizeAt(zoom), c.limit));
        }
    }
}

// Today's definitions box on a large monitor, the same on one of 160 x 120, and a text too long
// for any box: never a line outside the text's own area, never the text over the footer.
TEST(BoxGeometry, WrapsToTheMonitorAndKeepsTheTextAboveTheFooter) {
    const BoxMetrics metrics{.margin = 20,
                             .iconSize = 32,
                             .iconGap = 14,
                             .lineHeight = 15,
                             .lineGap = 5,
                             .buttonWidth = 88,
                             .buttonHeight = 28,
                             .footerPadding = 12,
                             .minimumWidth = 260,
                             .captionWidth = 160};
    const std::string nine = "ヌベラー:\r\nダチョウ目ヌベラー科の鳥。\r\n頭高1.5メートル内外。\r\n"
                             "ダチョウより首が太くて短く、足も短い。\r\n\r\nポヌカ：\r\n"
                             "スズキ目ポヌカ科のうち、ポヌカ類の海魚の総称。\r\n"
                             "全長40～50センチメートルほど。\r\n体は紡錘形で、やや側扁する。";
    struct Case {
        const char* name;
        std::string text;
        TSize limit;
        std::size_t lines;
        std::size_t shown;
    };
    // On a width of 160 the text keeps 160 - 66 - 20 = 74 pixels, seven characters, which breaks
    // the nine lines into 19. At a height of 120 the footer's 12 + 28 + 12 = 52 leaves 68. Two
    // lines take 15 + 5 + 15 = 35; a third would make 55 and leave only 13 around the text. All 19
    // stay in `lines`, and shownLines tells how many may be drawn.
    const Case cases[] = {
        {"all of it on a large monitor", nine, {1280, 1024}, 9, 9},
        {"wrapped beside the icon on a narrow one", nine, {160, 1024}, 19, 19},
        {"cut where a small one has no room", nine, {160, 120}, 19, 2},
        {"one short line", "正直すまんかった。", {1280, 1024}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxGeometry g = LayOutBox(c.text, metrics, c.limit, TenPerCharacter);
        EXPECT_EQ(g.lines.size(), c.lines);
        EXPECT_EQ(g.shownLines, c.shown);
        EXPECT_TRUE(FitsWithin(g.size, c.limit)) << g.size.Width << "x" << g.size.Height;
        // The size is cut to the limit, whereas `needed` is what the full text would take. They
        // part exactly when lines are hidden, so `needed` tells a caller whether a smaller zoom is
        // worth trying.
        EXPECT_EQ(FitsWithin(g.needed, c.limit), c.shown == c.lines);
        // The text's area ends where the footer begins; every line shown lies wholly inside it.
        EXPECT_EQ(g.text.Bottom(), g.footer.Top);
        EXPECT_EQ(g.footer.Bottom(), g.size.Height);
        for (std::size_t i = 0; i < g.shownLines; ++i) {
            // Lines are placed by lineStep, the height plus the gap, but a line fills only its
            // height. The gap after the last line may therefore cross the text area's end without
            // harm.
            const int top = g.textOrigin.Y + static_cast<int>(i) * g.lineStep;
            EXPECT_GE(top, g.text.Top) << "line " << i;
            EXPECT_LE(top + metrics.lineHeight, g.text.Bottom()) << "line " << i;
            EXPECT_LE(g.textOrigin.X + TenPerCharacter(g.lines[i]), g.size.Width) << "line " << i;
        }
        EXPECT_GE(g.button.Top, g.footer.Top);
        EXPECT_LE(g.button.Bottom(), g.footer.Bottom());
        if (g.icon.Width > 0) {
            EXPECT_LE(g.icon.Bottom(), g.footer.Top) << "the icon over the footer";
        }
    }
    // On a large monitor the box keeps today's measures: the minimum width, the text beside the
    // icon, the button in the bottom-right corner.
    const BoxGeometry today = LayOutBox(nine, metrics, {1280, 1024}, TenPerCharacter);
    // The widest line has 23 characters, hence 230 pixels and a width of 316, above the minimum of
    // 260. Nine steps of 20 less the last gap make 175, and with two margins and the footer the
    // height is 267.
    EXPECT_EQ(today.size, (TSize{20 + 32 + 14 + 230 + 20, 20 + 9 * 20 - 5 + 20 + 52}));
    EXPECT_EQ(today.textOrigin, (TPoint{66, 20}));
    EXPECT_EQ(today.button, (TRect{today.size.Width - 12 - 88, today.size.Height - 40, 88, 28}));
}

} // namespace
