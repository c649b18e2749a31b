/*
 * Turns raw bytes into lines ready to lay out, in steps a caller can chain: DecodeUtf8 gives code
 * points, SplitLines cuts them at breaks, and WrapLine fits one such line to a width. Working on
 * code points lets the last two handle a character as one element. No state is kept between calls.
 */
#include "Text.h"

namespace forms::x11 {

std::u32string DecodeUtf8(std::string_view text) {
    constexpr char32_t Replacement = 0xFFFD;
    std::u32string decoded;
    decoded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so they get
        // length 0, like a stray continuation byte.
        int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                   : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1Fu
                        : length == 3 ? lead & 0x0Fu
                                      : lead & 0x07u;
        bool valid = length > 0 && i + std::size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            code = code << 6 | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        if (valid && ((length == 3 && (code < 0x800 || (code >= 0xD800 && code < 0xE000))) ||
                      (length == 4 && (code < 0x10000 || code > 0x10FFFF))))
            valid = false;
        if (valid) {
            decoded += code;
            i += std::size_t(length);
        } else {
            decoded += Replacement;
            // Only one byte is passed, so a good character after a broken sequence survives: E2 82
            // 41 gives two U+FFFD, then "A".
            ++i;
        }
    }
    return decoded;
}

std::vector<std::u32string> SplitLines(std::u32string_view text) {
    std::vector<std::u32string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\r' || text[i] == U'\n') {
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

std::vector<std::u32string> WrapLine(std::u32string_view line, int maxWidth,
                                     const std::function<int(char32_t)>& advance) {
    std::vector<std::u32string> pieces;
    while (true) {
        int width = 0;
        std::size_t fits = 0; // characters of `line` that fit
        // The first character is taken even when wider than `maxWidth`; otherwise the loop would
        // never advance.
        while (fits < line.size() && (fits == 0 || width + advance(line[fits]) <= maxWidth))
            width += advance(line[fits++]);
        if (fits == line.size()) {
            pieces.emplace_back(line);
            return pieces;
        }
        std::size_t end = fits;
        if (line[fits] != U' ') {
            std::size_t space = line.find_last_of(U' ', fits - 1);
            // A space at index 0 is no break, as it would give an empty piece.
            if (space != std::u32string_view::npos && space > 0) end = space;
        }
        std::size_t pieceEnd = end;
        while (pieceEnd > 0 && line[pieceEnd - 1] == U' ')
            --pieceEnd;
        // A piece of nothing but spaces keeps them.
        pieces.emplace_back(line.substr(0, pieceEnd > 0 ? pieceEnd : end));
        std::size_t next = end;
        while (next < line.size() && line[next] == U' ')
            ++next;
        line.remove_prefix(next);
        if (line.empty()) return pieces;
    }
}

} // namespace forms::x11
