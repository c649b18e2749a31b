// The ICCCM text of a window's WM_NAME and WM_ICON_NAME, which window managers older than EWMH
// read: STRING (Latin-1) where the text fits, else COMPOUND_TEXT. Converted here for the
// characters a title of this library's programs is made of, so that Xlib need not load its
// locale tables at start-up for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace forms::x11 {

struct IcccmText {
    enum class Encoding { String, CompoundText };
    Encoding encoding = Encoding::String;
    std::string bytes;
    friend bool operator==(const IcccmText&, const IcccmText&) = default;
};

// UTF-8 `text` as STRING where every character is Latin-1 (with tab and newline, the only
// controls ICCCM allows), else as COMPOUND_TEXT: ASCII in GL throughout, and in GR Latin-1's
// upper half or JIS X 0208 (hiragana, katakana, full-width letters and digits, the Japanese
// punctuation), each designated where it begins. nullopt where a character is outside these
// (a kanji, a control, malformed UTF-8): a complete conversion needs the locale's tables.
std::optional<IcccmText> ToIcccmText(std::string_view text);

} // namespace forms::x11
