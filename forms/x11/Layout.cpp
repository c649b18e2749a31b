/*
 * Computes where a pop-up menu and its rows lie, which row a pointer or arrow key reaches, and how
 * text divides into characters and lines. StackRows builds the bands that RowAt and
 * NextSelectableRow search, so a row's index is that of its height in the input. Nothing here
 * keeps state between calls or needs a display.
 */
#include "Layout.h"

#include <algorithm>

namespace forms::x11::layout {

TPoint PlaceMenu(TPoint pointer, TSize menu, TSize screen) {
    auto axis = [](int at, int length, int screenLength) {
        int start = at;
        // At 900 with length 200 on a screen of 1000, the menu starts at 700 and ends at the
        // pointer.
        if (start + length > screenLength) start = at - length; // flip to the other side
        // The flip can go below 0, which the clamp corrects. The inner max keeps the upper bound
        // from falling below the lower one, so a menu longer than the screen starts at 0.
        return std::clamp(start, 0, std::max(0, screenLength - length));
    };
    return {axis(pointer.X, menu.Width, screen.Width), axis(pointer.Y, menu.Height, screen.Height)};
}

std::vector<MenuRow> StackRows(std::span<const int> heights, std::span<const bool> selectable,
                               int top) {
    std::vector<MenuRow> rows;
    rows.reserve(heights.size());
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // A row beyond the end of `selectable` counts as not selectable.
        rows.push_back({top, heights[i], i < selectable.size() && selectable[i]});
        top += heights[i];
    }
    return rows;
}

std::optional<std::size_t> RowAt(std::span<const MenuRow> rows, int y) {
    // Bands are half-open: with tops 4 and 24 and a height of 20, y = 24 belongs to the second row
    // alone.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].top && y < rows[i].top + rows[i].height) return i;
    return std::nullopt;
}

std::optional<std::size_t> NextSelectableRow(std::span<const MenuRow> rows,
                                             std::optional<std::size_t> from, int step) {
    const auto count = static_cast<std::ptrdiff_t>(rows.size());
    if (count == 0) return std::nullopt;
    const std::ptrdiff_t direction = step < 0 ? -1 : 1;
    // Without a highlight, start just outside the end the key moves away from.
    std::ptrdiff_t at = from && *from < rows.size() ? static_cast<std::ptrdiff_t>(*from)
                        : direction > 0             ? -1
                                                    : count;
    // `count` steps end on the starting row itself, so a sole selectable row is found again.
    for (std::ptrdiff_t tried = 0; tried < count; ++tried) {
        // The remainder of a negative number is negative in C++, hence the added count: up from
        // row 0 of 3 gives -1, then 2.
        at = ((at + direction) % count + count) % count;
        if (rows[static_cast<std::size_t>(at)].selectable) return static_cast<std::size_t>(at);
    }
    return std::nullopt;
}

// `at` must lie inside `text`. Malformed input moves it by one byte only, so a caller's loop
// always advances and decoding resumes at the very next byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
    constexpr char32_t Replacement = 0xFFFD;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0; // below this the form is overlong
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, smallest = 0x10000;
    } else {
        ++at; // a continuation byte without a lead, or no lead of UTF-8 at all
        return Replacement;
    }
    if (at + length > text.size()) {
        ++at;
        return Replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return Replacement;
        }
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        value = value << 6 | (byte(at + i) & 0x3Fu);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return Replacement;
    }
    at += length;
    return value;
}

// The lines are views into `text`, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The rest is added even when empty, so empty text gives one line and a final line break gives
    // an empty last one.
    lines.push_back(text.substr(start));
    return lines;
}

} // namespace forms::x11::layout
