// Settings properties as a desktop's settings manager writes them (XSETTINGS), for the tests of
// their reader and for the settings managers the end-to-end tests play.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A settings property as a settings manager writes it, in either byte order.
class SettingsBytes {
public:
    explicit SettingsBytes(bool mostSignificantFirst = false) : msb_(mostSignificantFirst) {
        bytes_ = {std::uint8_t(msb_ ? 1 : 0), 0, 0, 0};
        Word(7); // the serial
        Word(0); // the count, raised as settings are added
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
    // red, green, blue, alpha
    SettingsBytes& Colour(const std::string& name, std::array<std::uint16_t, 4> colour) {
        Head(2, name);
        for (std::uint16_t channel : colour) {
            bytes_.push_back(std::uint8_t(msb_ ? channel >> 8 : channel & 0xFF));
            bytes_.push_back(std::uint8_t(msb_ ? channel & 0xFF : channel >> 8));
        }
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
        Word(42); // the serial of its last change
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

} // namespace testsupport
