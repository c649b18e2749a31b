// The geometry of pop-up menus and message boxes that needs no display: which row lies under
// the pointer, where the arrow keys go, how a message breaks into lines.
// Header-only, so that tests use it without a display or the X11 realization.
#pragma once

#include "forms/Graphics.h"
#include "forms/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forms::x11::layout {

// One row of a menu, in the menu's own pixels; rows lie top to bottom.
struct MenuRow {
    int top = 0;
    int height = 0;
    bool selectable = false; // an enabled item, not a separator
};

// The row whose band holds `y`, if any.
inline std::optional<std::size_t> RowAt(std::span<const MenuRow> rows, int y) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (y >= rows[i].top && y < rows[i].top + rows[i].height) return i;
    return std::nullopt;
}

// The row an arrow key moves the highlight to: the next selectable one in `step`'s direction
// (+1 down, -1 up), wrapping around. With no highlight yet, down starts at the top and up at the
// bottom. None when no row is selectable.
inline std::optional<std::size_t> NextSelectableRow(std::span<const MenuRow> rows,
                                                    std::optional<std::size_t> from, int step) {
    const auto count = static_cast<std::ptrdiff_t>(rows.size());
    const std::ptrdiff_t direction = step < 0 ? -1 : 1;
    // Without a highlight, start just outside the end the key moves away from.
    std::ptrdiff_t at = from && *from < rows.size() ? static_cast<std::ptrdiff_t>(*from)
                        : direction > 0             ? -1
                                                    : count;
    for (std::ptrdiff_t tried = 0; tried < count; ++tried) {
        at = ((at + direction) % count + count) % count;
        if (rows[static_cast<std::size_t>(at)].selectable) return static_cast<std::size_t>(at);
    }
    return std::nullopt;
}

// The lines of a message: CR LF ends a line (so does a lone LF or CR); an empty line stays.
inline std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Breaks `line` into pieces that `width` measures at most `maxWidth` wide: after the last space
// that fits (the space itself goes), or else before the first character that does not fit.
// Every piece holds at least one character, so even a narrow limit ends.
template <class Measure>
std::vector<std::string_view> WrapLine(std::string_view line, int maxWidth, Measure width) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start < line.size() && width(line.substr(start)) > maxWidth) {
        std::size_t fits = start; // the end of the longest prefix that fits
        std::size_t lastSpace = std::string_view::npos;
        for (std::size_t at = start; at < line.size();) {
            std::size_t next = at;
            const char32_t character = DecodeUtf8(line, next);
            if (width(line.substr(start, next - start)) > maxWidth) break;
            if (character == U' ' && at > start) lastSpace = at;
            fits = at = next;
        }
        if (fits == start) DecodeUtf8(line, fits); // one character, however wide
        if (fits < line.size() && lastSpace != std::string_view::npos && line[fits] != ' ') {
            pieces.push_back(line.substr(start, lastSpace - start));
            start = lastSpace + 1;
        } else {
            pieces.push_back(line.substr(start, fits - start));
            start = fits < line.size() && line[fits] == ' ' ? fits + 1 : fits;
        }
    }
    if (start < line.size() || pieces.empty()) pieces.push_back(line.substr(start));
    return pieces;
}

} // namespace forms::x11::layout
