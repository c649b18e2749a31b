/*
 * Decodes two picture formats, a 24-bit BMP and a key-run coding, into the same form: one
 * 0x00RRGGBB word per pixel, rows from the top. Both decoders check the header's length first,
 * then its fields, and compare the sizes these imply with the bytes at hand before allocating
 * pixels. Malformed input ends in an EInvalidGraphic, so a caller gets a whole picture or none.
 */
#include "Bitmap.h"

#include "Object.h"

#include <algorithm>
#include <string>

namespace forms {
namespace {

constexpr std::size_t FileHeaderSize = 14;
constexpr std::size_t InfoHeaderSize = 40;
constexpr std::uint32_t BiRgb = 0;
// The tag (4), width and height (2 each), key colour (4) and two resolutions (4 each): 20 bytes.
constexpr std::size_t KeyRunsHeaderSize = 20;

// These readers check no bounds: the caller must already know that the bytes from `at` on exist.
// Building the number byte by byte keeps it little-endian on any host and needs no alignment.
std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}
// Signed, because a BMP's height carries the row order in its sign: FF FF FF FF reads as -1, one
// row stored top-down.
std::int32_t S32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(U32(b, at));
}

[[noreturn]] void Refuse(const std::string& why) {
    throw EInvalidGraphic("Invalid bitmap: " + why);
}

[[noreturn]] void RefuseKeyRuns(const std::string& why) {
    throw EInvalidGraphic("Invalid key-run picture: " + why);
}

} // namespace

TBitmap TBitmap::FromBmp(std::span<const std::uint8_t> file) {
    if (file.size() < FileHeaderSize + InfoHeaderSize)
        Refuse("the file is too short for its headers");
    if (file[0] != 'B' || file[1] != 'M') Refuse("it does not start with \"BM\"");
    const std::uint32_t declaredFileSize = U32(file, 2);
    const std::uint32_t pixelOffset = U32(file, 10);
    const std::uint32_t infoSize = U32(file, 14);
    const std::int32_t width = S32(file, 18);
    const std::int32_t signedHeight = S32(file, 22);
    const std::uint32_t planes = U16(file, 26);
    const std::uint32_t bitCount = U16(file, 28);
    const std::uint32_t compression = U32(file, 30);
    const std::uint32_t sizeImage = U32(file, 34);
    const std::uint32_t colorsUsed = U32(file, 46);

    if (infoSize != InfoHeaderSize)
        Refuse("the info header is " + std::to_string(infoSize) + " bytes, not 40");
    if (planes != 1) Refuse("it has " + std::to_string(planes) + " planes, not 1");
    if (bitCount != 24) Refuse(std::to_string(bitCount) + " bits per pixel, not 24");
    if (compression != BiRgb)
        Refuse("it is compressed (method " + std::to_string(compression) + ")");
    if (colorsUsed != 0) Refuse("a 24-bit picture with a colour table");
    if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN)
        Refuse("its size is " + std::to_string(width) + " x " + std::to_string(signedHeight));
    const bool topDown = signedHeight < 0;
    const std::int64_t height = topDown ? -std::int64_t(signedHeight) : signedHeight;
    // This bound also keeps the later products small: at most 49152 bytes a row and 805306368
    // bytes of pixels.
    if (width > MaxSide || height > MaxSide)
        Refuse("its size " + std::to_string(width) + " x " + std::to_string(height) + " is absurd");

    // Stored rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes (15 +
    // 3) / 4 * 4 = 16.
    const std::uint64_t rowBytes = (std::uint64_t(width) * 3 + 3) / 4 * 4;
    const std::uint64_t pixelBytes = rowBytes * std::uint64_t(height);
    // Zero is accepted as "not stated"; any other value must match exactly, padding included.
    if (sizeImage != 0 && sizeImage != pixelBytes)
        Refuse("its image size field says " + std::to_string(sizeImage) + " bytes, rows need " +
               std::to_string(pixelBytes));
    // Must come before the next check, whose unsigned subtraction would wrap for an offset past
    // the end.
    if (pixelOffset < FileHeaderSize + InfoHeaderSize || pixelOffset > file.size())
        Refuse("its pixel data offset " + std::to_string(pixelOffset) + " is outside the file");
    if (file.size() - pixelOffset < pixelBytes)
        Refuse("it is truncated: " + std::to_string(file.size() - pixelOffset) +
               " bytes of pixels, " + std::to_string(pixelBytes) + " needed");
    // A larger declared size passes, as does zero; the reads are bounded by the real size of
    // `file`.
    if (declaredFileSize != 0 && declaredFileSize < pixelOffset + pixelBytes)
        Refuse("its declared file size " + std::to_string(declaredFileSize) +
               " is smaller than its contents");

    TBitmap bitmap;
    bitmap.width_ = width;
    bitmap.height_ = int(height);
    bitmap.xPelsPerMeter_ = S32(file, 38);
    bitmap.yPelsPerMeter_ = S32(file, 42);
    bitmap.pixels_.resize(std::size_t(width) * std::size_t(height));
    for (std::int64_t y = 0; y < height; ++y) {
        // In a bottom-up file of 3 rows, the top row (y = 0) is stored row 2.
        const std::int64_t storedRow = topDown ? y : height - 1 - y;
        const std::uint8_t* in = file.data() + pixelOffset + storedRow * rowBytes;
        std::uint32_t* out = bitmap.pixels_.data() + y * width;
        // `in` is set afresh for each row, which skips the padding. Bytes 10 20 30 (blue, green,
        // red) become 0x00302010.
        for (std::int32_t x = 0; x < width; ++x, in += 3)
            out[x] = std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
    }
    return bitmap;
}

