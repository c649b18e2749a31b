/*
 * Loads a PE file into memory and extracts its header fields, section table, imported DLL names
 * and single resources. Read must fill the sections before it follows the import table, because
 * OffsetOf uses them to turn a relative virtual address into a file offset. Number reads go
 * through Byte, which throws PeError past the end of the file. Resource later descends the type,
 * name and language levels with ResourceEntry, using the directory address that Read stored.
 */
#include "PeImage.h"

#include <fstream>
#include <iterator>
#include <tuple>

namespace wine {
namespace {

// In a resource entry this bit has two uses: in the id it marks a string name, in the target a
// subdirectory. The other bits are then an offset from the start of the resource directory.
constexpr std::uint32_t HighBit = 0x80000000u;
constexpr std::size_t ImportDirectory = 1;
constexpr std::size_t ResourceDirectory = 2;

} // namespace

PeImage PeImage::Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw PeError("cannot open " + path.string());
    PeImage image;
    image.bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());

    if (image.U16(0) != 0x5A4D) throw PeError("no MZ header");
    const std::size_t pe = image.U32(0x3C);
    if (image.U32(pe) != 0x00004550) throw PeError("no PE signature");
    image.machine_ = image.U16(pe + 4);
    const std::size_t sectionCount = image.U16(pe + 6);
    // The signature takes 4 bytes and the file header 20, so the optional header starts 24 bytes
    // on.
    const std::size_t optional = pe + 24;
    const std::size_t optionalSize = image.U16(pe + 20);
    image.magic_ = image.U16(optional);
    if (image.magic_ != 0x10B) return image; // not PE32: the checks say so, nothing more to read
    image.majorSubsystemVersion_ = image.U16(optional + 48);
    image.minorSubsystemVersion_ = image.U16(optional + 50);
    image.subsystem_ = image.U16(optional + 68);
    image.dllCharacteristics_ = image.U16(optional + 70);
    const std::size_t directoryCount = image.U32(optional + 92);
    // A file may declare fewer directories than the usual sixteen; an index beyond its count reads
    // as absent, not as whatever bytes follow.
    auto directory = [&](std::size_t index) -> std::pair<std::uint32_t, std::uint32_t> {
        if (index >= directoryCount) return {0, 0};
        return {image.U32(optional + 96 + index * 8), image.U32(optional + 100 + index * 8)};
    };

    // Uses the size the file states for its optional header, since the section table starts right
    // after it.
    const std::size_t sectionTable = optional + optionalSize;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::size_t at = sectionTable + i * 40;
        image.sections_.push_back(
            {image.U32(at + 12), image.U32(at + 8), image.U32(at + 20), image.U32(at + 16)});
    }

    // Descriptors are 20 bytes each, with the DLL name's address at offset 12. The loop ends at
    // the closing entry, not at the directory's size, which is only tested for zero.
    if (auto [rva, size] = directory(ImportDirectory); rva != 0 && size != 0)
        for (std::uint32_t descriptor = rva;; descriptor += 20) {
            const std::size_t at = image.OffsetOf(descriptor, 20);
            if (image.U32(at + 12) == 0 && image.U32(at + 16) == 0) break; // the closing entry
            image.importedDlls_.push_back(image.CString(image.U32(at + 12)));
        }
    std::tie(image.resourceRva_, image.resourceSize_) = directory(ResourceDirectory);
    return image;
}

std::uint8_t PeImage::Byte(std::size_t at) const {
    if (at >= bytes_.size()) throw PeError("a table points past the end of the file");
    return bytes_[at];
}
// Little-endian whatever the host's byte order: the bytes 4D 5A give 0x5A4D.
std::uint16_t PeImage::U16(std::size_t at) const {
    return static_cast<std::uint16_t>(Byte(at) | Byte(at + 1) << 8);
}
std::uint32_t PeImage::U32(std::size_t at) const {
    return std::uint32_t(U16(at)) | std::uint32_t(U16(at + 2)) << 16;
}

// The whole range of `size` bytes must lie in one section's file data. With a section at 0x1000,
// raw offset 0x400 and raw size 0x200, address 0x1010 maps to 0x410, but asking for 0x200 bytes
// there throws, as 0x210 exceeds 0x200. The sum is 64-bit so that a huge size cannot wrap round
// and pass.
std::size_t PeImage::OffsetOf(std::uint32_t rva, std::uint32_t size) const {
    for (const Section& s : sections_)
        if (rva >= s.virtualAddress && rva - s.virtualAddress + std::uint64_t(size) <= s.rawSize)
            return s.rawOffset + (rva - s.virtualAddress);
    throw PeError("an address lies in no section's file data");
}

// Only the start is translated through the sections; the bytes after it are read on from that file
// offset up to the zero.
std::string PeImage::CString(std::uint32_t rva) const {
    std::string text;
    for (std::size_t at = OffsetOf(rva); Byte(at) != 0; ++at)
        text += static_cast<char>(Byte(at));
    return text;
}

// Looks through one directory level: a 16-byte header, then 8-byte entries of id and target. A
// null key takes the first entry; no match, or an empty directory, gives nullopt.
std::optional<std::uint32_t> PeImage::ResourceEntry(std::uint32_t directory,
                                                    const ResourceKey* key) const {
    const std::size_t at = OffsetOf(resourceRva_ + directory, 16);
    const std::size_t count = std::size_t(U16(at + 12)) + U16(at + 14); // named, then numbered
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = at + 16 + i * 8;
        const std::uint32_t id = U32(entry);
        const std::uint32_t target = U32(entry + 4);
        if (!key) return target; // any: the first
        if (id & HighBit) {
            // The name is a 16-bit length followed by that many UTF-16 units, without a
            // terminator. The comparison is exact, so case matters.
            const std::size_t name = OffsetOf(resourceRva_ + (id & ~HighBit), 2);
            std::u16string text;
            for (std::size_t c = 0; c < U16(name); ++c)
                text += static_cast<char16_t>(U16(name + 2 + c * 2));
            if (std::holds_alternative<std::u16string>(*key) &&
                std::get<std::u16string>(*key) == text)
                return target;
        } else if (std::holds_alternative<std::uint16_t>(*key) &&
                   std::get<std::uint16_t>(*key) == id) {
            return target;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> PeImage::Resource(const ResourceKey& type,
                                                           const ResourceKey& name) const {
    if (resourceRva_ == 0 || resourceSize_ == 0) return std::nullopt;
    std::uint32_t level = 0; // the root directory
    for (const ResourceKey* key : {&type, &name}) {
        auto target = ResourceEntry(level, key);
        if (!target || !(*target & HighBit)) return std::nullopt; // a leaf too early
        level = *target & ~HighBit;
    }
    // The language level's first entry leads to the data.
    auto leaf = ResourceEntry(level, nullptr);
    // Here the bit must be clear: the language entry has to lead to a data entry, not to another
    // directory.
    if (!leaf || (*leaf & HighBit)) return std::nullopt;
    const std::size_t data = OffsetOf(resourceRva_ + *leaf, 16);
    const std::uint32_t size = U32(data + 4);
    // The data entry holds an address relative to the image, unlike the offsets above, so
    // resourceRva_ is not added to it.
    const std::size_t from = OffsetOf(U32(data), size);
    return std::vector<std::uint8_t>(bytes_.begin() + std::ptrdiff_t(from),
                                     bytes_.begin() + std::ptrdiff_t(from + size));
}

} // namespace wine
