/*
 * Turns pictures held in memory into finished file contents, each built by appending to one byte
 * vector. BMP, icon, key-run and window-icon data go out least significant byte first through
 * put16 and put32, while PNG and zlib fields use put32BigEndian. For PNG, filtered rows pass
 * through zlibCompress, which packs its bits with BitWriter, and pngChunk adds length and CRC. BMP
 * and icon sizes are computed before the data they describe, so a change of layout has to change
 * both.
 */
#include "Encoders.h"

#include <fstream>
#include <stdexcept>

namespace artgen {
namespace {

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put32BigEndian(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}
std::uint32_t u32(int v) {
    return static_cast<std::uint32_t>(v);
}

// The 40-byte header that BMP and icon images share. A positive height declares the rows
// bottom-up, which is why both encoders walk y downwards.
void putInfoHeader(Bytes& out, int width, int height, int bitsPerPixel, std::uint32_t imageSize,
                   std::uint32_t pixelsPerMetre, std::uint32_t coloursUsed) {
    put32(out, 40);
    put32(out, u32(width));
    put32(out, u32(height));
    put16(out, 1); // planes
    put16(out, u32(bitsPerPixel));
    put32(out, 0); // BI_RGB
    put32(out, imageSize);
    put32(out, pixelsPerMetre);
    put32(out, pixelsPerMetre);
    put32(out, coloursUsed);
    put32(out, 0); // all colours important
}

// Rows of BMP-style bitmaps are padded to whole 32-bit words.
int paddedRowBytes(int width, int bitsPerPixel) {
    // Rounds up in bits before returning bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16,
    // one more than the 15 bytes of colour.
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Packs bits into bytes for deflate, keeping up to seven pending between calls. The target vector
// belongs to the caller, has to outlive the writer and must not be appended to directly until
// finish has run.
class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}
    // Writes the low `count` bits of value, least significant first.
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            buffer_ |= ((value >> i) & 1u) << filled_;
            if (++filled_ == 8) flush();
        }
    }
    // Huffman codes go most significant bit first.
    void code(std::uint32_t value, int count) {
        // bits masks off all but the lowest bit, so the shifted value can be passed whole: code(6,
        // 3) emits 1, 1, 0.
        for (int i = count - 1; i >= 0; --i)
            bits(value >> i, 1);
    }
    void finish() {
        if (filled_ > 0) flush();
    }

private:
    void flush() {
        out_.push_back(static_cast<std::uint8_t>(buffer_));
        buffer_ = 0;
        filled_ = 0;
    }
    Bytes& out_;
    std::uint32_t buffer_ = 0;
    int filled_ = 0;
};

// Computes deflate's fixed Huffman code from the symbol's range instead of storing a table.
// Literal 65 becomes 0x30 + 65 = 0x71 in eight bits; the end marker 256 becomes seven zero bits.
void putLiteralOrLength(BitWriter& writer, int symbol) {
    const auto s = static_cast<std::uint32_t>(symbol);
    if (symbol < 144)
        writer.code(0x30 + s, 8);
    else if (symbol < 256)
        writer.code(0x190 + s - 144, 9);
    else if (symbol < 280)
        writer.code(s - 256, 7);
    else
        writer.code(0xC0 + s - 280, 8);
}

// Index i belongs to symbol 257 + i: the base is the shortest length it covers and the extra bits
// carry the remainder. Base and extra tables have to stay aligned index by index, for distances
// too.
constexpr std::array<int, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Finds the last base not above value, searching downwards. The value must be at least bases[0],
// or the unsigned index would run below zero. Length 258 has its own last entry, while 257 falls
// back to 227.
template <std::size_t N> std::size_t bucket(const std::array<int, N>& bases, int value) {
    std::size_t i = N - 1;
    while (bases[i] > value)
        --i;
    return i;
}

