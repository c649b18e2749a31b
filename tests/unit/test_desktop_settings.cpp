// The desktop's settings as another client writes them (the XSETTINGS property), and what the
// look of menus and boxes takes from them. The bytes come from elsewhere: damaged ones give what
// came before the damage and never a read past their end (the sanitizer build checks that).
#include "XSettingsBytes.h"
#include "forms/unix/desktop/DesktopLook.h"
#include "forms/x11/desktop/XSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace forms::x11;
using namespace forms::desktop;
using testsupport::SettingsBytes;

TEST(XSettings, ReadsEveryTypeInEitherByteOrder) {
    // The four channels differ, so a swapped pair would show, and the first three read differently
    // with their bytes reversed.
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
        // The byte order is not passed in: the parser has to take it from the bytes themselves.
        // 196608 is 0x00030000, which would come out as 768 if read the wrong way round, and -2
        // shows that the sign survives.
        const XSettings settings = ParseXSettings(bytes);
        EXPECT_EQ(settings.serial, 7u);
        EXPECT_EQ(settings.values.size(), 6u);
        EXPECT_EQ(settings.String("Net/ThemeName"), "Adwaita-dark");
        EXPECT_EQ(settings.String("Gtk/FontName"), "Cantarell 11");
        EXPECT_EQ(settings.String("Gtk/Empty"), "");
        EXPECT_EQ(settings.Integer("Xft/DPI"), 196608);
        EXPECT_EQ(settings.Integer("Gdk/WindowScalingFactor"), -2);
        EXPECT_EQ(std::get<XSettingsColour>(settings.values.at("Gtk/Colour")), colour);
        // Asking for a setting as the wrong type gives the same empty answer as asking for a
        // missing one; nothing is converted and nothing throws.
        EXPECT_EQ(settings.Integer("Net/ThemeName"), std::nullopt) << "a string, not an integer";
        EXPECT_EQ(settings.String("Xft/DPI"), std::nullopt) << "an integer, not a string";
        EXPECT_EQ(settings.String("Gtk/Missing"), std::nullopt);
    }
}

TEST(XSettings, DamagedBytesGiveWhatCameBeforeTheDamage) {
    // Copied for each variant below, so that they all begin with the same first setting and differ
    // only in the second.
    const SettingsBytes first = SettingsBytes().Integer("Gtk/ApplicationPreferDarkTheme", 1);
    const auto good = SettingsBytes(first).String("Gtk/FontName", "DejaVu Sans 11").Bytes();
    // The counts expected below mean something only if the undamaged bytes give both settings, so
    // the test stops here otherwise.
    ASSERT_EQ(ParseXSettings(good).values.size(), 2u);
    // The second setting starts after the header (12), the first's head (4), its 32-byte name,
    // its serial (4) and its value (4).
    constexpr std::size_t second = 12 + 4 + 32 + 4 + 4;

    // Cut anywhere: nothing read past the end, and the first setting survives a cut in the
    // second, whatever its type.
    struct Second {
        const char* type;
        std::vector<std::uint8_t> bytes;
    };
    // One row for each value layout: a length followed by padded text, a single 4-byte number, and
    // four 2-byte channels.
    const Second seconds[] = {
        {"a string", good},
        {"an integer", SettingsBytes(first).Integer("Xft/DPI", 98304).Bytes()},
        {"a colour", SettingsBytes(first).Colour("Gtk/Colour", {1, 2, 3, 4}).Bytes()},
    };
    for (const Second& cutIn : seconds) {
        SCOPED_TRACE(cutIn.type);
        ASSERT_EQ(ParseXSettings(cutIn.bytes).values.size(), 2u);
        // Stops one byte short of the whole, so the second setting is never complete. A cut to 55
        // bytes leaves none and a cut to 56 leaves one. In the string variant the 14 characters
        // end at byte 94 of 96, and cuts to 94 or 95 still drop it, because its padding is
        // missing.
        for (std::size_t size = 0; size < cutIn.bytes.size(); ++size) {
            // A vector of exactly this size, so that a read past the cut leaves the allocation
            // instead of landing on the bytes that were cut off.
            const std::vector<std::uint8_t> cut(cutIn.bytes.begin(),
                                                cutIn.bytes.begin() + std::ptrdiff_t(size));
            EXPECT_EQ(ParseXSettings(cut).values.size(), size >= second ? 1u : 0u)
                << size << " bytes";
        }
    }

    // One byte of the good bytes to overwrite, and how many settings should still come out.
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t settingsLeft;
    };
    // The offsets rely on the builder's default order, least significant byte first: byte 11 is
    // the top of the count, turning 2 into 0xFF000002, and byte 8 is its bottom, turning 2 into 0.
    // The second setting's string length sits at 56 + 4 + 12 + 4 = 76, after its head, its 12-byte
    // name and its serial. With too large a count, the settings that are there are still kept.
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
        // This row is known by its offset. A single 0xFF would only make the length 255, which
        // wraps nothing; 0xFFFFFFFF rounded up to a multiple of 4 becomes 0 in 32 bits, so a check
        // on the padded length alone would let it through.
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

