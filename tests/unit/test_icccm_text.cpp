// The ICCCM text of window titles (WM_NAME): STRING where Latin-1 holds the title, else
// compound text with JIS X 0208 in GR, byte for byte as ISO 2022 writes it; nothing where the
// conversion would have to guess.
#include "forms/x11/server/IcccmText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using forms::x11::IcccmText;
using forms::x11::ToIcccmText;

namespace {

constexpr auto String = IcccmText::Encoding::String;
constexpr auto Compound = IcccmText::Encoding::CompoundText;
const std::string IntoJis = "\x1B$)B";   // JIS X 0208 into G1 (GR)
const std::string IntoLatin1 = "\x1B-A"; // Latin-1's upper half into G1 again

TEST(IcccmText, ConvertsTitlesAsWindowManagersReadThem) {
    struct Case {
        const char* name;
        std::string utf8;
        std::optional<IcccmText> expected;
    };
    const Case cases[] = {
        {"empty", "", IcccmText{String, ""}},
        {"ascii", "kwsk", IcccmText{String, "kwsk"}},
        {"latin-1 with tab and newline", "caf\xC3\xA9\t\xC3\xBF\n",
         IcccmText{String, "caf\xE9\t\xFF\n"}},
        // ヌベラーポヌカ, the EUC-JP bytes of JIS X 0208 after the designation
        {"katakana and the long vowel mark",
         "\xE3\x83\x8C\xE3\x83\x99\xE3\x83\xA9\xE3\x83\xBC\xE3\x83\x9D\xE3\x83\x8C\xE3\x82\xAB",
         IcccmText{Compound, IntoJis + "\xA5\xCC\xA5\xD9\xA5\xE9\xA1\xBC\xA5\xDD\xA5\xCC\xA5\xAB"}},
        // ちょｗｗ: hiragana and full-width Latin
        {"hiragana and full-width letters", "\xE3\x81\xA1\xE3\x82\x87\xEF\xBD\x97\xEF\xBD\x97",
         IcccmText{Compound, IntoJis + "\xA4\xC1\xA4\xE7\xA3\xF7\xA3\xF7"}},
        // ASCII stays in GL without a designation; Latin-1 after JIS designates its set again.
        {"ascii between kana, then latin-1", "a\xE3\x82\xA2 b\xC3\xA9\xE3\x82\xA2",
         IcccmText{Compound,
                   "a" + IntoJis + "\xA5\xA2 b" + IntoLatin1 + "\xE9" + IntoJis + "\xA5\xA2"}},
        {"latin-1 first needs no designation", "\xC3\xA9\xE3\x82\xA2",
         IcccmText{Compound, "\xE9" + IntoJis + "\xA5\xA2"}},
        // 、。・「」ゝゞヽヾ゛゜, the ideographic space, ０９ＡＺａｚ, the ends of both kana rows
        {"punctuation and the ends of each row",
         "\xE3\x80\x81\xE3\x80\x82\xE3\x83\xBB\xE3\x80\x8C\xE3\x80\x8D\xE3\x82\x9D\xE3\x82\x9E"
         "\xE3\x83\xBD\xE3\x83\xBE\xE3\x82\x9B\xE3\x82\x9C\xE3\x80\x80\xEF\xBC\x90\xEF\xBC\x99"
         "\xEF\xBC\xA1\xEF\xBC\xBA\xEF\xBD\x81\xEF\xBD\x9A\xE3\x81\x81\xE3\x82\x93\xE3\x82\xA1"
         "\xE3\x83\xB6",
         IcccmText{Compound, IntoJis + "\xA1\xA2\xA1\xA3\xA1\xA6\xA1\xD6\xA1\xD7\xA1\xB5\xA1\xB6"
                                       "\xA1\xB3\xA1\xB4\xA1\xAB\xA1\xAC\xA1\xA1\xA3\xB0\xA3\xB9"
                                       "\xA3\xC1\xA3\xDA\xA3\xE1\xA3\xFA\xA4\xA1\xA4\xF3\xA5\xA1"
                                       "\xA5\xF6"}},
        // Left to the locale's tables: kanji, characters no charset here holds, controls ICCCM
        // text does not allow, malformed UTF-8.
        {"a kanji", "\xE5\xAE\x9A", std::nullopt},
        {"an emoji", "\xF0\x9F\x90\x9F", std::nullopt},
        {"half-width katakana", "\xEF\xBD\xB5", std::nullopt},
        {"the character after the last katakana", "\xE3\x83\xB7", std::nullopt},
        {"a control", "a\x01", std::nullopt},
        {"a latin-1 control", "\xC2\x85", std::nullopt},
        {"malformed", "a\xE3\x83", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToIcccmText(c.utf8), c.expected) << c.name;
}

} // namespace
