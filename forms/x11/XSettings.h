// Reading the settings a desktop publishes to its X clients (the XSETTINGS protocol): the
// settings manager owns the selection _XSETTINGS_S<screen> and keeps every setting in one binary
// property, _XSETTINGS_SETTINGS, of its selection window. Another client writes those bytes, so
// each length is checked before it is followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace forms::x11 {

// The integer setting `name` in the property's bytes; nullopt when it is missing, of another
// type, or the bytes are malformed before it.
inline std::optional<std::int32_t> XSettingsInteger(std::span<const std::uint8_t> data,
                                                    std::string_view name) {
    enum : std::uint8_t { Integer = 0, String = 1, Colour = 2 };
    if (data.size() < 12 || data[0] > 1) return std::nullopt;
    const bool mostSignificantFirst = data[0] == 1;
    auto word = [&](std::size_t at) -> std::uint32_t {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t byte = data[at + std::size_t(i)];
            value |= mostSignificantFirst ? byte << (8 * (3 - i)) : byte << (8 * i);
        }
        return value;
    };
    auto half = [&](std::size_t at) -> std::size_t {
        return mostSignificantFirst ? std::size_t(data[at]) << 8 | data[at + 1]
                                    : std::size_t(data[at + 1]) << 8 | data[at];
    };
    auto padded = [](std::size_t length) { return (length + 3) & ~std::size_t(3); };

    const std::uint32_t count = word(8);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        // type, a pad byte, the name's length; the name padded to 4; the last-change serial
        if (data.size() - at < 4) return std::nullopt;
        const std::uint8_t type = data[at];
        const std::size_t nameLength = half(at + 2);
        at += 4;
        if (data.size() - at < padded(nameLength) + 4) return std::nullopt;
        const std::string_view settingName(reinterpret_cast<const char*>(data.data() + at),
                                           nameLength);
        at += padded(nameLength) + 4;
        switch (type) {
        case Integer:
            if (data.size() - at < 4) return std::nullopt;
            if (settingName == name) return static_cast<std::int32_t>(word(at));
            at += 4;
            break;
        case String: {
            if (data.size() - at < 4) return std::nullopt;
            const std::size_t length = word(at);
            at += 4;
            if (length > data.size() - at || padded(length) > data.size() - at) return std::nullopt;
            at += padded(length);
            break;
        }
        case Colour: // red, green, blue, alpha: 16 bits each
            if (data.size() - at < 8) return std::nullopt;
            at += 8;
            break;
        default:
            return std::nullopt; // no length to skip it by
        }
        if (settingName == name) return std::nullopt; // present, but not an integer
    }
    return std::nullopt;
}

} // namespace forms::x11
