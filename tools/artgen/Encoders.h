// File formats the artwork is written in. Each encoder returns the file's bytes.
#pragma once

#include "Image.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace artgen {

using Bytes = std::vector<std::uint8_t>;

// A picture of at most 16 colours; pixels not marked opaque are see-through.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::array<Rgb8, 16> palette{};
    std::vector<std::uint8_t> indices; // row by row from the top
    std::vector<bool> opaque;
};

// Windows BMP, 24 bits per pixel, no colour table, rows bottom-up.
Bytes encodeBmp(const Image<Rgb8>& image);
// The same picture in key-run coding (forms::TBitmap::FromKeyRuns): the form the program embeds,
// a third of the BMP's size, since the key-coloured pixels take no room.
Bytes encodeKeyRuns(const Image<Rgb8>& image, Rgb8 key);
// Windows icon holding one 4-bit image with its transparency mask.
Bytes encodeIco(const IndexedImage& image);
// PNG, 8-bit RGBA, not premultiplied.
Bytes encodePng(const Image<Rgba8>& image);
// X11 window icon data: per image its width, height and 0xAARRGGBB pixels, each a 32-bit
// little-endian value, rows from the top.
Bytes encodeWindowIcon(const std::vector<Image<Rgba8>>& images);

// A zlib stream (deflate with fixed Huffman codes) and the checksums it and PNG use.
Bytes zlibCompress(const Bytes& data);
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);
std::uint32_t adler32(const Bytes& data);

// Writes bytes to a file; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const Bytes& bytes);

} // namespace artgen