// Takes lengths 3 to 258 and distances 1 to 32768. Length 20 at distance 100 gives symbol 269 with
// extra value 1 in two bits, then distance code 13 with extra value 3 in five bits.
void putMatch(BitWriter& writer, int length, int distance) {
    const std::size_t l = bucket(kLengthBase, length);
    putLiteralOrLength(writer, 257 + static_cast<int>(l));
    writer.bits(static_cast<std::uint32_t>(length - kLengthBase[l]), kLengthExtra[l]);
    const std::size_t d = bucket(kDistanceBase, distance);
    writer.code(static_cast<std::uint32_t>(d), 5);
    writer.bits(static_cast<std::uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

// The length field counts the data alone, while the CRC covers type and data and so starts four
// bytes in. type needs at least four characters.
Bytes pngChunk(const char* type, const Bytes& data) {
    Bytes chunk;
    put32BigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    put32BigEndian(chunk, crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

// Picks the neighbour closest to left + up - upLeft: for 10, 20 and 12 the estimate is 18, so up
// wins. A PNG decoder repeats this choice, so the order of ties, left before up before upLeft,
// cannot change.
int paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int dl = std::abs(estimate - left);
    const int du = std::abs(estimate - up);
    const int dul = std::abs(estimate - upLeft);
    if (dl <= du && dl <= dul) return left;
    return du <= dul ? up : upLeft;
}

} // namespace

Bytes encodeBmp(const Image<Rgb8>& image) {
    const int rowBytes = paddedRowBytes(image.width, 24);
    const auto pixelBytes = static_cast<std::uint32_t>(rowBytes * image.height);
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put32(out, 14 + 40 + pixelBytes);
    put32(out, 0);       // reserved
    put32(out, 14 + 40); // pixel data offset
    putInfoHeader(out, image.width, image.height, 24, pixelBytes, 2834, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < image.width; ++x) {
            const Rgb8 c = image.at(x, y);
            out.push_back(c.b);
            out.push_back(c.g);
            out.push_back(c.r);
        }
        out.resize(rowStart + static_cast<std::size_t>(rowBytes), 0);
    }
    return out;
}

// Writes a 20-byte header, then for each row from the top pairs of counts, key pixels before own
// pixels, each pair followed by the own pixels' colours. Runs end with their row, so a reader
// finds its end by adding counts up to the width.
Bytes encodeKeyRuns(const Image<Rgb8>& image, Rgb8 key) {
    Bytes out{'K', 'R', 'U', 'N'};
    put16(out, static_cast<std::uint16_t>(image.width));
    put16(out, static_cast<std::uint16_t>(image.height));
    out.insert(out.end(), {key.b, key.g, key.r, 0});
    put32(out, 2834); // pixels per metre, as in the BMP
    put32(out, 2834);
    for (int y = 0; y < image.height; ++y) {
        int x = 0;
        while (x < image.width) {
            // A run's counts are bytes: longer stretches are split over several runs.
            const auto count = [&](bool keyed) {
                int n = 0;
                while (x + n < image.width && n < 255 && (image.at(x + n, y) == key) == keyed)
                    ++n;
                return n;
            };
            const int keyPixels = count(true);
            // count reads x by reference, so x has to pass the key pixels before the second call.
            // A row of 300 key pixels and 2 others becomes (255, 0), (45, 2). At least one count
            // is above zero, so the loop advances.
            x += keyPixels;
            const int ownPixels = count(false);
            out.push_back(static_cast<std::uint8_t>(keyPixels));
            out.push_back(static_cast<std::uint8_t>(ownPixels));
            for (int i = 0; i < ownPixels; ++i, ++x) {
                const Rgb8 c = image.at(x, y);
                out.insert(out.end(), {c.b, c.g, c.r});
            }
        }
    }
    return out;
}

// Lays out a 6-byte header, one 16-byte directory entry, the info header, 16 palette entries, the
// colour rows and the mask rows. At 32 by 32 a row takes 16 + 4 bytes, so bitmapBytes is 640 and
// imageBytes 744.
Bytes encodeIco(const IndexedImage& image) {
    const int colourRow = paddedRowBytes(image.width, 4);
    const int maskRow = paddedRowBytes(image.width, 1);
    const auto bitmapBytes = static_cast<std::uint32_t>((colourRow + maskRow) * image.height);
    const std::uint32_t imageBytes = 40 + 16 * 4 + bitmapBytes;
    Bytes out;
    put16(out, 0); // reserved
    put16(out, 1); // icon
    put16(out, 1); // one image
    // Each dimension has one byte; 256 wraps to 0, which the icon format reads as 256.
    out.push_back(static_cast<std::uint8_t>(image.width));
    out.push_back(static_cast<std::uint8_t>(image.height));
    out.push_back(16); // colours in the palette
    out.push_back(0);
    put16(out, 1); // planes
    put16(out, 4); // bits per pixel
    put32(out, imageBytes);
    put32(out, 6 + 16); // image offset
    // The bitmap's height counts the colour image and the mask together.
    putInfoHeader(out, image.width, image.height * 2, 4, bitmapBytes, 0, 16);
    for (const Rgb8 c : image.palette) {
        out.insert(out.end(), {c.b, c.g, c.r, 0});
    }
    const auto pixel = [&image](int x, int y) {
        return static_cast<std::size_t>(y * image.width + x);
    };
    for (int y = image.height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < image.width; x += 2) {
            const auto high = image.indices[pixel(x, y)];
            const auto low = x + 1 < image.width ? image.indices[pixel(x + 1, y)] : 0;
            // The left pixel takes the high four bits, and an odd last column is paired with 0.
            // Indices have to stay below 16, or the right pixel would spill into the left one.
            out.push_back(static_cast<std::uint8_t>(high << 4 | low));
        }
        out.resize(rowStart + static_cast<std::size_t>(colourRow), 0);
    }
    // The mask: a set bit lets the desktop show through.
    for (int y = image.height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        out.resize(rowStart + static_cast<std::size_t>(maskRow), 0);
        for (int x = 0; x < image.width; ++x) {
            if (!image.opaque[pixel(x, y)]) {
                out[rowStart + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return out;
}

// The table is built on the first call. Inverting on entry and exit lets a caller pass an earlier
// result as crc and carry on over the next block.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

// Reducing at each step keeps both sums below 65521, so neither can overflow. The single byte 97
// gives 0x00620062, and empty input gives 1.
std::uint32_t adler32(const Bytes& data) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % 65521u;
        b = (b + a) % 65521u;
    }
    return b << 16 | a;
}

Bytes zlibCompress(const Bytes& data) {
    // zlib requires the two bytes, read as one big-endian number, to be divisible by 31: 0x7801 is
    // 30721 = 31 * 991. Neither can change alone.
    Bytes out{0x78, 0x01}; // deflate, 32 KiB window, no dictionary
    BitWriter writer(out);
    writer.bits(1, 1); // the last block
    writer.bits(1, 2); // fixed Huffman codes

    // Greedy LZ77 over hash chains of three-byte prefixes.
    constexpr int window = 32768;
    constexpr int minMatch = 3;
    constexpr int maxMatch = 258;
    constexpr int chainLimit = 256;
    const int size = static_cast<int>(data.size());
    // head holds the newest position for each hash, and previous links a position to the one
    // before it with the same hash; -1 ends a chain. previous is a ring of window slots, so old
    // links get overwritten.
    std::vector<int> head(1 << 15, -1);
    std::vector<int> previous(window, -1);
    const auto hashAt = [&data](int i) {
        const auto at = [&data, i](int k) {
            return static_cast<std::uint32_t>(data[static_cast<std::size_t>(i + k)]);
        };
        return static_cast<std::size_t>(((at(0) << 10) ^ (at(1) << 5) ^ at(2)) & 0x7FFFu);
    };
    const auto insert = [&](int i) {
        if (i + minMatch > size) return;
        const std::size_t h = hashAt(i);
        previous[static_cast<std::size_t>(i % window)] = head[h];
        head[h] = i;
    };
    int i = 0;
    while (i < size) {
        int bestLength = 0;
        int bestDistance = 0;
        if (i + minMatch <= size) {
            int candidate = head[hashAt(i)];
            for (int tries = 0; candidate >= 0 && i - candidate <= window && tries < chainLimit;
                 ++tries) {
                int length = 0;
                const int limit = std::min(maxMatch, size - i);
                // The candidate may run on into the bytes being matched: of seven equal bytes the
                // first is a literal and the other six become length 6 at distance 1.
                while (length < limit && data[static_cast<std::size_t>(candidate + length)] ==
                                             data[static_cast<std::size_t>(i + length)]) {
                    ++length;
                }
                // Chains run from new to old, so the strict comparison keeps the nearest of
                // equally long matches, which needs no more extra bits than a farther one.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - candidate;
                    if (length == limit) break;
                }
                candidate = previous[static_cast<std::size_t>(candidate % window)];
            }
        }
        if (bestLength >= minMatch) {
            putMatch(writer, bestLength, bestDistance);
            for (int k = 0; k < bestLength; ++k)
                insert(i + k);
            i += bestLength;
        } else {
            putLiteralOrLength(writer, data[static_cast<std::size_t>(i)]);
            insert(i);
            ++i;
        }
    }
    putLiteralOrLength(writer, 256); // end of block
    // The checksum is appended straight to out, so pending bits have to be flushed first. It
    // covers the uncompressed data.
    writer.finish();
    put32BigEndian(out, adler32(data));
    return out;
}

Bytes encodePng(const Image<Rgba8>& image) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32BigEndian(header, u32(image.width));
    put32BigEndian(header, u32(image.height));
    header.insert(header.end(),
                  {8, 6, 0, 0, 0}); // 8-bit RGBA, deflate, adaptive filter, no interlace
    const Bytes ihdr = pngChunk("IHDR", header);
    out.insert(out.end(), ihdr.begin(), ihdr.end());

    // Each row is filtered the way that leaves the smallest residues (the usual heuristic).
    constexpr int channels = 4;
    const auto rowBytes = static_cast<std::size_t>(image.width * channels);
    Bytes raw;
    Bytes above(rowBytes, 0);
    for (int y = 0; y < image.height; ++y) {
        Bytes row;
        for (int x = 0; x < image.width; ++x) {
            const Rgba8 p = image.at(x, y);
            row.insert(row.end(), {p.r, p.g, p.b, p.a});
        }
        Bytes best;
        long bestCost = -1;
        for (std::uint8_t filter = 0; filter < 5; ++filter) {
            // The filter number leads each row, since the decoder needs it to undo the prediction;
            // it does not count towards the cost.
            Bytes filtered{filter};
            long cost = 0;
            for (std::size_t k = 0; k < rowBytes; ++k) {
                const int left = k >= channels ? row[k - channels] : 0;
                const int up = above[k];
                const int upLeft = k >= channels ? above[k - channels] : 0;
                const int predicted = filter == 0   ? 0
                                      : filter == 1 ? left
                                      : filter == 2 ? up
                                      : filter == 3 ? (left + up) / 2
                                                    : paeth(left, up, upLeft);
                // Wraps modulo 256: a byte of 5 predicted as 10 leaves 251, which counts as a cost
                // of 5.
                const auto residue = static_cast<std::uint8_t>(row[k] - predicted);
                filtered.push_back(residue);
                cost += residue < 128 ? residue : 256 - residue;
            }
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                best = std::move(filtered);
            }
        }
        raw.insert(raw.end(), best.begin(), best.end());
        // Prediction works from unfiltered bytes, because those are what the decoder has rebuilt
        // by then.
        above = row;
    }
    const Bytes idat = pngChunk("IDAT", zlibCompress(raw));
    out.insert(out.end(), idat.begin(), idat.end());
    const Bytes iend = pngChunk("IEND", {});
    out.insert(out.end(), iend.begin(), iend.end());
    return out;
}

Bytes encodeWindowIcon(const std::vector<Image<Rgba8>>& images) {
    Bytes out;
    for (const Image<Rgba8>& image : images) {
        put32(out, u32(image.width));
        put32(out, u32(image.height));
        for (const Rgba8 p : image.pixels) {
            // An opaque pixel of colour 0x123456 becomes 0xFF123456 and is stored as 56 34 12 FF.
            put32(out, std::uint32_t{p.a} << 24 | std::uint32_t{p.r} << 16 |
                           std::uint32_t{p.g} << 8 | p.b);
        }
    }
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write failure still reaches the check below, as does a
    // failed open.
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
}

} // namespace artgen
