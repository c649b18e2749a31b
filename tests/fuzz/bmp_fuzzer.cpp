// Feeds arbitrary bytes to the picture reader. A picture it accepts must be what its headers
// say and fit in the bytes given; anything it refuses must be refused with EInvalidGraphic.
// The sanitizers catch every read outside the input.
#include "forms/Bitmap.h"
#include "forms/Object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

std::uint32_t Le32(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "picture reader invariant broken: %s\n", what);
    std::abort();
}

void Require(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// What an accepted picture must satisfy, judged from the raw bytes rather than by the reader.
void CheckAccepted(const forms::TBitmap& picture, std::span<const std::uint8_t> file) {
    const int width = picture.Width();
    const int height = picture.Height();
    Require(width >= 1 && height >= 1, "an accepted picture has a side below 1");
    Require(width <= forms::TBitmap::MaxSide && height <= forms::TBitmap::MaxSide,
            "an accepted picture exceeds MaxSide");
    Require(!picture.Empty(), "an accepted picture is empty");
    Require(picture.Pixels().size() == std::size_t(width) * std::size_t(height),
            "pixel count is not width x height");

    Require(file.size() >= 54, "accepted a file shorter than its headers");
    Require(file[0] == 'B' && file[1] == 'M', "accepted a file without the BM mark");
    const auto storedWidth = static_cast<std::int32_t>(Le32(&file[18]));
    const auto storedHeight = static_cast<std::int32_t>(Le32(&file[22]));
    Require(storedWidth == width, "width differs from the header's");
    Require(storedHeight == height || storedHeight == -height, "height differs from the header's");
    Require((file[28] | file[29] << 8) == 24, "accepted a depth other than 24 bits");

    const std::uint64_t rowBytes = (std::uint64_t(width) * 3 + 3) / 4 * 4;
    const std::uint64_t pixelOffset = Le32(&file[10]);
    Require(pixelOffset >= 54, "pixel data overlaps the headers");
    Require(pixelOffset + rowBytes * std::uint64_t(height) <= file.size(),
            "accepted pixel rows that run past the end of the file");

    for (std::uint32_t pixel : picture.Pixels())
        Require((pixel & 0xFF000000u) == 0, "a pixel word has its top byte set");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    try {
        CheckAccepted(forms::TBitmap::FromBmp(file), file);
    } catch (const forms::EInvalidGraphic&) {
        // refused, as it should be
    } catch (...) {
        Broken("something other than EInvalidGraphic escaped the reader");
    }
    return 0;
}
