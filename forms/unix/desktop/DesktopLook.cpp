/*
 * Turns the strings of LookSettings into the DesktopLook that menus and boxes draw with. LookOf is
 * where the parts meet: it passes the font name to ParseDesktopFont and the theme's name to
 * IsDarkTheme, and copies the text rendering as it is. A font name is taken apart from its end,
 * since size and style words follow the families. A theme is judged by the colours of its
 * installed files first and by its name second, and the last verdict is kept in function statics,
 * so asking again about the same theme reads no files.
 */
#include "DesktopLook.h"

#include "GtkFiles.h"
#include "PlainText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace forms::desktop {
namespace {

// A size word: digits with an optional fraction, and "px" for pixels.
bool ReadSize(std::string_view word, DesktopFont& font) {
    bool pixels = false;
    // More than two characters are required, so a bare "px" keeps its letters and fails the digit
    // test below. "12px" becomes "12" with pixels set.
    if (word.size() > 2 && Lower(word.substr(word.size() - 2)) == "px") {
        pixels = true;
        word.remove_suffix(2);
    }
    // Letting through digits and dots alone keeps from_chars from accepting "inf", "nan", a minus
    // sign or an exponent, all of which it would read as a number.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
        }))
        return false;
    double size = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), size);
    // The end check refuses "1.2.3", where from_chars stops after "1.2". Zero is refused because a
    // size of 0 in DesktopFont means that none was given.
    if (error != std::errc() || end != word.data() + word.size() || size <= 0 || size > 1000)
        return false;
    // The font is written to after the last check, so a refused word leaves it as it was.
    font.size = size;
    font.sizeInPixels = pixels;
    return true;
}

// A style word of a font name; false for a word of the family.
bool ReadStyle(std::string_view word, DesktopFont& font) {
    struct Weight {
        std::string_view name;
        int value;
    };
    static constexpr std::array weights{
        Weight{"thin", 100},        Weight{"ultra-light", 200},  Weight{"extra-light", 200},
        Weight{"light", 300},       Weight{"semi-light", 350},   Weight{"demi-light", 350},
        Weight{"book", 380},        Weight{"regular", 400},      Weight{"medium", 500},
        Weight{"semi-bold", 600},   Weight{"demi-bold", 600},    Weight{"bold", 700},
        Weight{"ultra-bold", 800},  Weight{"extra-bold", 800},   Weight{"heavy", 900},
        Weight{"black", 900},       Weight{"ultra-heavy", 1000}, Weight{"ultra-black", 1000},
        Weight{"extra-black", 1000}};
    // Words that change nothing drawn here (variants, stretches, gravities), known so that they
    // are not taken for the family.
    static constexpr std::string_view ignored[] = {"normal",
                                                   "small-caps",
                                                   "all-small-caps",
                                                   "petite-caps",
                                                   "all-petite-caps",
                                                   "unicase",
                                                   "title-caps",
                                                   "ultra-condensed",
                                                   "extra-condensed",
                                                   "condensed",
                                                   "semi-condensed",
                                                   "semi-expanded",
                                                   "expanded",
                                                   "extra-expanded",
                                                   "ultra-expanded",
                                                   "not-rotated",
                                                   "south",
                                                   "upside-down",
                                                   "north",
                                                   "rotated-left",
                                                   "east",
                                                   "rotated-right",
                                                   "west"};
    // Whole words are compared, whatever their case: "Semi-Bold" gives 600, while "Semibold" is no
    // style word and is left to the family.
    const std::string lower = Lower(word);
    for (const Weight& weight : weights)
        if (lower == weight.name) {
            font.weight = weight.value;
            return true;
        }
    if (lower == "italic") {
        font.slant = DesktopFont::Slant::Italic;
        return true;
    }
    if (lower == "oblique") {
        font.slant = DesktopFont::Slant::Oblique;
        return true;
    }
    if (lower == "roman") {
        font.slant = DesktopFont::Slant::Roman;
        return true;
    }
    // An ignored word returns true without touching the font, so the caller drops it and goes on
    // to the word before it.
    return std::find(std::begin(ignored), std::end(ignored), lower) != std::end(ignored);
}

} // namespace

// "Noto Sans CJK JP Bold 10" gives up "10" as the size and "Bold" as weight 700, then stops at
// "JP", leaving "Noto Sans CJK JP" as the family. Words are read from right to left and a later
// reading overwrites an earlier one, so of two weights the leftmost holds.
std::optional<DesktopFont> ParseDesktopFont(std::string_view name) {
    DesktopFont font;
    name = Trimmed(name);
    // From the end: the size, then style words, until a word that belongs to the last family.
    auto lastWord = [&]() -> std::string_view {
        const std::size_t space = name.find_last_of(" \t");
        return space == std::string_view::npos ? name : name.substr(space + 1);
    };
    // The word is a view of the end of the name, so its length is all that is needed to cut it
    // off.
    auto dropLastWord = [&](std::string_view word) {
        name = Trimmed(name.substr(0, name.size() - word.size()));
    };
    // The size is tried once and at the very end. A name that is nothing but a size, such as "11",
    // is left empty here and ends as nullopt below.
    if (std::string_view word = lastWord(); ReadSize(word, font)) dropLastWord(word);
    while (!name.empty()) {
        const std::string_view word = lastWord();
        // A family's first word stays, however it reads: "Bold, Sans" names two families.
        const std::string_view before = Trimmed(name.substr(0, name.size() - word.size()));
        // ReadStyle comes last because it writes to the font: a word that must stay in the family
        // has to be caught by the tests before it.
        if (before.empty() || before.back() == ',' || word.find(',') != std::string_view::npos ||
            !ReadStyle(word, font))
            break;
        dropLastWord(word);
    }
    // The last family has no comma after it, so the end of the name stands in for one, and start
    // then passes the size and ends the loop. Blank parts, as in "Sans,,Serif", are skipped.
    for (std::size_t start = 0; start <= name.size();) {
        std::size_t comma = name.find(',', start);
        if (comma == std::string_view::npos) comma = name.size();
        const std::string_view family = Trimmed(name.substr(start, comma - start));
        if (!family.empty()) font.families.emplace_back(family);
        start = comma + 1;
    }
    if (font.families.empty()) return std::nullopt;
    return font;
}

bool IsDarkThemeName(std::string_view themeName) {
    return Lower(themeName).find("dark") != std::string::npos;
}

bool IsDarkTheme(std::string_view themeName) {
    // Judged once per theme: its files are read at the first menu that follows it, and again
    // only when the desktop names another theme.
    static std::string judgedName;
    static std::optional<bool> judgedDark;
    // Testing judgedDark as well covers the first call: an empty theme name would equal the still
    // empty judgedName and the verdict would be read before there is one.
    if (!judgedDark || judgedName != themeName) {
        judgedName = themeName;
        judgedDark = InstalledThemeIsDark(themeName).value_or(IsDarkThemeName(themeName));
    }
    return *judgedDark;
}

DesktopLook LookOf(const LookSettings& settings) {
    DesktopLook look;
    // Either source is enough: a preference set to false does not make a dark theme light. Where
    // the preference is true, the theme is not judged and its files are not read.
    look.dark = settings.preferDark.value_or(false) ||
                (settings.themeName && IsDarkTheme(*settings.themeName));
    if (settings.fontName) look.font = ParseDesktopFont(*settings.fontName);
    look.text = settings.text;
    return look;
}

} // namespace forms::desktop
