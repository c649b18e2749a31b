// The program's texts: the exact characters (fullwidth and halfwidth forms matter), and that each
// survives a trip through code page 932, the encoding the texts were made for.
#include "MainTexts.h"
#include "forms/Utf8.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace {

// The texts are decoded by the same reader the menus and boxes draw them with.
std::u32string CodePoints(std::string_view utf8) {
    // DecodeUtf8 moves `at` past what it has read, which is why the loop header has no increment
    // of its own.
    std::u32string out;
    for (std::size_t at = 0; at < utf8.size();)
        out += forms::DecodeUtf8(utf8, at);
    return out;
}

// Converts the whole of `text` between two encodings, or gives nullopt when the pair is unknown to
// iconv, a character cannot be converted, or input is left over. Callers can therefore treat any
// value they get as a complete conversion.
std::optional<std::string> Convert(const std::string& text, const char* from, const char* to) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string in = text;
    // The output may be longer than the input: a halfwidth katakana is one byte in code page 932
    // and three in UTF-8. Four bytes for each input byte leave room for that, and iconv does not
    // grow the buffer itself.
    std::string out(text.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    // iconv counts outLeft down as it writes, so the difference is the length written; without the
    // cut the padding zeros would make every comparison fail.
    out.resize(out.size() - outLeft);
    return out;
}

TEST(Texts, ExactCodePoints) {
    struct Case {
        const char* name;
        std::string_view text;
        std::u32string expected;
    };
    // The escapes keep lookalikes apart: item 3 has one plain w after the ampersand and then six
    // U+FF57, which are hard to tell from it in an editor.
    const Case cases[] = {
        {"title", texts::Title, U"\u30CC\u30D9\u30E9\u30FC\u30DD\u30CC\u30AB"},
        {"item 1", texts::ksk1Caption, U"&ksk"},
        {"item 2", texts::kwsk1Caption, U"kw&sk"},
        {"item 3", texts::N2Caption, U"\u3061\u3087&w\uFF57\uFF57\uFF57\uFF57\uFF57\uFF57"},
        {"item 4", texts::N1Caption, U"-"},
        {"item 5", texts::o1Caption,
         U"\u7CDE\u30BD\u30D5\u30C8\uFF75\uFF9C\uFF80\uFF3C(\uFF3E&o\uFF3E)\uFF0F"},
        {"definitions caption", texts::DefinitionsCaption, U"kwsk"},
        {"apology caption", texts::ApologyCaption,
         U"\u3061\u3087\uFF57\uFF57\uFF57\uFF57\uFF57\uFF57\uFF57\uFF57\uFF57\uFF57"},
        {"form font", texts::FormFontName, U"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodePoints(c.text), c.expected) << c.name;
}

// Splits at each CR LF pair and decodes the pieces. Empty lines are kept, so "a\r\n\r\nb" gives
// "a", "" and "b", and an empty text gives one empty line.
std::vector<std::u32string> Lines(std::string_view text) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string_view::npos; start = at + 2)
        lines.push_back(CodePoints(text.substr(start, at - start)));
    // What follows the last pair is a line too, as the texts do not end with a line break.
    lines.push_back(CodePoints(text.substr(start)));
    return lines;
}

TEST(Texts, MessagesAreLinesJoinedByCrLf) {
    const std::vector<std::u32string> definitions = {
        U"ヌベラー:",
        U"ダチョウ目ヌベラー科の鳥。",
        U"頭高1.5メートル内外。",
        U"ダチョウより首が太くて短く、足も短い。",
        U"",
        U"ポヌカ\uFF1A",
        U"スズキ目ポヌカ科のうち、ポヌカ類の海魚の総称。",
        U"全長40\uFF5E50センチメートルほど。",
        U"体は紡錘形で、やや側扁する。",
    };
    EXPECT_EQ(Lines(texts::DefinitionsText), definitions);
    EXPECT_EQ(Lines(texts::ApologyText),
              (std::vector<std::u32string>{U"正直すまんかった。",
                                           U"ポヌカをむしゃむしゃしていて思いついた。",
                                           U"今は反省している。"}));
    for (std::string_view text : {texts::DefinitionsText, texts::ApologyText}) {
        EXPECT_FALSE(text.ends_with("\n"));
        std::size_t lineFeeds = 0;
        std::size_t pairs = 0;
        // A pair is counted at its carriage return and a line feed at itself, so the totals differ
        // as soon as one line feed stands alone: "a\r\nb\nc" has two line feeds and one pair.
        for (std::size_t i = 0; i < text.size(); ++i) {
            lineFeeds += text[i] == '\n';
            pairs += text.substr(i).starts_with("\r\n");
        }
        EXPECT_EQ(lineFeeds, pairs) << "every line feed follows a carriage return";
    }
}

TEST(Texts, EachSurvivesCodePage932) {
    for (std::string_view text :
         {texts::Title, texts::ksk1Caption, texts::kwsk1Caption, texts::N2Caption, texts::N1Caption,
          texts::o1Caption, texts::DefinitionsCaption, texts::DefinitionsText,
          texts::ApologyCaption, texts::ApologyText, texts::FormFontName}) {
        const std::string utf8(text);
        const auto cp932 = Convert(utf8, "UTF-8", "CP932");
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(cp932) << utf8 << " has a character outside code page 932";
        // Converting back also catches a character that the code page accepts but returns as a
        // different one.
        EXPECT_EQ(Convert(*cp932, "CP932", "UTF-8"), utf8);
    }
}

} // namespace
