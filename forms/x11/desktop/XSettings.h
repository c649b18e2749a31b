// The settings a desktop publishes to its X clients (the XSETTINGS protocol): a settings manager
// owns the selection _XSETTINGS_S<screen> and keeps every setting in one binary property,
// _XSETTINGS_SETTINGS, of its selection window. The parser here is pure: another client writes
// those bytes, so every length is checked against what is left before it is followed.
#pragma once

#include "forms/unix/desktop/DesktopLook.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace forms::x11 {

struct XSettingsColour {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t alpha = 0xFFFF;
    friend bool operator==(const XSettingsColour&, const XSettingsColour&) = default;
};

using XSettingValue = std::variant<std::int32_t, std::string, XSettingsColour>;

struct XSettings {
    std::uint32_t serial = 0;
    std::map<std::string, XSettingValue, std::less<>> values;

    // The value of `name` if it is there with that type.
    std::optional<std::int32_t> Integer(std::string_view name) const;
    std::optional<std::string_view> String(std::string_view name) const;
};

// The settings in a _XSETTINGS_SETTINGS property. Bytes that break off or go wrong part way (a
// length past the end, a type of no known size, a bad byte-order mark) give the settings read
// before the fault and nothing after it; a name given twice keeps its first value.
XSettings ParseXSettings(std::span<const std::uint8_t> bytes);

// The settings of the look: Net/ThemeName, Gtk/FontName, Gtk/ApplicationPreferDarkTheme.
desktop::LookSettings LookSettingsOf(const XSettings& settings);
// What they ask for (desktop::LookOf).
desktop::DesktopLook LookOf(const XSettings& settings);

} // namespace forms::x11
