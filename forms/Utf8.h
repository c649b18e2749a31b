// Reading UTF-8 that may be malformed: every text the library shows passes here, so no byte
// sequence can stop a reader or hide what follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace forms {

// The character of UTF-8 `text` that starts at byte `at` (< size), which moves past it. A
// malformed sequence (a stray byte, a truncated, overlong or surrogate form) reads as one U+FFFD
// per byte consumed, so no text can stop the reader or hide what follows.
inline char32_t DecodeUtf8(std::string_view text, std::size_t& at) {
    constexpr char32_t Replacement = 0xFFFD;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 1;
    char32_t value = lead;
    char32_t smallest = 0; // below this the form is overlong
    if (lead >= 0x80) {
        if ((lead & 0xE0) == 0xC0)
            length = 2, value = lead & 0x1Fu, smallest = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            length = 3, value = lead & 0x0Fu, smallest = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            length = 4, value = lead & 0x07u, smallest = 0x10000;
        else
            length = 0; // a continuation byte without a lead, or no UTF-8 at all
    }
    bool wellFormed = length > 0 && at + length <= text.size();
    for (std::size_t i = 1; wellFormed && i < length; ++i) {
        wellFormed = (byte(at + i) & 0xC0) == 0x80;
        value = value << 6 | (byte(at + i) & 0x3Fu);
    }
    if (!wellFormed || value < smallest || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
        ++at;
        return Replacement;
    }
    at += length;
    return value;
}

// `text` with each malformed sequence replaced by U+FFFD, for what must be UTF-8 (a title).
inline std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        DecodeUtf8(text, at);
        // Only a malformed byte reads as one byte at or above 0x80.
        if (at - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80)
            valid += "\xEF\xBF\xBD";
        else
            valid.append(text.substr(start, at - start));
    }
    return valid;
}

} // namespace forms
