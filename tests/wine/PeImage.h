// What the Windows build's checks read from a PE32 executable: the headers' flags, the DLLs it
// imports and its resources. Read from the file alone, so it runs on any system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace wine {

// The file is no PE image, or one whose tables point outside it.
class PeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A resource's name or type: a number, or a name as the resource compiler stores it (upper case).
using ResourceKey = std::variant<std::uint16_t, std::u16string>;

class PeImage {
public:
    static PeImage Read(const std::filesystem::path& path);

    std::uintmax_t FileSize() const { return bytes_.size(); }
    std::uint16_t Machine() const { return machine_; }
    std::uint16_t OptionalHeaderMagic() const { return magic_; }
    std::uint16_t Subsystem() const { return subsystem_; }
    std::uint16_t DllCharacteristics() const { return dllCharacteristics_; }
    std::uint16_t MajorSubsystemVersion() const { return majorSubsystemVersion_; }
    std::uint16_t MinorSubsystemVersion() const { return minorSubsystemVersion_; }
    // The names of the imported DLLs as the image spells them.
    const std::vector<std::string>& ImportedDlls() const { return importedDlls_; }

    // The bytes of the resource of `type` and `name` (its first language), if there is one.
    std::optional<std::vector<std::uint8_t>> Resource(const ResourceKey& type,
                                                      const ResourceKey& name) const;

private:
    struct Section {
        std::uint32_t virtualAddress;
        std::uint32_t virtualSize;
        std::uint32_t rawOffset;
        std::uint32_t rawSize;
    };
    std::uint8_t Byte(std::size_t at) const;
    std::uint16_t U16(std::size_t at) const;
    std::uint32_t U32(std::size_t at) const;
    // The file offset of `size` bytes at a relative virtual address.
    std::size_t OffsetOf(std::uint32_t rva, std::uint32_t size = 1) const;
    std::string CString(std::uint32_t rva) const;
    // The entry of the resource directory at `directory` (an offset into .rsrc) for `key`.
    std::optional<std::uint32_t> ResourceEntry(std::uint32_t directory,
                                               const ResourceKey* key) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<Section> sections_;
    std::uint16_t machine_ = 0;
    std::uint16_t magic_ = 0;
    std::uint16_t subsystem_ = 0;
    std::uint16_t dllCharacteristics_ = 0;
    std::uint16_t majorSubsystemVersion_ = 0;
    std::uint16_t minorSubsystemVersion_ = 0;
    std::uint32_t resourceRva_ = 0;
    std::uint32_t resourceSize_ = 0;
    std::vector<std::string> importedDlls_;
};

} // namespace wine
