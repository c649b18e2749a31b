// The desktop settings property another client writes: the scale is found in well-formed bytes
// of either byte order, and malformed bytes give nothing rather than a read past their end.
#include "forms/x11/XSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using forms::x11::XSettingsInteger;

// Builds a settings property as a settings manager writes it.
class SettingsBytes {
public:
    explicit SettingsBytes(bool mostSignificantFirst = false) : msb_(mostSignificantFirst) {
        bytes_ = {std::uint8_t(msb_ ? 1 : 0), 0, 0, 0};
        Word(7); // serial
        Word(0); // the count, set as settings are added
    }
    SettingsBytes& Integer(const std::string& name, std::int32_t value) {
        Head(0, name);
        Word(std::uint32_t(value));
        return Counted();
    }
    SettingsBytes& String(const std::string& name, const std::string& value) {
        Head(1, name);
        Word(std::uint32_t(value.size()));
        Padded(value);
        return Counted();
    }
    SettingsBytes& Colour(const std::string& name) {
        Head(2, name);
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(0xAB);
        return Counted();
    }
    std::vector<std::uint8_t> Bytes() const { return bytes_; }

private:
    void Word(std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(std::uint8_t(value >> (msb_ ? 8 * (3 - i) : 8 * i)));
    }
    void Padded(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        while (bytes_.size() % 4)
            bytes_.push_back(0);
    }
    void Head(std::uint8_t type, const std::string& name) {
        bytes_.push_back(type);
        bytes_.push_back(0);
        const auto length = std::uint16_t(name.size());
        bytes_.push_back(std::uint8_t(msb_ ? length >> 8 : length & 0xFF));
        bytes_.push_back(std::uint8_t(msb_ ? length & 0xFF : length >> 8));
        Padded(name);
        Word(42); // last-change serial
    }
    SettingsBytes& Counted() {
        ++count_;
        for (int i = 0; i < 4; ++i)
            bytes_[8 + std::size_t(i)] = std::uint8_t(count_ >> (msb_ ? 8 * (3 - i) : 8 * i));
        return *this;
    }

    bool msb_;
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

constexpr const char* Scale = "Gdk/WindowScalingFactor";

TEST(XSettings, FindsTheIntegerAmongOtherSettingsInEitherByteOrder) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "most significant byte first" : "least significant byte first");
        auto bytes = SettingsBytes(msb)
                         .String("Net/ThemeName", "Adwaita-dark")
                         .Colour("Gtk/Colour")
                         .Integer("Xft/DPI", 196608)
                         .Integer(Scale, 2)
                         .Bytes();
        EXPECT_EQ(XSettingsInteger(bytes, Scale), 2);
        EXPECT_EQ(XSettingsInteger(bytes, "Xft/DPI"), 196608);
        EXPECT_EQ(XSettingsInteger(bytes, "Gdk/Missing"), std::nullopt);
        EXPECT_EQ(XSettingsInteger(bytes, "Net/ThemeName"), std::nullopt) << "not an integer";
    }
}

TEST(XSettings, MalformedBytesGiveNothing) {
    const auto good = SettingsBytes().String("Net/ThemeName", "Adwaita").Integer(Scale, 2).Bytes();
    ASSERT_EQ(XSettingsInteger(good, Scale), 2);
    // Every cut short of the whole: the lengths inside point past the end.
    for (std::size_t size = 0; size < good.size(); ++size) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(XSettingsInteger(cut, Scale), std::nullopt) << size << " bytes";
    }
    auto badOrder = good;
    badOrder[0] = 2;
    EXPECT_EQ(XSettingsInteger(badOrder, Scale), std::nullopt);
    auto unknownType = good;
    unknownType[12] = 9; // the first setting's type
    EXPECT_EQ(XSettingsInteger(unknownType, Scale), std::nullopt);
    auto hugeString = good;
    hugeString[12 + 4 + 16 + 4 + 3] = 0xFF; // the first setting's string length, top byte
    EXPECT_EQ(XSettingsInteger(hugeString, Scale), std::nullopt);
    auto manySettings = good;
    manySettings[11] = 0xFF; // a count far beyond the bytes
    EXPECT_EQ(XSettingsInteger(manySettings, Scale), 2) << "found before the bytes run out";
}

} // namespace
