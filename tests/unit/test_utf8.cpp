// The UTF-8 reader that every shown text passes through.
#include "forms/Utf8.h"

#include <gtest/gtest.h>

#include <string>

using namespace forms;

namespace {

// Decodes a whole text one call at a time, checking after each call that the position has grown,
// since the loop ends only when `at` reaches the end.
std::u32string DecodeAll(std::string_view text) {
    std::u32string decoded;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t before = at;
        decoded += DecodeUtf8(text, at);
        EXPECT_GT(at, before) << "the reader must always move on";
    }
    return decoded;
}

TEST(Utf8, DecodesWellFormedTextAndReplacesEachMalformedByte) {
    struct Case {
        const char* name;
        std::string text;
        std::u32string expected;
    };
    // Replacement goes by byte and not by sequence: E3 83 cut short gives two U+FFFD, and the
    // three bytes of an encoded surrogate give three. The character after a broken sequence, such
    // as the k, must still be decoded.
    const Case cases[] = {
        {"ascii", "kw", U"kw"},
        {"two, three and four bytes", "\xC3\xA9\xE3\x83\x8C\xF0\x9F\x90\xA6",
         U"\u00E9\u30CC\U0001F426"},
        {"half-width katakana", "\xEF\xBD\xB5", U"\uFF75"},
        {"truncated at the end", "a\xE3\x83", U"a\uFFFD\uFFFD"},
        {"cut short by the next character", "\xE3\x83k", U"\uFFFD\uFFFDk"},
        {"a stray continuation byte", "\x80x", U"\uFFFDx"},
        {"overlong slash", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"a surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"no UTF-8 lead byte", "\xFF\xFE", U"\uFFFD\uFFFD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeAll(c.text), c.expected);
    }
}

TEST(Utf8, ValidTextStaysAsItIsAndMalformedBytesBecomeReplacements) {
    EXPECT_EQ(ValidUtf8("ちょｗｗｗ"), "ちょｗｗｗ");
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xAF escape.
    EXPECT_EQ(ValidUtf8("a\xC0\xAF"
                        "b"),
              "a\uFFFD\uFFFD"
              "b");
    EXPECT_EQ(ValidUtf8("\xE3\x83"), "\uFFFD\uFFFD");
}

} // namespace