TBitmap TBitmap::FromKeyRuns(std::span<const std::uint8_t> data) {
    if (data.size() < KeyRunsHeaderSize) RefuseKeyRuns("it is too short for its header");
    if (data[0] != 'K' || data[1] != 'R' || data[2] != 'U' || data[3] != 'N')
        RefuseKeyRuns("it does not start with \"KRUN\"");
    const int width = int(U16(data, 4));
    const int height = int(U16(data, 6));
    const std::uint32_t key = U32(data, 8);
    if (width == 0 || height == 0 || width > MaxSide || height > MaxSide)
        RefuseKeyRuns("its size is " + std::to_string(width) + " x " + std::to_string(height));
    if (key > 0xFFFFFF) RefuseKeyRuns("its key colour has a fourth byte");
    // Each run covers at most 255 pixels in 2 bytes: a shorter input cannot hold the rows, and
    // is refused before the pixels are allocated.
    const std::uint64_t fewestBytes = std::uint64_t(height) * ((width + 254) / 255) * 2;
    // The division rounds up: a row 300 wide needs at least two runs, so 4 bytes.
    if (data.size() - KeyRunsHeaderSize < fewestBytes)
        RefuseKeyRuns("it is truncated: " + std::to_string(height) + " rows need at least " +
                      std::to_string(fewestBytes) + " bytes");

    TBitmap bitmap;
    bitmap.width_ = width;
    bitmap.height_ = height;
    bitmap.xPelsPerMeter_ = S32(data, 12);
    bitmap.yPelsPerMeter_ = S32(data, 16);
    // Every pixel is written once, in order: appended, rather than zeroed first and then written.
    std::vector<std::uint32_t>& out = bitmap.pixels_;
    out.reserve(std::size_t(width) * std::size_t(height));
    std::size_t at = KeyRunsHeaderSize;
    for (int y = 0; y < height; ++y) {
        // A run of 0 and 0 leaves x alone but still uses 2 bytes, so the loop ends even on input
        // full of them.
        for (int x = 0; x < width;) {
            if (data.size() - at < 2) RefuseKeyRuns("row " + std::to_string(y) + " is cut short");
            const int keyPixels = data[at];
            const int ownPixels = data[at + 1];
            at += 2;
            // Runs may not cross into the next row, so each row adds exactly `width` pixels.
            if (keyPixels + ownPixels > width - x)
                RefuseKeyRuns("a run in row " + std::to_string(y) + " overruns it");
            // Checked for the whole run at once, so the copying loop needs no test of its own.
            if (data.size() - at < std::size_t(ownPixels) * 3)
                RefuseKeyRuns("row " + std::to_string(y) + " is cut short");
            out.insert(out.end(), std::size_t(keyPixels), key);
            for (int i = 0; i < ownPixels; ++i, at += 3)
                out.push_back(std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 1]) << 8 |
                              data[at]);
            x += keyPixels + ownPixels;
        }
    }
    // `at` never passes the end, so a difference here means leftover bytes.
    if (at != data.size())
        RefuseKeyRuns("it goes on for " + std::to_string(data.size() - at) +
                      " bytes after the last row");
    return bitmap;
}

} // namespace forms
