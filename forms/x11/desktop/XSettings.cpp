#include "XSettings.h"

namespace forms::x11 {
namespace {

enum SettingType : std::uint8_t { Integer = 0, String = 1, Colour = 2 };

// A cursor over the property's bytes that refuses to step past their end.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, bool mostSignificantFirst)
        : bytes_(bytes), msbFirst_(mostSignificantFirst) {}

    bool Has(std::size_t count) const { return bytes_.size() - at_ >= count; }
    void Skip(std::size_t count) { at_ += count; } // only after Has(count)
    std::uint8_t Byte() { return bytes_[at_++]; }
    std::uint16_t Card16() {
        const std::uint16_t first = Byte();
        const std::uint16_t second = Byte();
        return static_cast<std::uint16_t>(msbFirst_ ? first << 8 | second : second << 8 | first);
    }
    std::uint32_t Card32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t byte = Byte();
            value |= msbFirst_ ? byte << (8 * (3 - i)) : byte << (8 * i);
        }
        return value;
    }
    // `length` bytes and the padding to the next multiple of four; nullopt where they do not fit.
    std::optional<std::string> PaddedText(std::size_t length) {
        const std::size_t padding = (4 - length % 4) % 4;
        if (!Has(length) || !Has(length + padding)) return std::nullopt;
        std::string text(reinterpret_cast<const char*>(bytes_.data() + at_), length);
        at_ += length + padding;
        return text;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool msbFirst_;
    std::size_t at_ = 0;
};

// One setting's value, or nullopt where the bytes end or the type is unknown (its size, and so
// where the next setting starts, is then unknown too).
std::optional<XSettingValue> ReadValue(Reader& reader, std::uint8_t type) {
    switch (type) {
    case Integer:
        if (!reader.Has(4)) return std::nullopt;
        return static_cast<std::int32_t>(reader.Card32());
    case String: {
        if (!reader.Has(4)) return std::nullopt;
        const std::uint32_t length = reader.Card32();
        std::optional<std::string> text = reader.PaddedText(length);
        if (!text) return std::nullopt;
        return std::move(*text);
    }
    case Colour: {
        if (!reader.Has(8)) return std::nullopt;
        XSettingsColour colour;
        colour.red = reader.Card16();
        colour.green = reader.Card16();
        colour.blue = reader.Card16();
        colour.alpha = reader.Card16();
        return colour;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::int32_t> XSettings::Integer(std::string_view name) const {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    if (const auto* value = std::get_if<std::int32_t>(&found->second)) return *value;
    return std::nullopt;
}

std::optional<std::string_view> XSettings::String(std::string_view name) const {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    if (const auto* value = std::get_if<std::string>(&found->second)) return *value;
    return std::nullopt;
}

XSettings ParseXSettings(std::span<const std::uint8_t> bytes) {
    XSettings settings;
    // The byte order is X's: LSBFirst (0) or MSBFirst (1).
    if (bytes.size() < 12 || bytes[0] > 1) return settings;
    Reader reader(bytes, bytes[0] == 1);
    reader.Skip(4);
    settings.serial = reader.Card32();
    const std::uint32_t count = reader.Card32();
    // A count beyond the bytes ends with them; every setting takes at least 12 bytes.
    for (std::uint32_t i = 0; i < count && reader.Has(12); ++i) {
        const std::uint8_t type = reader.Byte();
        reader.Skip(1);
        const std::uint16_t nameLength = reader.Card16();
        std::optional<std::string> name = reader.PaddedText(nameLength);
        if (!name || !reader.Has(4)) break;
        reader.Skip(4); // the serial of its last change
        std::optional<XSettingValue> value = ReadValue(reader, type);
        if (!value) break;
        settings.values.emplace(std::move(*name), std::move(*value));
    }
    return settings;
}

desktop::LookSettings LookSettingsOf(const XSettings& settings) {
    desktop::LookSettings look;
    if (const auto theme = settings.String("Net/ThemeName")) look.themeName = std::string(*theme);
    if (const auto font = settings.String("Gtk/FontName")) look.fontName = std::string(*font);
    if (const auto dark = settings.Integer("Gtk/ApplicationPreferDarkTheme"))
        look.preferDark = *dark != 0;
    return look;
}

desktop::DesktopLook LookOf(const XSettings& settings) {
    return desktop::LookOf(LookSettingsOf(settings));
}

} // namespace forms::x11
