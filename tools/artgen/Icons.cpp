/*
 * Draws the figures as an antialiased square icon and can then reduce it to a small fixed palette.
 * Each icon pixel is split into a grid of sample points, which a placement maps into picture space
 * to ask a figure for distance and colour. The share of samples that hit becomes alpha. The
 * reduction takes such a finished icon, builds its palette from the sufficiently opaque pixels,
 * and only then assigns an index to each of them.
 */
#include "Icons.h"

#include "Figures.h"

#include <algorithm>

namespace artgen {
namespace {

// How a figure sits in the icon: the picture point that lands on a given point of the icon
// (in icon widths from the top-left corner), and how many icon widths one picture pixel spans.
struct Placement {
    // Not owned: it points at a figure local to renderIcon, so a placement must not outlive that
    // call.
    const Figure* figure;
    Vec2 pictureAnchor;
    Vec2 iconAnchor;
    double iconPerPicturePixel;

    // Inverts the scale around the anchor. With the fish, 0.045 icon widths right of its anchor is
    // 0.045 / 0.0045 = 10 picture pixels right of x = 134.
    Vec2 toPicture(Vec2 icon) const {
        return pictureAnchor + (icon - iconAnchor) * (1.0 / iconPerPicturePixel);
    }
};

// Rounds to the nearest step, so 0.5 gives 128. Clamping first keeps the cast within a byte's
// range.
std::uint8_t toByte(double channel) {
    return static_cast<std::uint8_t>(std::floor(clamp01(channel) * 255.0 + 0.5));
}

// Small icons get more samples per pixel, 64 at size 32 against 9 at size 256, where the pixel
// count already makes the work heavy.
int samplesPerSide(int size) {
    if (size <= 32) return 8;
    if (size <= 64) return 5;
    return 3;
}

} // namespace

Image<Rgba8> renderIcon(int size) {
    const Bird bird;
    const Fish fish;
    // A bust: the bird's head, its thick neck curving down into the plumed shoulder and body
    // at the left, looks at the whole fish at the lower right. The fish lies in front where
    // they meet.
    const Placement placements[] = {
        {&fish, {134, 103}, {0.71, 0.73}, 0.0045},
        {&bird, {40, 50}, {0.38, 0.53}, 0.0115},
    };
    // A darker rim keeps the figures apart from any desktop behind them.
    const double rimIconPixels = 0.8;
    const int samples = samplesPerSide(size);

    Image<Rgba8> icon(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Rgb sum;
            int inside = 0;
            for (int j = 0; j < samples; ++j) {
                for (int i = 0; i < samples; ++i) {
                    const Vec2 at{(x + (i + 0.5) / samples) / size,
                                  (y + (j + 0.5) / samples) / size};
                    // Front to back: the first figure containing the sample wins and ends the
                    // search, so the array order decides what covers what.
                    for (const Placement& placement : placements) {
                        const Vec2 p = placement.toPicture(at);
                        const double d = placement.figure->distance(p);
                        if (d >= 0.0) continue;
                        // Converts the rim to picture pixels for this figure. At size 32 it is
                        // about 5.6 for the fish and 2.2 for the bird, which look equally wide in
                        // the icon.
                        const double rimWidth =
                            rimIconPixels / (size * placement.iconPerPicturePixel);
                        // Reaches full strength at a fifth of the rim's depth and holds it to the
                        // outline, where the colour drops to 65%.
                        const double rim = smoothstep(-rimWidth, -rimWidth * 0.2, d);
                        sum = sum + placement.figure->colour(p) * (1.0 - 0.35 * rim);
                        ++inside;
                        break;
                    }
                }
            }
            // Leaves the pixel transparent black and avoids dividing by zero below.
            if (inside == 0) continue;
            // Averages over the covered samples only, so edge colours are not darkened by the
            // background; alpha alone carries the coverage.
            const Rgb colour = sum * (1.0 / inside);
            icon.at(x, y) = {toByte(colour.r), toByte(colour.g), toByte(colour.b),
                             toByte(static_cast<double>(inside) / (samples * samples))};
        }
    }
    return icon;
}

