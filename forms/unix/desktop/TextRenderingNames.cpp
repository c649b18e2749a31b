/*
 * Turns the words and numbers desktops write for text rendering into TextRendering choices, and
 * merges two sets of choices. The three public lookups share one template, which searches a table
 * of names and, where the caller takes numbers, a second table of values. GnomeTextRendering
 * reuses those lookups for GNOME's own words. A word that matches nothing leaves its choice unset
 * instead of failing, and FilledFrom can then take that choice from a fallback.
 */
#include "TextRenderingNames.h"

#include "PlainText.h"

#include <charconv>
#include <string>
#include <utility>

namespace forms::desktop {
namespace {

using drawn::TextRendering;
using HintStyle = TextRendering::HintStyle;
using Subpixel = TextRendering::Subpixel;
using LcdFilter = TextRendering::LcdFilter;

// Both tables must have the same length, since one N is deduced from the two of them. Their rows
// need not be in the same order: each table is searched by its own key.
template <class Value, std::size_t N>
std::optional<Value> Named(std::string_view text, const std::pair<const char*, Value> (&names)[N],
                           const std::pair<int, Value> (&numbers)[N], Numbers numbered) {
    // The comparison below is exact, so a word matches only if Squeezed brings it to the very
    // spelling in the table.
    const std::string word = Squeezed(text);
    for (const auto& [name, value] : names)
        if (word == name) return value;
    if (numbered == Numbers::Refused) return std::nullopt;
    int number = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    // from_chars is content with a leading number, so the end is checked too: "3px" stops at the p
    // and is refused. A number too large for int comes back as an error.
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    // A well-formed number without a row, such as 7, still ends as nullopt.
    for (const auto& [n, value] : numbers)
        if (number == n) return value;
    return std::nullopt;
}

constexpr std::pair<const char*, HintStyle> HintStyleNames[] = {{"hintnone", HintStyle::Unhinted},
                                                                {"hintslight", HintStyle::Slight},
                                                                {"hintmedium", HintStyle::Medium},
                                                                {"hintfull", HintStyle::Full}};
constexpr std::pair<int, HintStyle> HintStyleNumbers[] = {
    {0, HintStyle::Unhinted}, {1, HintStyle::Slight}, {2, HintStyle::Medium}, {3, HintStyle::Full}};
constexpr std::pair<const char*, Subpixel> SubpixelNames[] = {{"none", Subpixel::Grey},
                                                              {"rgb", Subpixel::Rgb},
                                                              {"bgr", Subpixel::Bgr},
                                                              {"vrgb", Subpixel::Vrgb},
                                                              {"vbgr", Subpixel::Vbgr}};
constexpr std::pair<int, Subpixel> SubpixelNumbers[] = {{5, Subpixel::Grey},
                                                        {1, Subpixel::Rgb},
                                                        {2, Subpixel::Bgr},
                                                        {3, Subpixel::Vrgb},
                                                        {4, Subpixel::Vbgr}};
constexpr std::pair<const char*, LcdFilter> LcdFilterNames[] = {{"lcdnone", LcdFilter::Unfiltered},
                                                                {"lcddefault", LcdFilter::Default},
                                                                {"lcdlight", LcdFilter::Light},
                                                                {"lcdlegacy", LcdFilter::Legacy}};
constexpr std::pair<int, LcdFilter> LcdFilterNumbers[] = {{0, LcdFilter::Unfiltered},
                                                          {1, LcdFilter::Default},
                                                          {2, LcdFilter::Light},
                                                          {3, LcdFilter::Legacy}};

} // namespace

std::optional<HintStyle> HintStyleNamed(std::string_view word, Numbers numbers) {
    return Named(word, HintStyleNames, HintStyleNumbers, numbers);
}

std::optional<Subpixel> SubpixelNamed(std::string_view word, Numbers numbers) {
    return Named(word, SubpixelNames, SubpixelNumbers, numbers);
}

std::optional<LcdFilter> LcdFilterNamed(std::string_view word, Numbers numbers) {
    return Named(word, LcdFilterNames, LcdFilterNumbers, numbers);
}

TextRendering GnomeTextRendering(std::optional<std::string_view> antialiasing,
                                 std::optional<std::string_view> hinting,
                                 std::optional<std::string_view> rgbaOrder) {
    TextRendering rendering;
    // An absent setting goes the way of an unknown word: no branch below matches, so antialias and
    // subpixel both stay unset.
    const std::string mode = antialiasing ? Squeezed(*antialiasing) : std::string();
    if (mode == "none") {
        rendering.antialias = false;
    } else if (mode == "grayscale") {
        rendering.antialias = true;
        rendering.subpixel = Subpixel::Grey;
    } else if (mode == "rgba") {
        // Antialiasing is settled even where the order is missing or unknown; subpixel then stays
        // unset, for a fallback to fill.
        rendering.antialias = true;
        // "none" is no panel's order here: only the four orders are.
        if (const auto order = rgbaOrder ? SubpixelNamed(*rgbaOrder) : std::nullopt;
            order && *order != Subpixel::Grey)
            rendering.subpixel = order;
    }
    if (hinting) {
        const std::string style = Squeezed(*hinting);
        // Must come before the lookup: "hintnone" is in the table too, and would be found there
        // and set hinting to true.
        if (style == "none") {
            rendering.hinting = false;
            rendering.hintStyle = HintStyle::Unhinted;
        } else if (const auto named = HintStyleNamed("hint" + style)) {
            rendering.hinting = true;
            rendering.hintStyle = named;
        }
    }
    return rendering;
}

TextRendering FilledFrom(TextRendering first, const TextRendering& fallback) {
    // Tests whether a choice is set, not what it says: an antialias of false in `first` is kept
    // against a fallback's true.
    auto fill = [](auto& choice, const auto& other) {
        if (!choice) choice = other;
    };
    // One line for each choice: a choice added to TextRendering needs its own here, or the
    // fallback's value for it is lost.
    fill(first.antialias, fallback.antialias);
    fill(first.hinting, fallback.hinting);
    fill(first.hintStyle, fallback.hintStyle);
    fill(first.autohint, fallback.autohint);
    fill(first.subpixel, fallback.subpixel);
    fill(first.lcdFilter, fallback.lcdFilter);
    fill(first.panelSubpixel, fallback.panelSubpixel);
    return first;
}

} // namespace forms::desktop
