// The desktop's settings as another client writes them (the XSETTINGS property). The bytes come
// from elsewhere: damaged ones give what came before the damage and never a read past their end
// (the sanitizer build checks that).
#include "XSettingsBytes.h"
#include "forms/x11/XSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace forms::x11;
using testsupport::SettingsBytes;

TEST(XSettings, ReadsEveryTypeInEitherByteOrder) {
    const XSettingsColour colour{0x1234, 0x5678, 0x9ABC, 0xFFFF};
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "most significant byte first" : "least significant byte first");
        const auto bytes =
            SettingsBytes(msb)
                .String("Net/ThemeName", "Adwaita-dark") // 12: no padding
                .String("Gtk/FontName", "Cantarell 11")
                .Colour("Gtk/Colour", {colour.red, colour.green, colour.blue, colour.alpha})
                .Integer("Xft/DPI", 196608)
                .Integer("Gdk/WindowScalingFactor", -2)
                .String("Gtk/Empty", "")
                .Bytes();
        const XSettings settings = ParseXSettings(bytes);
        EXPECT_EQ(settings.serial, 7u);
        EXPECT_EQ(settings.values.size(), 6u);
        EXPECT_EQ(settings.String("Net/ThemeName"), "Adwaita-dark");
        EXPECT_EQ(settings.String("Gtk/FontName"), "Cantarell 11");
        EXPECT_EQ(settings.String("Gtk/Empty"), "");
        EXPECT_EQ(settings.Integer("Xft/DPI"), 196608);
        EXPECT_EQ(settings.Integer("Gdk/WindowScalingFactor"), -2);
        EXPECT_EQ(std::get<XSettingsColour>(settings.values.at("Gtk/Colour")), colour);
        EXPECT_EQ(settings.Integer("Net/ThemeName"), std::nullopt) << "a string, not an integer";
        EXPECT_EQ(settings.String("Xft/DPI"), std::nullopt) << "an integer, not a string";
        EXPECT_EQ(settings.String("Gtk/Missing"), std::nullopt);
    }
}

TEST(XSettings, DamagedBytesGiveWhatCameBeforeTheDamage) {
    const auto good = SettingsBytes()
                          .Integer("Gtk/ApplicationPreferDarkTheme", 1)
                          .String("Gtk/FontName", "DejaVu Sans 11")
                          .Bytes();
    ASSERT_EQ(ParseXSettings(good).values.size(), 2u);
    // The second setting starts after the header (12), the first's head (4), its 32-byte name,
    // its serial (4) and its value (4).
    constexpr std::size_t second = 12 + 4 + 32 + 4 + 4;

    // Cut anywhere: nothing read past the end, and the first setting survives a cut in the second.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        const XSettings settings = ParseXSettings(cut);
        EXPECT_EQ(settings.String("Gtk/FontName"), std::nullopt) << size << " bytes";
        EXPECT_EQ(settings.values.size(), size >= second ? 1u : 0u) << size << " bytes";
    }

    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t settingsLeft;
    };
    const Damage damages[] = {
        {"a byte order that is neither LSBFirst nor MSBFirst", 0, 2, 0},
        {"an unknown type first", 12, 3, 0},
        {"an unknown type second", second, 0xFF, 1},
        {"a name longer than the bytes", 12 + 3, 0xFF, 0},
        {"a string longer than the bytes", second + 4 + 12 + 4 + 3, 0x80, 1},
        {"a string length that wraps the end when padded", second + 4 + 12 + 4, 0xFF, 1},
        {"a count beyond the settings there are", 11, 0xFF, 2},
        {"a count of none", 8, 0, 0},
    };
    for (const Damage& damage : damages) {
        auto bytes = good;
        if (damage.at == second + 4 + 12 + 4) // all four bytes of the length: 0xFFFFFFFF
            for (std::size_t i = 0; i < 4; ++i)
                bytes[damage.at + i] = 0xFF;
        else
            bytes[damage.at] = damage.value;
        EXPECT_EQ(ParseXSettings(bytes).values.size(), damage.settingsLeft) << damage.what;
    }
}

TEST(XSettings, ANameGivenTwiceKeepsItsFirstValue) {
    const auto bytes =
        SettingsBytes().String("Net/ThemeName", "Adwaita").String("Net/ThemeName", "Dark").Bytes();
    EXPECT_EQ(ParseXSettings(bytes).String("Net/ThemeName"), "Adwaita");
}

} // namespace
