// The picture readers: they take what a 24-bit BMP or a key-run picture holds and refuse
// everything else before reading a byte outside the input.
#include "forms/Bitmap.h"
#include "forms/Object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

using forms::EInvalidGraphic;
using forms::TBitmap;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low 16 bits, low byte first, and drops the rest. The bytes at `at` and `at + 1` must
// exist already, as indexing does not grow the vector.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A 3 x 2 picture: rows of 9 pixel bytes padded to 12. Pixel (x, y) from the top-left has the
// colour 0x00RRGGBB = (x * 0x40, y * 0x80, 0x11).
Bytes SmallBmp(bool topDown = false) {
    const int width = 3;
    const int height = 2;
    const std::size_t row = 12;
    // The 14-byte file header and 40-byte info header come to 54 bytes, and two rows of 12 make
    // 78. The zero fill also supplies the fields not set below, among them compression at 30 and
    // the colour count at 46.
    Bytes b(54 + row * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, std::uint32_t(b.size()));
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, width);
    // A negative height marks rows stored from the top down: -2 is written as 0xFFFFFFFE.
    Put32(b, 22, topDown ? std::uint32_t(-height) : std::uint32_t(height));
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    Put32(b, 34, std::uint32_t(row * height));
    Put32(b, 38, 2834);
    Put32(b, 42, 2834);
    for (int y = 0; y < height; ++y) {
        // Bottom-up files begin with the lowest row, so y = 0 goes to stored row 1 at byte 66.
        // Top-down it goes to byte 54.
        const int stored = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &b[54 + std::size_t(stored) * row + std::size_t(x) * 3];
            p[0] = 0x11;                   // blue
            p[1] = std::uint8_t(y * 0x80); // green
            p[2] = std::uint8_t(x * 0x40); // red
        }
    }
    return b;
}

TEST(BitmapReader, ReadsBottomUpAndTopDownRowsToTheSamePixels) {
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        TBitmap bitmap = TBitmap::FromBmp(SmallBmp(topDown));
        ASSERT_EQ(bitmap.Width(), 3);
        ASSERT_EQ(bitmap.Height(), 2);
        // The expected colour depends on both x and y, so flipped rows or swapped channels show
        // up: pixel (2, 1) must be 0x808011 in either row order.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(bitmap.Pixel(x, y),
                          std::uint32_t(x * 0x40) << 16 | std::uint32_t(y * 0x80) << 8 | 0x11)
                    << x << "," << y;
        EXPECT_EQ(bitmap.XPelsPerMeter(), 2834);
    }
}

TEST(BitmapReader, AcceptsAZeroImageSizeFieldAsBiRgbAllows) {
    Bytes b = SmallBmp();
    // Replaces the true size of 24. Zero is allowed for uncompressed rows, while a wrong size that
    // is not zero is among the refused cases below.
    Put32(b, 34, 0);
    EXPECT_EQ(TBitmap::FromBmp(b).Width(), 3);
}

// Shortening with erase, not resize: GCC cannot see that resize never grows here, and warns.
void DropLast(Bytes& b, std::size_t count) {
    // `count` must not exceed the size of `b`.
    b.erase(b.end() - std::ptrdiff_t(count), b.end());
}

// One defect, applied to a fresh copy of a good picture, so that cases do not affect each other.
struct Malformed {
    const char* what;
    std::function<void(Bytes&)> damage;
};

