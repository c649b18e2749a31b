/*
 * Each source row is widened once, and the finished row is then copied for the remaining scale - 1
 * rows.
 */
#include "PixelScale.h"

#include <algorithm>

namespace forms {

std::vector<std::uint32_t> ScaledPixels(std::span<const std::uint32_t> pixels, int width,
                                        int scale) {
    if (width <= 0 || scale <= 0) return {};
    // An incomplete last row is dropped: 7 pixels at width 3 give 2 rows and the seventh is
    // ignored.
    const std::size_t rows = pixels.size() / std::size_t(width);
    const std::size_t scaledWidth = std::size_t(width) * std::size_t(scale);
    std::vector<std::uint32_t> scaled(scaledWidth * rows * std::size_t(scale));
    auto out = scaled.begin();
    for (std::size_t y = 0; y < rows; ++y) {
        const auto rowStart = out;
        for (const std::uint32_t pixel : pixels.subspan(y * std::size_t(width), std::size_t(width)))
            out = std::fill_n(out, scale, pixel);
        for (int copy = 1; copy < scale; ++copy)
            out = std::copy(rowStart, rowStart + std::ptrdiff_t(scaledWidth), out);
    }
    return scaled;
}

} // namespace forms
