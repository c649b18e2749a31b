// Pictures of our programs, read at run time, and the places in them a test points at.
#include "Harness.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace e2e {

// Reads a BMP picture, compares it with what is shown, and picks points inside its visible parts.
// A mask made from a key colour says which pixels count; it can be scaled up by a whole factor,
// cut down to one connected region, and searched for a pixel far from the edge. The functions
// share no state: each works on its arguments and returns a new value. A file that cannot be
// opened throws.
forms::TBitmap LoadPicture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HarnessError("cannot read the picture " + path.string());
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    return forms::TBitmap::FromBmp(bytes);
}

Mask VisibleMask(const forms::TBitmap& picture, std::uint32_t key) {
    Mask mask(picture.Width(), picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            mask.Set(x, y, picture.Pixel(x, y) != key);
    return mask;
}

Mask ScaledMask(const Mask& mask, int n) {
    Mask scaled(mask.width * n, mask.height * n);
    // One mask pixel becomes an n by n block: with n = 3, scaled columns 3 to 5 all read mask
    // column 1.
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x)
            scaled.Set(x, y, mask.At(x / n, y / n));
    return scaled;
}

std::string DescribeShownDifference(const Image& shown, const forms::TBitmap& picture,
                                    const Mask& visible, std::uint32_t background, int n) {
    // The sizes are settled first, because the loop below divides shown coordinates by n to index
    // the picture.
    if (shown.width != picture.Width() * n || shown.height != picture.Height() * n)
        return "shown " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
               ", expected " + std::to_string(picture.Width() * n) + " x " +
               std::to_string(picture.Height() * n);
    std::size_t wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const std::uint32_t expected =
                visible.At(x / n, y / n) ? picture.Pixel(x / n, y / n) : background;
            // The count goes up for every mismatch, but only the first five are written out, which
            // keeps the message short.
            if (shown.At(x, y) != expected && ++wrong <= 5)
                first << " (" << x << ", " << y << "): expected 0x" << std::hex << expected
                      << ", shown 0x" << shown.At(x, y) << std::dec;
        }
    // An empty string means that the image matches.
    if (wrong == 0) return "";
    return std::to_string(wrong) + " pixels shown wrong, first:" + first.str();
}

Mask ConnectedRegion(const Mask& mask, Point start) {
    Mask region(mask.width, mask.height);
    if (!mask.At(start)) return region;
    std::vector<Point> todo{start};
    // A pixel is marked when it is queued, not when it is taken out, so none is queued twice.
    region.Set(start.x, start.y, true);
    while (!todo.empty()) {
        Point p = todo.back();
        todo.pop_back();
        // All eight neighbours are tried, so pixels that touch only at a corner belong to one
        // region. The pixel itself is already marked and drops out.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                Point q{p.x + dx, p.y + dy};
                if (mask.At(q) && !region.At(q)) {
                    region.Set(q.x, q.y, true);
                    todo.push_back(q);
                }
            }
    }
    return region;
}

std::optional<Point> DeepPixel(const Mask& mask, Rect box,
                               const std::function<bool(Point)>& accept) {
    // Chessboard distance to the nearest unset pixel (or the edge), by two chamfer passes.
    const int w = mask.width;
    const int h = mask.height;
    // Half the maximum, so that adding 1 cannot overflow.
    const int far = std::numeric_limits<int>::max() / 2;
    std::vector<int> depth(std::size_t(w) * h);
    auto at = [&](int x, int y) -> int {
        // Points outside the mask count as unset, which gives set pixels along the border depth 1.
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : depth[std::size_t(y) * w + x];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int d = 0;
            if (mask.At(x, y))
                d = 1 +
                    std::min({at(x - 1, y), at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1), far});
            depth[std::size_t(y) * w + x] = d;
        }
    // The first pass knows only the neighbours above and to the left; this one brings in those
    // below and to the right. In a full 5 x 5 mask the bottom middle pixel leaves the first pass
    // with depth 3 and is brought down to 1 here.
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            int& d = depth[std::size_t(y) * w + x];
            if (d == 0) continue;
            d = std::min({d, 1 + at(x + 1, y), 1 + at(x + 1, y + 1), 1 + at(x, y + 1),
                          1 + at(x - 1, y + 1)});
        }
    std::optional<Point> best;
    int bestDepth = 1; // depth 1 is an edge pixel: some neighbour is unset
    // The box is clipped to the mask, so it may reach past the edges; with no overlap the result
    // is empty.
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, h); ++y)
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, w); ++x) {
            int d = depth[std::size_t(y) * w + x];
            // The strict comparison gives a tie to the first pixel in row order, and accept is
            // asked only about pixels deeper than the best so far.
            if (d > bestDepth && (!accept || accept({x, y}))) {
                best = Point{x, y};
                bestDepth = d;
            }
        }
    return best;
}

} // namespace e2e
