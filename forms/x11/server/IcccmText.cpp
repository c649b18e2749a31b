#include "IcccmText.h"

#include "forms/Utf8.h"

#include <cstdint>

namespace forms::x11 {
namespace {

bool IsLatin1Text(char32_t c) {
    return c == '\t' || c == '\n' || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
}

// The JIS X 0208 code (row << 8 | cell, each 0x21-0x7E) of `c`, or 0. Rows 3-5 follow Unicode's
// order; of row 1, the punctuation Japanese titles use.
std::uint16_t JisX0208Of(char32_t c) {
    if (c >= 0x3041 && c <= 0x3093) return std::uint16_t(0x2421 + (c - 0x3041)); // hiragana
    if (c >= 0x30A1 && c <= 0x30F6) return std::uint16_t(0x2521 + (c - 0x30A1)); // katakana
    if (c >= 0xFF10 && c <= 0xFF19) return std::uint16_t(0x2330 + (c - 0xFF10)); // ０-９
    if (c >= 0xFF21 && c <= 0xFF3A) return std::uint16_t(0x2341 + (c - 0xFF21)); // Ａ-Ｚ
    if (c >= 0xFF41 && c <= 0xFF5A) return std::uint16_t(0x2361 + (c - 0xFF41)); // ａ-ｚ
    switch (c) {
    case 0x3000: // ideographic space
        return 0x2121;
    case 0x3001: // 、
        return 0x2122;
    case 0x3002: // 。
        return 0x2123;
    case 0x30FB: // ・
        return 0x2126;
    case 0x309B: // ゛
        return 0x212B;
    case 0x309C: // ゜
        return 0x212C;
    case 0x30FD: // ヽ
        return 0x2133;
    case 0x30FE: // ヾ
        return 0x2134;
    case 0x309D: // ゝ
        return 0x2135;
    case 0x309E: // ゞ
        return 0x2136;
    case 0x30FC: // ー
        return 0x213C;
    case 0x300C: // 「
        return 0x2156;
    case 0x300D: // 」
        return 0x2157;
    default:
        return 0;
    }
}

// Designations of the 94² and 96 sets into G1, which GR shows (ISO 2022, as compound text
// writes them).
constexpr std::string_view JisX0208IntoG1 = "\x1B$)B";
constexpr std::string_view Latin1UpperIntoG1 = "\x1B-A";

} // namespace

std::optional<IcccmText> ToIcccmText(std::string_view text) {
    std::u32string characters;
    for (std::size_t at = 0; at < text.size();)
        characters += DecodeUtf8(text, at);

    bool latin1 = true;
    for (char32_t c : characters)
        latin1 = latin1 && IsLatin1Text(c);
    if (latin1) {
        IcccmText string{IcccmText::Encoding::String, {}};
        for (char32_t c : characters)
            string.bytes += static_cast<char>(c);
        return string;
    }

    IcccmText compound{IcccmText::Encoding::CompoundText, {}};
    bool grIsJis = false; // compound text begins with Latin-1's upper half in GR
    for (char32_t c : characters) {
        if (c < 0x80 && IsLatin1Text(c)) {
            compound.bytes += static_cast<char>(c); // GL is ASCII throughout
        } else if (IsLatin1Text(c)) {
            if (grIsJis) compound.bytes += Latin1UpperIntoG1, grIsJis = false;
            compound.bytes += static_cast<char>(c);
        } else if (const std::uint16_t jis = JisX0208Of(c)) {
            if (!grIsJis) compound.bytes += JisX0208IntoG1, grIsJis = true;
            compound.bytes += static_cast<char>(0x80 | jis >> 8);
            compound.bytes += static_cast<char>(0x80 | (jis & 0xFF));
        } else {
            return std::nullopt;
        }
    }
    return compound;
}

} // namespace forms::x11