// Each damaged copy of `good` must be refused by `read` with a message that starts with `prefix`.
template <std::size_t N>
void ExpectRefused(const Malformed (&cases)[N], const Bytes& good,
                   TBitmap (*read)(std::span<const std::uint8_t>), const std::string& prefix) {
    for (const Malformed& c : cases) {
        Bytes b = good;
        c.damage(b);
        try {
            // The result is dropped, since returning at all is the failure. An exception of
            // another type is not caught here and ends the test without trying the remaining
            // cases.
            read(b);
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const EInvalidGraphic& e) {
            // Searching backwards from position 0 can match only at the very start, so the result
            // is 0 exactly when the message begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

TEST(BitmapReader, RefusesMalformedFiles) {
    // The good file has 78 bytes with its pixels in the last 24, and several cases miss that
    // narrowly. A size of 18 counts the rows without padding, and an offset of 60 leaves 18 bytes
    // where 24 are needed. The height 0x80000000 has no positive counterpart in 32 bits, so it
    // cannot simply be negated as other top-down heights can.
    const Malformed cases[] = {
        {"empty file", [](Bytes& b) { b.clear(); }},
        {"cut inside the headers", [](Bytes& b) { b.resize(40); }},
        {"cut inside the last row", [](Bytes& b) { DropLast(b, 1); }},
        {"headers only", [](Bytes& b) { b.resize(54); }},
        {"not BM", [](Bytes& b) { b[0] = 'X'; }},
        {"core header (12 bytes)", [](Bytes& b) { Put32(b, 14, 12); }},
        {"two planes", [](Bytes& b) { Put16(b, 26, 2); }},
        {"8 bits per pixel", [](Bytes& b) { Put16(b, 28, 8); }},
        {"32 bits per pixel", [](Bytes& b) { Put16(b, 28, 32); }},
        {"run-length compressed", [](Bytes& b) { Put32(b, 30, 1); }},
        {"bit fields", [](Bytes& b) { Put32(b, 30, 3); }},
        {"a colour table", [](Bytes& b) { Put32(b, 46, 16); }},
        {"zero width", [](Bytes& b) { Put32(b, 18, 0); }},
        {"negative width", [](Bytes& b) { Put32(b, 18, std::uint32_t(-3)); }},
        {"zero height", [](Bytes& b) { Put32(b, 22, 0); }},
        {"most negative height", [](Bytes& b) { Put32(b, 22, 0x80000000u); }},
        {"absurd width", [](Bytes& b) { Put32(b, 18, 100000); }},
        {"absurd height", [](Bytes& b) { Put32(b, 22, 100000); }},
        {"width whose rows overflow 32 bits", [](Bytes& b) { Put32(b, 18, 0x7FFFFFFF); }},
        {"image size that does not match the rows", [](Bytes& b) { Put32(b, 34, 18); }},
        {"pixel offset past the end", [](Bytes& b) { Put32(b, 10, 100000); }},
        {"pixel offset inside the headers", [](Bytes& b) { Put32(b, 10, 20); }},
        {"pixel offset leaving too few bytes", [](Bytes& b) { Put32(b, 10, 60); }},
        {"declared file size smaller than the pixels", [](Bytes& b) { Put32(b, 2, 60); }},
    };
    ExpectRefused(cases, SmallBmp(), TBitmap::FromBmp, "Invalid bitmap: ");
}

// Key-run pictures. The key colour here is 0x00FF00FF, magenta.
constexpr std::uint32_t Magenta = 0xFF00FF;

Bytes KeyRunsHeader(int width, int height) {
    // Width and height take bytes 4 to 7 and the key colour bytes 8 to 11, lowest byte first. The
    // resize must come before the two resolutions are written at 12 and 16, which differ so that a
    // reader mixing them up is noticed.
    Bytes b{'K', 'R', 'U', 'N', 0, 0, 0, 0, 0xFF, 0x00, 0xFF, 0x00};
    Put16(b, 4, std::uint32_t(width));
    Put16(b, 6, std::uint32_t(height));
    b.resize(20);
    Put32(b, 12, 2834);
    Put32(b, 16, 3000);
    return b;
}

// 3 x 2: row 0 is key, (0x112233), key; row 1 is (0x445566), (0x778899), key.
Bytes SmallKeyRuns() {
    Bytes b = KeyRunsHeader(3, 2);
    // A run is a count of key pixels, a count of stored pixels, then three bytes for each stored
    // one, blue first. Runs go on until the row is full, with no end mark: here 1 + 1 and then 1 +
    // 0 make 3.
    b.insert(b.end(), {1, 1, 0x33, 0x22, 0x11, 1, 0});
    b.insert(b.end(), {0, 2, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 1, 0});
    return b;
}

TEST(KeyRunsReader, FillsSkippedPixelsWithTheKeyAndKeepsTheRest) {
    const TBitmap bitmap = TBitmap::FromKeyRuns(SmallKeyRuns());
    ASSERT_EQ(bitmap.Width(), 3);
    ASSERT_EQ(bitmap.Height(), 2);
    // Pixels are listed row by row from the top, without padding.
    const std::vector<std::uint32_t> expected{Magenta,  0x112233, Magenta,
                                              0x445566, 0x778899, Magenta};
    EXPECT_EQ(std::vector<std::uint32_t>(bitmap.Pixels().begin(), bitmap.Pixels().end()), expected);
    EXPECT_EQ(bitmap.XPelsPerMeter(), 2834);
    EXPECT_EQ(bitmap.YPelsPerMeter(), 3000);
}

TEST(KeyRunsReader, ReadsRowsWiderThanOneRunCanCover) {
    // 300 pixels: 255 key, then 44 key and one of colour 0x010203.
    Bytes b = KeyRunsHeader(300, 1);
    // A count is one byte, so a longer gap needs a second run, and the first stores no pixels: 255
    // + 0 + 44 + 1 = 300. The last key pixel is therefore at 298.
    b.insert(b.end(), {255, 0, 44, 1, 0x03, 0x02, 0x01});
    const TBitmap bitmap = TBitmap::FromKeyRuns(b);
    EXPECT_EQ(bitmap.Pixel(298, 0), Magenta);
    EXPECT_EQ(bitmap.Pixel(299, 0), 0x010203u);
}

TEST(KeyRunsReader, RefusesMalformedInput) {
    // The good picture has 20 header bytes and 17 bytes of runs, ending in the pair 1, 0. Dropping
    // one byte leaves a run with half its counts, dropping two leaves row 1 with 2 of its 3
    // pixels, and dropping three also cuts the last colour short. Setting byte 20 to 3 makes the
    // first run cover 3 + 1 pixels in a row of 3. Each row needs at least one two-byte run, so
    // 16000 rows would take 32000 bytes.
    const Malformed cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"cut inside the header", [](Bytes& b) { b.resize(19); }},
        {"header only", [](Bytes& b) { b.resize(20); }},
        {"not KRUN", [](Bytes& b) { b[3] = 'X'; }},
        {"zero width", [](Bytes& b) { Put16(b, 4, 0); }},
        {"zero height", [](Bytes& b) { Put16(b, 6, 0); }},
        {"absurd width", [](Bytes& b) { Put16(b, 4, 20000); }},
        {"key colour with a fourth byte", [](Bytes& b) { b[11] = 1; }},
        {"cut inside a run's counts", [](Bytes& b) { DropLast(b, 1); }},
        {"cut inside a run's pixels", [](Bytes& b) { DropLast(b, 3); }},
        {"a run overrunning its row", [](Bytes& b) { b[20] = 3; }},
        {"a row of one pixel too few", [](Bytes& b) { DropLast(b, 2); }},
        {"a byte after the last row", [](Bytes& b) { b.push_back(0); }},
        {"more rows than the bytes can hold", [](Bytes& b) { Put16(b, 6, 16000); }},
    };
    ExpectRefused(cases, SmallKeyRuns(), TBitmap::FromKeyRuns, "Invalid key-run picture: ");
}

} // namespace
