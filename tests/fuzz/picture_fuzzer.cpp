// Feeds arbitrary bytes to both picture readers, BMP and key runs. A picture one accepts must be
// what its header says and fit in the bytes given; anything it refuses must be refused with
// EInvalidGraphic. The sanitizers catch every read outside the input.
#include "forms/Bitmap.h"
#include "forms/Object.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

std::uint32_t Le16(const std::uint8_t* at) {
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8;
}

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

// What every accepted picture must satisfy.
void CheckShape(const forms::TBitmap& picture) {
    const int width = picture.Width();
    const int height = picture.Height();
    Require(width >= 1 && height >= 1, "an accepted picture has a side below 1");
    Require(width <= forms::TBitmap::MaxSide && height <= forms::TBitmap::MaxSide,
            "an accepted picture exceeds MaxSide");
    Require(!picture.Empty(), "an accepted picture is empty");
    Require(picture.Pixels().size() == std::size_t(width) * std::size_t(height),
            "pixel count is not width x height");
    for (std::uint32_t pixel : picture.Pixels())
        Require((pixel & 0xFF000000u) == 0, "a pixel word has its top byte set");
}

// What an accepted BMP must satisfy, judged from the raw bytes rather than by the reader.
void CheckAcceptedBmp(const forms::TBitmap& picture, std::span<const std::uint8_t> file) {
    CheckShape(picture);
    const int width = picture.Width();
    const int height = picture.Height();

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
}

// What an accepted key-run picture must satisfy: its header's size, and at least the two bytes
// of one run per 255 pixels of every row.
void CheckAcceptedKeyRuns(const forms::TBitmap& picture, std::span<const std::uint8_t> data) {
    CheckShape(picture);
    Require(data.size() >= 20, "accepted a key-run picture shorter than its header");
    Require(data[0] == 'K' && data[1] == 'R' && data[2] == 'U' && data[3] == 'N',
            "accepted a key-run picture without the KRUN mark");
    Require(int(Le16(&data[4])) == picture.Width(), "width differs from the header's");
    Require(int(Le16(&data[6])) == picture.Height(), "height differs from the header's");
    const std::uint64_t runsPerRow = (std::uint64_t(picture.Width()) + 254) / 255;
    Require(data.size() - 20 >= std::uint64_t(picture.Height()) * runsPerRow * 2,
            "accepted rows in fewer bytes than their runs need");
}

template <class Read, class Check>
void Feed(Read read, Check check, std::span<const std::uint8_t> data) {
    try {
        check(read(data), data);
    } catch (const forms::EInvalidGraphic&) {
        // refused, as it should be
    } catch (...) {
        Broken("something other than EInvalidGraphic escaped a reader");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    Feed(forms::TBitmap::FromBmp, CheckAcceptedBmp, input);
    Feed(forms::TBitmap::FromKeyRuns, CheckAcceptedKeyRuns, input);
    return 0;
}
