// A minimal reader for the program's picture (a bottom-up or top-down 24-bit BMP), shared by the
// floor program and the harness. It checks only what it needs to read the pixels safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace bench {

// The colour that is see-through and click-through.
inline constexpr std::uint32_t KeyColour = 0xFF00FF;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0x00RRGGBB, row by row from the top

    std::uint32_t At(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    bool Visible(int x, int y) const { return At(x, y) != KeyColour; }
};

inline std::optional<Picture> ReadBmp(std::span<const std::uint8_t> file) {
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 |
               std::uint32_t(file[at + 2]) << 16 | std::uint32_t(file[at + 3]) << 24;
    };
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::uint32_t offset = u32(10);
    const auto width = static_cast<std::int32_t>(u32(18));
    const auto signedHeight = static_cast<std::int32_t>(u32(22));
    const std::uint32_t bitsAndPlanes = u32(26);
    if (bitsAndPlanes != (24u << 16 | 1u) || u32(30) != 0) return std::nullopt;
    if (width <= 0 || width > 4096 || signedHeight == 0 || signedHeight < -4096 ||
        signedHeight > 4096)
        return std::nullopt;
    const bool topDown = signedHeight < 0;
    const int height = topDown ? -signedHeight : signedHeight;
    const std::size_t rowBytes = (std::size_t(width) * 3 + 3) / 4 * 4;
    if (offset > file.size() || file.size() - offset < rowBytes * std::size_t(height))
        return std::nullopt;

    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::size_t stored = std::size_t(topDown ? y : height - 1 - y);
        const std::uint8_t* in = file.data() + offset + stored * rowBytes;
        for (int x = 0; x < width; ++x, in += 3)
            picture.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint32_t(in[2]) << 16 | std::uint32_t(in[1]) << 8 | in[0];
    }
    return picture;
}

} // namespace bench
