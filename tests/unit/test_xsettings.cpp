// Reading the scale from an XSETTINGS manager's settings, in either byte order, and refusing
// settings that are cut short.
#include "forms/x11/XSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using forms::x11::xsettings::Integer;

namespace {

// Settings as a manager stores them, in `bigEndian` order: a string, a colour, then integers.
class Settings {
public:
    explicit Settings(bool bigEndian) : bigEndian_(bigEndian) {
        bytes_ = {std::uint8_t(bigEndian ? 1 : 0), 0, 0, 0};
        Card(7, 4); // serial
        Card(0, 4); // count, set as settings come
    }
    Settings& String(const std::string& name, const std::string& value) {
        Head(1, name);
        Card(std::uint32_t(value.size()), 4);
        Padded(value);
        return Counted();
    }
    Settings& Colour(const std::string& name) {
        Head(2, name);
        for (int i = 0; i < 4; ++i)
            Card(0xFFFF, 2);
        return Counted();
    }
    Settings& Int(const std::string& name, std::int32_t value) {
        Head(0, name);
        Card(std::uint32_t(value), 4);
        return Counted();
    }
    std::vector<std::uint8_t> Bytes() const { return bytes_; }

private:
    void Card(std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (bigEndian_ ? size - 1 - i : i);
            bytes_.push_back(std::uint8_t(value >> shift));
        }
    }
    void Padded(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        while (bytes_.size() % 4)
            bytes_.push_back(0);
    }
    void Head(std::uint8_t type, const std::string& name) {
        bytes_.push_back(type);
        bytes_.push_back(0);
        Card(std::uint32_t(name.size()), 2);
        Padded(name);
        Card(3, 4); // the setting's serial
    }
    Settings& Counted() {
        ++count_;
        for (int i = 0; i < 4; ++i)
            bytes_[8 + std::size_t(i)] = std::uint8_t(count_ >> (8 * (bigEndian_ ? 3 - i : i)));
        return *this;
    }
    bool bigEndian_;
    std::uint32_t count_ = 0;
    std::vector<std::uint8_t> bytes_;
};

TEST(XSettings, FindsTheIntegerPastOtherSettingsInEitherByteOrder) {
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "MSB first" : "LSB first");
        const auto bytes = Settings(bigEndian)
                               .String("Net/ThemeName", "Adwaita")
                               .Colour("Gtk/Colour")
                               .Int("Xft/DPI", 98304)
                               .Int("Gdk/WindowScalingFactor", 2)
                               .Bytes();
        EXPECT_EQ(Integer(bytes, "Gdk/WindowScalingFactor"), 2);
        EXPECT_EQ(Integer(bytes, "Xft/DPI"), 98304);
        EXPECT_EQ(Integer(bytes, "Net/ThemeName"), std::nullopt) << "a string is no integer";
        EXPECT_EQ(Integer(bytes, "Gdk/Absent"), std::nullopt);
    }
}

TEST(XSettings, SettingsCutShortOrOfUnknownTypeHoldNothing) {
    const auto whole = Settings(false)
                           .String("Net/ThemeName", "Adwaita")
                           .Int("Gdk/WindowScalingFactor", 2)
                           .Bytes();
    for (std::size_t size = 0; size < whole.size(); ++size) {
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        EXPECT_EQ(Integer(cut, "Gdk/WindowScalingFactor"), std::nullopt) << size << " bytes";
    }
    auto unknown = whole;
    unknown[12] = 7; // the first setting's type
    EXPECT_EQ(Integer(unknown, "Gdk/WindowScalingFactor"), std::nullopt);
    auto counted = whole;
    counted[8] = 200; // more settings than there are
    EXPECT_EQ(Integer(counted, "Gdk/WindowScalingFactor"), 2);
}

} // namespace
