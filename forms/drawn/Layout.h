// The geometry of pop-up menus and message boxes that needs no display: which row lies under
// the pointer, where the arrow keys go, how a message breaks into lines, where each part of a
// menu and a box lies, and how far both shrink to fit a small monitor.
// Header-only, so that tests use it without a display or a realization.
#pragma once

#include "forms/Graphics.h"
#include "forms/Utf8.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forms::drawn::layout {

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

// The keys a menu answers, whatever window system they come from.
enum class MenuKey { Escape, Home, End, Up, Down, Enter, Character, Other };

// The key a key symbol is to a menu: X11 and xkbcommon number key symbols alike. `typed` is
// what the key types (0: nothing); an ASCII character is a Character, for the access keys.
inline MenuKey MenuKeyOf(std::uint32_t symbol, char32_t typed) {
    switch (symbol) {
    case XKB_KEY_Escape:
        return MenuKey::Escape;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return MenuKey::Home;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return MenuKey::End;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return MenuKey::Up;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return MenuKey::Down;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_space:
    case XKB_KEY_KP_Space:
        return MenuKey::Enter;
    default:
        return typed > 0x20 && typed < 0x80 ? MenuKey::Character : MenuKey::Other;
    }
}

struct MenuKeyOutcome {
    enum class Kind { Nothing, Dismiss, Highlight, Pick };
    Kind kind = Kind::Nothing;
    std::optional<std::size_t> row; // the row highlighted or picked; none: no highlight
    friend bool operator==(const MenuKeyOutcome&, const MenuKeyOutcome&) = default;
};

// What `key` does in a menu of `rows` whose highlight is `highlight`: Esc dismisses; Home and End
// highlight the first and the last selectable row, the arrows the next one up or down; Enter
// picks the highlighted row. A character (`typed`, in lower case) that is the access key of one
// selectable row picks it; of several, it moves the highlight to the next of them.
// `accessKeys[i]` is row i's access key, 0 where it has none.
inline MenuKeyOutcome OnMenuKey(std::span<const MenuRow> rows, std::span<const char> accessKeys,
                                std::optional<std::size_t> highlight, MenuKey key, char typed = 0) {
    using Kind = MenuKeyOutcome::Kind;
    switch (key) {
    case MenuKey::Escape:
        return {Kind::Dismiss, std::nullopt};
    case MenuKey::Home:
        return {Kind::Highlight, NextSelectableRow(rows, std::nullopt, +1)};
    case MenuKey::End:
        return {Kind::Highlight, NextSelectableRow(rows, std::nullopt, -1)};
    case MenuKey::Up:
        return {Kind::Highlight, NextSelectableRow(rows, highlight, -1)};
    case MenuKey::Down:
        return {Kind::Highlight, NextSelectableRow(rows, highlight, +1)};
    case MenuKey::Enter:
        if (highlight && *highlight < rows.size() && rows[*highlight].selectable)
            return {Kind::Pick, highlight};
        return {};
    case MenuKey::Character:
        break;
    case MenuKey::Other:
        return {};
    }
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < rows.size() && i < accessKeys.size(); ++i)
        if (rows[i].selectable && typed != 0 && accessKeys[i] == typed) matching.push_back(i);
    if (matching.empty()) return {};
    if (matching.size() == 1) return {Kind::Pick, matching.front()};
    auto next = std::upper_bound(matching.begin(), matching.end(), highlight.value_or(0));
    return {Kind::Highlight, !highlight || next == matching.end() ? matching.front() : *next};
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

// --- fitting a monitor ---------------------------------------------------------------------

inline bool FitsWithin(TSize size, TSize limit) {
    return size.Width <= limit.Width && size.Height <= limit.Height;
}

// The zoom, from `start` (at most 1) down to `floor`, at which a layout fits `limit`:
// `sizeAt(zoom)` lays it out at that zoom and gives its size. Each try shrinks by the share by
// which the last one was too large, and by at least a twentieth, for the parts that do not
// shrink with the zoom (rounding, a glyph of fixed size); a text that wraps less as it shrinks
// may then fit with room to spare, so the zoom grows back by halves towards the last one too
// large. The last call of `sizeAt` is always at the zoom returned; at `floor` the layout may
// still not fit.
template <class SizeAt> double FittingZoom(double start, double floor, TSize limit, SizeAt sizeAt) {
    double zoom = std::clamp(start, floor, 1.0);
    double tooLarge = 0; // the smallest zoom tried that did not fit; 0: none yet
    for (int tries = 0; tries < 32; ++tries) {
        const TSize size = sizeAt(zoom);
        if (FitsWithin(size, limit)) break;
        tooLarge = zoom;
        if (zoom <= floor) return zoom;
        double share = 1;
        if (size.Width > limit.Width) share = std::min(share, double(limit.Width) / size.Width);
        if (size.Height > limit.Height) share = std::min(share, double(limit.Height) / size.Height);
        zoom = std::max(floor, zoom * std::min(share, 0.95));
    }
    if (tooLarge == 0) return zoom; // it fitted at once
    double fits = zoom;
    for (int halves = 0; halves < 5 && tooLarge - fits > 0.01; ++halves) {
        const double between = (fits + tooLarge) / 2;
        (FitsWithin(sizeAt(between), limit) ? fits : tooLarge) = between;
    }
    sizeAt(fits);
    return fits;
}