struct FontCase {
    const char* name;
    // Empty where the name holds no family, even if it gives a size.
    std::optional<DesktopFont> font;
};

TEST(DesktopFont, ReadsFamiliesStyleAndSizeAsDesktopsWriteThem) {
    using Slant = DesktopFont::Slant;
    // The values are families, size, whether the size is in pixels, weight and slant. In "Ubuntu
    // Semi-Bold Italic 12" the trailing words give 12, Italic and 600, leaving Ubuntu as the
    // family. A size of 0 means none was given. Condensed is dropped from the family although no
    // field keeps it, while "10pt" is not taken as a size and so stays in the family name.
    const FontCase cases[] = {
        {"Cantarell 11", DesktopFont{{"Cantarell"}, 11, false, 400, Slant::Roman}},
        {"DejaVu Sans 10.5", DesktopFont{{"DejaVu Sans"}, 10.5, false, 400, Slant::Roman}},
        {"Noto Sans CJK JP Bold 10", DesktopFont{{"Noto Sans CJK JP"}, 10, false, 700}},
        {"Ubuntu Semi-Bold Italic 12", DesktopFont{{"Ubuntu"}, 12, false, 600, Slant::Italic}},
        {"Sans, IPAPGothic Oblique 16px",
         DesktopFont{{"Sans", "IPAPGothic"}, 16, true, 400, Slant::Oblique}},
        {"  Sans  ", DesktopFont{{"Sans"}, 0, false, 400, Slant::Roman}},
        {"Sans Condensed 9", DesktopFont{{"Sans"}, 9, false, 400, Slant::Roman}},
        // As LXQt writes it into GTK's settings files: a comma after the family.
        {"Noto Sans,  10", DesktopFont{{"Noto Sans"}, 10, false, 400, Slant::Roman}},
        // A family's first word is never a style, even where it reads like one.
        {"Bold 10", DesktopFont{{"Bold"}, 10, false, 400, Slant::Roman}},
        {"Sans,Light 9", DesktopFont{{"Sans", "Light"}, 9, false, 400, Slant::Roman}},
        {"Monaco 10pt", DesktopFont{{"Monaco 10pt"}, 0, false, 400, Slant::Roman}},
        {"11", std::nullopt},
        {"", std::nullopt},
        {" , ", std::nullopt},
    };
    for (const FontCase& c : cases)
        EXPECT_EQ(ParseDesktopFont(c.name), c.font) << '"' << c.name << '"';
}

TEST(DesktopLook, DarkWhereTheThemeOrThePreferenceSaysSoAndTheFontWhereOneIsNamed) {
    struct LookCase {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool dark;
        std::optional<std::string> firstFamily;
    };
    // Either sign is enough: the preference set to 1 makes a light theme dark. It counts only as
    // an integer, so the string "1" changes nothing. Empty bytes parse to no settings and give the
    // light look without a font.
    const LookCase cases[] = {
        {"no settings", {}, false, std::nullopt},
        {"a light theme", SettingsBytes().String("Net/ThemeName", "Adwaita").Bytes(), false,
         std::nullopt},
        {"a dark theme", SettingsBytes().String("Net/ThemeName", "Breeze-Dark").Bytes(), true,
         std::nullopt},
        {"the dark preference",
         SettingsBytes()
             .String("Net/ThemeName", "Adwaita")
             .Integer("Gtk/ApplicationPreferDarkTheme", 1)
             .Bytes(),
         true, std::nullopt},
        {"the preference off", SettingsBytes().Integer("Gtk/ApplicationPreferDarkTheme", 0).Bytes(),
         false, std::nullopt},
        {"the preference as a string counts for nothing",
         SettingsBytes().String("Gtk/ApplicationPreferDarkTheme", "1").Bytes(), false,
         std::nullopt},
        {"a font", SettingsBytes().String("Gtk/FontName", "DejaVu Sans 11").Bytes(), false,
         "DejaVu Sans"},
        {"a font of no family", SettingsBytes().String("Gtk/FontName", "11").Bytes(), false,
         std::nullopt},
    };
    for (const LookCase& c : cases) {
        const DesktopLook look = LookOf(ParseXSettings(c.bytes));
        EXPECT_EQ(look.dark, c.dark) << c.what;
        // Taking front needs at least one family. That holds because a name without one, such as
        // "11", gives no font at all instead of a font with an empty list.
        EXPECT_EQ(look.font ? std::optional(look.font->families.front()) : std::nullopt,
                  c.firstFamily)
            << c.what;
    }
}

} // namespace
