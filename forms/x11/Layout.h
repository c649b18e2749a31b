// The geometry of pop-up menus and message boxes that needs no display: where a menu opens,
// which row lies under the pointer, where the arrow keys go, how a message breaks into lines.
#pragma once

#include "forms/Graphics.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace forms::x11::layout {

// Where a menu of `menu` size opens for a request at `pointer` on a screen of `screen` size: its
// top-left corner at the pointer; where it would run off the right or bottom edge it opens to
// the left of or above the pointer instead, and it never starts left of or above the screen.
TPoint PlaceMenu(TPoint pointer, TSize menu, TSize screen);

// One row of a menu, in the menu's own pixels, top to bottom without gaps.
struct MenuRow {
    int top = 0;
    int height = 0;
    bool selectable = false; // an enabled item, not a separator
};

// Stacks rows of the given heights from `top` downwards.
std::vector<MenuRow> StackRows(std::span<const int> heights, std::span<const bool> selectable,
                               int top);

// The row whose band holds `y`, if any.
std::optional<std::size_t> RowAt(std::span<const MenuRow> rows, int y);

// The row an arrow key moves the highlight to: the next selectable one in `step`'s direction
// (+1 down, -1 up), wrapping around. With no highlight yet, down starts at the top and up at the
// bottom. None when no row is selectable.
std::optional<std::size_t> NextSelectableRow(std::span<const MenuRow> rows,
                                             std::optional<std::size_t> from, int step);

// The character of UTF-8 `text` that starts at byte `at`, which moves past it. A malformed
// sequence (a stray byte, a truncated, overlong or surrogate form) reads as one U+FFFD per byte
// consumed, so no text can stop the reader or skip what follows.
char32_t DecodeUtf8(std::string_view text, std::size_t& at);

// The lines of a message: CR LF ends a line (so do a lone LF or CR); an empty line stays a line.
std::vector<std::string_view> SplitLines(std::string_view text);

} // namespace forms::x11::layout