// --- the menu ------------------------------------------------------------------------------

// The menu's measures, in device pixels.
struct MenuMetrics {
    int border = 0;
    int padding = 0; // between the border and the rows
    int itemHeight = 0;
    int separatorHeight = 0;
    int checkColumn = 0;   // left of the captions
    int trailingSpace = 0; // right of the longest caption
    int minimumWidth = 0;
};

struct MenuEntry {
    bool separator = false;
    bool enabled = true;
    int captionWidth = 0;
};

struct MenuGeometry {
    TSize body;
    std::vector<MenuRow> rows; // in the body's pixels
};

// Rows top to bottom inside the border and the padding; as wide as the widest caption needs.
inline MenuGeometry LayOutMenu(std::span<const MenuEntry> entries, const MenuMetrics& m) {
    MenuGeometry geometry;
    int top = m.border + m.padding;
    int widest = 0;
    for (const MenuEntry& entry : entries) {
        const MenuRow row = entry.separator ? MenuRow{top, m.separatorHeight, false}
                                            : MenuRow{top, m.itemHeight, entry.enabled};
        if (!entry.separator) widest = std::max(widest, entry.captionWidth);
        top += row.height;
        geometry.rows.push_back(row);
    }
    geometry.body = {std::max(m.minimumWidth, m.border + m.padding + m.checkColumn + widest +
                                                  m.trailingSpace + m.border),
                     top + m.padding + m.border};
    return geometry;
}

// --- the message box -----------------------------------------------------------------------

// The box's measures, in device pixels.
struct BoxMetrics {
    int margin = 0;
    int iconSize = 0; // 0: no icon
    int iconGap = 0;  // between the icon and the text
    int lineHeight = 0;
    int lineGap = 0;
    int buttonWidth = 0;
    int buttonHeight = 0;
    int footerPadding = 0; // around the button
    int minimumWidth = 0;  // wished for, where the monitor has room
    int captionWidth = 0;  // what the title bar wishes for, likewise
};

struct BoxGeometry {
    TSize size;   // never larger than the limit
    TSize needed; // what everything would take: larger than the limit where it does not fit
    TRect icon;   // empty without one, or where it has no room
    TRect text;   // the text's own area, above the footer: no line is drawn outside it
    std::vector<std::string_view> lines;
    std::size_t shownLines = 0; // the first lines, those wholly inside `text`
    int lineStep = 0;
    TPoint textOrigin; // the first line's top-left
    TRect footer;
    TRect button;
};

// The box for `message` on a monitor of `limit`: lines wrap at two thirds of its width, or
// what is left beside the icon where that is less; the box is no larger than `limit`. The text
// keeps to its area above the footer, and lines that do not fit there are not shown.
template <class Measure>
BoxGeometry LayOutBox(std::string_view message, const BoxMetrics& m, TSize limit, Measure width) {
    BoxGeometry g;
    const int textLeft = m.margin + m.iconSize + (m.iconSize > 0 ? m.iconGap : 0);
    const int wrapWidth =
        std::max(1, std::min(limit.Width * 2 / 3, limit.Width - textLeft - m.margin));
    int textWidth = 0;
    for (std::string_view line : SplitLines(message))
        for (std::string_view piece : WrapLine(line, wrapWidth, width)) {
            g.lines.push_back(piece);
            textWidth = std::max(textWidth, width(piece));
        }
    g.lineStep = m.lineHeight + m.lineGap;
    const int textHeight = static_cast<int>(g.lines.size()) * g.lineStep - m.lineGap;
    const int contentHeight = std::max(m.iconSize, textHeight);
    const int footerHeight = m.buttonHeight + 2 * m.footerPadding;
    const int buttonArea = m.buttonWidth + 2 * m.footerPadding;
    // What must fit; the minimum and the caption's width are only wishes.
    g.needed = {std::max(textLeft + textWidth + m.margin, buttonArea),
                m.margin + contentHeight + m.margin + footerHeight};
    g.size = {std::min(limit.Width, std::max({g.needed.Width, m.minimumWidth, m.captionWidth})),
              std::min(limit.Height, g.needed.Height)};

    const int contentBottom = std::max(0, g.size.Height - footerHeight);
    g.footer = {0, contentBottom, g.size.Width, g.size.Height - contentBottom};
    g.button = {g.size.Width - m.footerPadding - m.buttonWidth, contentBottom + m.footerPadding,
                m.buttonWidth, m.buttonHeight};
    // A short text sits level with the icon's middle; a long one starts level with its top.
    g.icon = {m.margin, m.margin, m.iconSize, m.iconSize};
    if (g.icon.Bottom() > contentBottom) g.icon = {}; // no room above the footer
    g.textOrigin = {textLeft, m.margin + std::max(0, m.iconSize - textHeight) / 2};
    g.text = {textLeft, 0, std::max(0, g.size.Width - textLeft), contentBottom};
    for (std::size_t i = 0; i < g.lines.size(); ++i)
        if (g.textOrigin.Y + static_cast<int>(i) * g.lineStep + m.lineHeight <= g.text.Bottom())
            g.shownLines = i + 1;
    return g;
}

} // namespace forms::drawn::layout