IndexedImage toSixteenColours(const Image<Rgba8>& icon) {
    IndexedImage out;
    out.width = icon.width;
    out.height = icon.height;
    out.indices.assign(icon.pixels.size(), 0);
    out.opaque.assign(icon.pixels.size(), false);

    struct Colour {
        std::array<int, 3> channels;
        bool operator<(const Colour& other) const { return channels < other.channels; }
    };
    std::vector<Colour> colours;
    for (const Rgba8 p : icon.pixels) {
        // Half coverage counts as opaque: 32 of 64 samples round to 128. Repeated colours stay in
        // the list, so common ones weigh more.
        if (p.a >= 128) colours.push_back({{p.r, p.g, p.b}});
    }
    std::sort(colours.begin(), colours.end());

    // Median cut into 15 colours; entry 0 stays black, for the see-through pixels.
    using Box = std::vector<Colour>;
    std::vector<Box> boxes{colours};
    // Returns the channel with the largest spread and stores that spread in range; on a tie the
    // earlier channel wins.
    const auto widestChannel = [](const Box& box, int* range) {
        int best = 0;
        *range = -1;
        for (int c = 0; c < 3; ++c) {
            const auto [lo, hi] =
                std::minmax_element(box.begin(), box.end(), [c](const Colour& a, const Colour& b) {
                    return a.channels[static_cast<std::size_t>(c)] <
                           b.channels[static_cast<std::size_t>(c)];
                });
            const int span = hi->channels[static_cast<std::size_t>(c)] -
                             lo->channels[static_cast<std::size_t>(c)];
            if (span > *range) {
                *range = span;
                best = c;
            }
        }
        return best;
    };
    while (boxes.size() < 15) {
        std::size_t split = 0;
        long bestScore = -1;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            if (boxes[b].size() < 2) continue;
            int range = 0;
            widestChannel(boxes[b], &range);
            // Favours boxes that are both wide and full. A box of identical colours scores 0, so
            // the loop may stop with fewer than 15.
            const long score = static_cast<long>(range) * static_cast<long>(boxes[b].size());
            if (score > bestScore) {
                bestScore = score;
                split = b;
            }
        }
        if (bestScore <= 0) break;
        Box& box = boxes[split];
        int range = 0;
        const auto channel = static_cast<std::size_t>(widestChannel(box, &range));
        std::stable_sort(box.begin(), box.end(), [channel](const Colour& a, const Colour& b) {
            return a.channels[channel] < b.channels[channel];
        });
        // Cuts by count, not by value: five colours become two and three. The upper half must be
        // copied before the resize drops it, and box must not be used after push_back, which may
        // move the boxes.
        Box upper(box.begin() + static_cast<std::ptrdiff_t>(box.size() / 2), box.end());
        box.resize(box.size() / 2);
        boxes.push_back(std::move(upper));
    }

    std::vector<std::array<int, 3>> palette{{0, 0, 0}};
    for (const Box& box : boxes) {
        std::array<long, 3> total{};
        for (const Colour& c : box) {
            for (std::size_t k = 0; k < 3; ++k)
                total[k] += c.channels[k];
        }
        const long n = static_cast<long>(box.size());
        palette.push_back({static_cast<int>((total[0] + n / 2) / n),
                           static_cast<int>((total[1] + n / 2) / n),
                           static_cast<int>((total[2] + n / 2) / n)});
    }
    // Weighted squared distance, with green counting most. It reads the live palette, so each
    // refinement round sees the previous one's result. Ties go to the lowest index.
    const auto nearest = [&palette](const std::array<int, 3>& c) {
        std::size_t best = 0;
        long bestDistance = -1;
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const long dr = c[0] - palette[i][0];
            const long dg = c[1] - palette[i][1];
            const long db = c[2] - palette[i][2];
            const long distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (bestDistance < 0 || distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        return best;
    };
    // A few rounds of refinement: each colour moves to the mean of the pixels it stands for.
    for (int round = 0; round < 6; ++round) {
        // Three channel sums and a pixel count per entry, gathered in full before any colour
        // moves.
        std::vector<std::array<long, 4>> totals(palette.size(), std::array<long, 4>{});
        for (const Colour& c : colours) {
            auto& t = totals[nearest(c.channels)];
            for (std::size_t k = 0; k < 3; ++k)
                t[k] += c.channels[k];
            ++t[3];
        }
        // Starts at 1 to keep entry 0 black, even when dark opaque pixels are nearest to it.
        for (std::size_t i = 1; i < palette.size(); ++i) {
            const long n = totals[i][3];
            // An entry no pixel chose keeps its colour.
            if (n == 0) continue;
            for (std::size_t k = 0; k < 3; ++k)
                palette[i][k] = static_cast<int>((totals[i][k] + n / 2) / n);
        }
    }

    for (std::size_t i = 0; i < palette.size(); ++i) {
        out.palette[i] = {static_cast<std::uint8_t>(palette[i][0]),
                          static_cast<std::uint8_t>(palette[i][1]),
                          static_cast<std::uint8_t>(palette[i][2])};
    }
    for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
        const Rgba8 p = icon.pixels[i];
        // Must match the threshold used to gather colours. Skipped pixels keep index 0 and stay
        // non-opaque, which tells them apart from opaque black.
        if (p.a < 128) continue;
        out.opaque[i] = true;
        out.indices[i] = static_cast<std::uint8_t>(nearest({p.r, p.g, p.b}));
    }
    return out;
}

} // namespace artgen
