// Reading one integer from the XSETTINGS manager's settings, as they are stored in its
// _XSETTINGS_SETTINGS property: a byte order, a serial, a count, then each setting's type,
// name, serial and value. Header-only and display-free, so that tests read made-up settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace forms::x11::xsettings {

// The integer setting `wanted`, if the settings hold one; malformed settings hold nothing.
inline std::optional<std::int32_t> Integer(std::span<const std::uint8_t> bytes,
                                           std::string_view wanted) {
    if (bytes.size() < 12) return std::nullopt;
    const bool bigEndian = bytes[0] != 0; // MSBFirst is 1
    auto card = [&](std::size_t at, std::size_t size) -> std::optional<std::uint32_t> {
        if (at > bytes.size() || size > bytes.size() - at) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = value << 8 | bytes[at + (bigEndian ? i : size - 1 - i)];
        return value;
    };
    auto padded = [](std::size_t length) { return (length + 3) / 4 * 4; };
    const std::uint32_t count = *card(8, 4);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto type = card(at, 1);
        const auto nameLength = card(at + 2, 2);
        if (!type || !nameLength) return std::nullopt;
        const std::size_t nameAt = at + 4;
        const std::size_t valueAt = nameAt + padded(*nameLength) + 4; // past the setting's serial
        if (valueAt > bytes.size()) return std::nullopt;
        const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + nameAt,
                                    *nameLength);
        switch (*type) {
        case 0: { // an integer
            const auto value = card(valueAt, 4);
            if (!value) return std::nullopt;
            if (name == wanted) return static_cast<std::int32_t>(*value);
            at = valueAt + 4;
            break;
        }
        case 1: { // a string
            const auto length = card(valueAt, 4);
            if (!length) return std::nullopt;
            at = valueAt + 4 + padded(*length);
            break;
        }
        case 2: // a colour: four 16-bit channels
            at = valueAt + 8;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace forms::x11::xsettings
