#include "TextSettings.h"

#include "forms/unix/desktop/PlainText.h"
#include "forms/unix/desktop/TextRenderingNames.h"

#include <string>

namespace forms::x11 {
namespace {

using drawn::TextRendering;

// A flag of XSETTINGS: 1 or 0; -1 (and anything else) leaves it to the program.
std::optional<bool> SettingFlag(const XSettings& settings, std::string_view name) {
    const std::optional<std::int32_t> value = settings.Integer(name);
    if (value == 1 || value == 0) return *value == 1;
    return std::nullopt;
}

// A flag of the resources, as Xlib's resources write one: true, yes, on, 1 or false, no, off, 0.
std::optional<bool> ResourceFlag(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string word = desktop::Squeezed(*text);
    if (word == "on") return true;
    if (word == "off") return false;
    if (word.empty()) return std::nullopt;
    if (word[0] == 't' || word[0] == 'y' || word == "1") return true;
    if (word[0] == 'f' || word[0] == 'n' || word == "0") return false;
    return std::nullopt;
}

} // namespace

TextRendering TextRenderingOf(const XSettings& settings, const XftResources& resource) {
    using desktop::Numbers;
    // XSETTINGS write the names; the resources may write fontconfig's numbers too.
    auto named = [](auto parse, std::optional<std::string_view> text, Numbers numbers) {
        return text ? parse(*text, numbers) : std::nullopt;
    };
    TextRendering rendering;
    rendering.antialias = SettingFlag(settings, "Xft/Antialias");
    if (!rendering.antialias) rendering.antialias = ResourceFlag(resource("antialias"));
    rendering.hinting = SettingFlag(settings, "Xft/Hinting");
    if (!rendering.hinting) rendering.hinting = ResourceFlag(resource("hinting"));
    rendering.hintStyle =
        named(desktop::HintStyleNamed, settings.String("Xft/HintStyle"), Numbers::Refused);
    if (!rendering.hintStyle)
        rendering.hintStyle = named(desktop::HintStyleNamed, resource("hintstyle"), Numbers::Taken);
    rendering.subpixel =
        named(desktop::SubpixelNamed, settings.String("Xft/RGBA"), Numbers::Refused);
    if (!rendering.subpixel)
        rendering.subpixel = named(desktop::SubpixelNamed, resource("rgba"), Numbers::Taken);
    rendering.autohint = ResourceFlag(resource("autohint"));
    rendering.lcdFilter = named(desktop::LcdFilterNamed, resource("lcdfilter"), Numbers::Taken);
    return rendering;
}

} // namespace forms::x11
