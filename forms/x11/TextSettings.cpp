#include "TextSettings.h"

#include <cctype>
#include <charconv>
#include <string>

namespace forms::x11 {
namespace {

using drawn::TextRendering;

std::string Lowered(std::string_view text) {
    std::string lowered;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::optional<int> Number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A flag of XSETTINGS: 1 or 0; -1 (and anything else) leaves it to the program.
std::optional<bool> SettingFlag(const XSettings& settings, std::string_view name) {
    const std::optional<std::int32_t> value = settings.Integer(name);
    if (value == 1 || value == 0) return *value == 1;
    return std::nullopt;
}

// A flag of the resources, as Xlib's resources write one: true, yes, on, 1 or false, no, off, 0.
std::optional<bool> ResourceFlag(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string word = Lowered(*text);
    if (word == "on") return true;
    if (word == "off") return false;
    if (word.empty()) return std::nullopt;
    if (word[0] == 't' || word[0] == 'y' || word == "1") return true;
    if (word[0] == 'f' || word[0] == 'n' || word == "0") return false;
    return std::nullopt;
}

// A value by its name ("hintslight"), or in the resources also by fontconfig's number for it.
template <class Value, std::size_t N>
std::optional<Value> Named(std::optional<std::string_view> text,
                           const std::pair<const char*, Value> (&names)[N],
                           const std::pair<int, Value> (&numbers)[N], bool numbered) {
    if (!text) return std::nullopt;
    const std::string word = Lowered(*text);
    for (const auto& [name, value] : names)
        if (word == name) return value;
    if (const std::optional<int> number = Number(word); number && numbered)
        for (const auto& [n, value] : numbers)
            if (*number == n) return value;
    return std::nullopt;
}

using HintStyle = TextRendering::HintStyle;
using Subpixel = TextRendering::Subpixel;
using LcdFilter = TextRendering::LcdFilter;

constexpr std::pair<const char*, HintStyle> HintStyleNames[] = {{"hintnone", HintStyle::Unhinted},
                                                                {"hintslight", HintStyle::Slight},
                                                                {"hintmedium", HintStyle::Medium},
                                                                {"hintfull", HintStyle::Full}};
constexpr std::pair<int, HintStyle> HintStyleNumbers[] = {
    {0, HintStyle::Unhinted}, {1, HintStyle::Slight}, {2, HintStyle::Medium}, {3, HintStyle::Full}};
// "unknown" (fontconfig's 0) is no order: it leaves the choice to the program.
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

TextRendering TextRenderingOf(const XSettings& settings, const XftResources& resource) {
    TextRendering rendering;
    rendering.antialias = SettingFlag(settings, "Xft/Antialias");
    if (!rendering.antialias) rendering.antialias = ResourceFlag(resource("antialias"));
    rendering.hinting = SettingFlag(settings, "Xft/Hinting");
    if (!rendering.hinting) rendering.hinting = ResourceFlag(resource("hinting"));
    rendering.hintStyle =
        Named(settings.String("Xft/HintStyle"), HintStyleNames, HintStyleNumbers, false);
    if (!rendering.hintStyle)
        rendering.hintStyle = Named(resource("hintstyle"), HintStyleNames, HintStyleNumbers, true);
    rendering.subpixel = Named(settings.String("Xft/RGBA"), SubpixelNames, SubpixelNumbers, false);
    if (!rendering.subpixel)
        rendering.subpixel = Named(resource("rgba"), SubpixelNames, SubpixelNumbers, true);
    rendering.autohint = ResourceFlag(resource("autohint"));
    rendering.lcdFilter = Named(resource("lcdfilter"), LcdFilterNames, LcdFilterNumbers, true);
    return rendering;
}

} // namespace forms::x11
