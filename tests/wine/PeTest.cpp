// The Windows executable as a file: a 32-bit GUI program with ASLR and DEP that needs nothing
// but Windows's own DLLs, small, and carrying its resources.
#include "Executable.h"
#include "PeImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <set>

namespace wine {
namespace {

constexpr std::uint16_t MachineI386 = 0x014C;
constexpr std::uint16_t Pe32Magic = 0x010B;
constexpr std::uint16_t SubsystemWindowsGui = 2;
constexpr std::uint16_t DynamicBase = 0x0040; // ASLR
constexpr std::uint16_t NxCompat = 0x0100;    // DEP

// The 40 KB picture in key runs, the statically linked C++ runtime (its strings in both ABIs,
// the unwinder) and the program: some 230 KB. A debug build, an unstripped one, iostream or the
// picture as a BMP is beyond.
constexpr std::uintmax_t MaxFileSize = 300 * 1024;

// DLLs that come with every Windows the program runs on.
const std::set<std::string> SystemDlls = {"kernel32.dll", "user32.dll",   "gdi32.dll",
                                          "msvcrt.dll",   "comctl32.dll", "advapi32.dll",
                                          "shell32.dll",  "ole32.dll",    "oleaut32.dll"};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

class WindowsExecutable : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string missing = MissingExecutable(); !missing.empty()) GTEST_SKIP() << missing;
        image_ = PeImage::Read(ExecutablePath());
    }
    const PeImage& Image() const { return *image_; }

private:
    std::optional<PeImage> image_;
};

TEST_F(WindowsExecutable, IsA32BitGuiProgramWithAslrAndDep) {
    EXPECT_EQ(Image().Machine(), MachineI386);
    EXPECT_EQ(Image().OptionalHeaderMagic(), Pe32Magic);
    EXPECT_EQ(Image().Subsystem(), SubsystemWindowsGui) << "a console program";
    EXPECT_TRUE(Image().DllCharacteristics() & DynamicBase) << "no ASLR";
    EXPECT_TRUE(Image().DllCharacteristics() & NxCompat) << "no DEP";
}

TEST_F(WindowsExecutable, ImportsOnlyTheSystemsOwnDlls) {
    EXPECT_FALSE(Image().ImportedDlls().empty());
    for (const std::string& dll : Image().ImportedDlls())
        EXPECT_TRUE(SystemDlls.contains(Lower(dll)))
            << dll << " is not part of Windows: is a runtime linked dynamically?";
}

TEST_F(WindowsExecutable, IsSmall) {
    EXPECT_LE(Image().FileSize(), MaxFileSize);
}

std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool Contains(const std::vector<std::uint8_t>& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                       [](std::uint8_t byte, char c) {
                           return byte == static_cast<std::uint8_t>(c);
                       }) != bytes.end();
}

// The program's title as the version resource stores it: UTF-16, little-endian.
std::string TitleInUtf16() {
    std::string bytes;
    for (char16_t c : u"ヌベラーポヌカ") {
        if (c == 0) break;
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

constexpr std::uint16_t RtIcon = 14; // RT_GROUP_ICON
constexpr std::uint16_t RtRcData = 10;
constexpr std::uint16_t RtVersion = 16;
constexpr std::uint16_t RtManifest = 24;

TEST_F(WindowsExecutable, CarriesThePictureTheIconTheVersionAndTheManifest) {
    auto picture = Image().Resource(RtRcData, u"IMAGE1_PICTURE");
    ASSERT_TRUE(picture) << "no RCDATA IMAGE1_PICTURE";
    EXPECT_TRUE(*picture == FileBytes(NUBERAPONUKA_EMBEDDED_PICTURE))
        << "IMAGE1_PICTURE is not " << NUBERAPONUKA_EMBEDDED_PICTURE;

    EXPECT_TRUE(Image().Resource(RtIcon, u"MAINICON")) << "no icon MAINICON";

    auto version = Image().Resource(RtVersion, std::uint16_t{1});
    ASSERT_TRUE(version) << "no version information";
    EXPECT_TRUE(Contains(*version, TitleInUtf16()))
        << "the version information does not name the program in UTF-16";

    auto manifest = Image().Resource(RtManifest, std::uint16_t{1});
    ASSERT_TRUE(manifest) << "no manifest";
    for (std::string_view part :
         {"Microsoft.Windows.Common-Controls", "PerMonitorV2", "asInvoker", "supportedOS"})
        EXPECT_TRUE(Contains(*manifest, part)) << "the manifest lacks " << part;
}

} // namespace
} // namespace wine
