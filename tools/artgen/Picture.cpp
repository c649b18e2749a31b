/*
 * Draws two distance-field figures with hard edges on the key colour, and checks a finished
 * picture against the same table of pixel counts and boxes that steers the drawing. For each
 * figure the coverage is settled first, giving a list of pixels and an outline threshold, and the
 * listed pixels are then painted with that threshold. The check works from the picture's pixels
 * alone: it counts key pixels and rebuilds the figures by flood fill, so it needs nothing from the
 * drawing step. Both halves read the facts table, whose order must match the figure list in the
 * renderer.
 */
#include "Picture.h"

#include "Figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace artgen {

const std::vector<FigureFacts>& pictureFacts() {
    // Each row is name, pixel count, left, top, right, bottom. The bird's box thus offers 71 x 197
    // = 13987 candidates, of which 5138 are taken. The two boxes overlap in columns 70 to 76, so
    // the boxes alone do not keep the figures apart.
    static const std::vector<FigureFacts> facts{
        {"bird", 5138, 6, 6, 76, 202},
        {"fish", 7912, 70, 40, 197, 165},
    };
    return facts;
}

// Sums the absolute channel differences: the key itself gives 0, white gives 255 and black gives
// 255 + 0 + 255 = 510.
int keyDistance(Rgb8 colour) {
    return std::abs(colour.r - kKeyColour.r) + std::abs(colour.g - kKeyColour.g) +
           std::abs(colour.b - kKeyColour.b);
}

namespace {

constexpr int kSubsamples = 4; // per side of a pixel, for colour only

Vec2 pixelCentre(int x, int y) {
    return {x + 0.5, y + 0.5};
}

// Adding 0.5 before the floor rounds to the nearest step: 0.5 becomes 128, and 1.0 gives
// floor(255.5) = 255, which still fits a byte.
std::uint8_t toByte(double channel) {
    return static_cast<std::uint8_t>(std::floor(clamp01(channel) * 255.0 + 0.5));
}

// Which pixels a figure covers. The figure's distance field decides: the pixels nearest the
// inside win, as many as the figure must have, and the threshold where that count is reached
// becomes the outline. On each side of the bounding box the pixel most inside is taken for
// sure, so the box is exact too. Ties go to the earlier pixel in row order.
struct Coverage {
    std::vector<std::size_t> pixels;
    // Distance of the last pixel taken in sorted order. Pixels taken for a side of the box may lie
    // beyond it.
    double threshold = 0;
};

Coverage chooseCoverage(const Figure& figure, const FigureFacts& facts) {
    struct Candidate {
        double distance;
        std::size_t index;
        // The index breaks ties, which makes the order total; std::sort is not stable, so equal
        // distances could otherwise be picked differently.
        bool operator<(const Candidate& other) const {
            return distance != other.distance ? distance < other.distance : index < other.index;
        }
    };
    std::vector<Candidate> candidates;
    const std::size_t width = kPictureWidth;
    for (int y = facts.top; y <= facts.bottom; ++y) {
        for (int x = facts.left; x <= facts.right; ++x) {
            candidates.push_back(
                {figure.distance(pixelCentre(x, y)),
                 static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)});
        }
    }
    const auto onSide = [&](const Candidate& c, int side) {
        const int x = static_cast<int>(c.index % width);
        const int y = static_cast<int>(c.index / width);
        return (side == 0 && x == facts.left) || (side == 1 && x == facts.right) ||
               (side == 2 && y == facts.top) || (side == 3 && y == facts.bottom);
    };
    std::vector<Candidate> chosen;
    for (int side = 0; side < 4; ++side) {
        const Candidate* best = nullptr;
        for (const Candidate& c : candidates) {
            if (onSide(c, side) && (best == nullptr || c < *best)) best = &c;
        }
        if (std::none_of(chosen.begin(), chosen.end(),
                         [best](const Candidate& c) { return c.index == best->index; })) {
            // Stored by value, because best points into candidates, which is sorted afterwards. A
            // pixel that is best for two sides, as a corner can be, is entered once, so the count
            // stays exact.
            chosen.push_back(*best);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    Coverage coverage;
    for (const Candidate& c : chosen)
        coverage.pixels.push_back(c.index);
    const auto alreadyChosen = [&chosen](std::size_t index) {
        return std::any_of(chosen.begin(), chosen.end(),
                           [index](const Candidate& c) { return c.index == index; });
    };
    for (const Candidate& c : candidates) {
        // The side pixels count towards the total: with four of them, the bird takes 5134 more
        // from the sorted list.
        if (coverage.pixels.size() == static_cast<std::size_t>(facts.pixels)) break;
        if (alreadyChosen(c.index)) continue;
        coverage.pixels.push_back(c.index);
        coverage.threshold = c.distance;
    }
    // How far the figure's outline had to move to reach its pixel count, and where that outline
    // would lie without the box: together they tell how well the drawing fits its facts.
    int low[2] = {kPictureWidth, kPictureHeight};
    int high[2] = {-1, -1};
    for (int y = -40; y < kPictureHeight + 40; ++y) {
        for (int x = -40; x < kPictureWidth + 40; ++x) {
            if (figure.distance(pixelCentre(x, y)) > coverage.threshold) continue;
            low[0] = std::min(low[0], x);
            low[1] = std::min(low[1], y);
            high[0] = std::max(high[0], x);
            high[1] = std::max(high[1], y);
        }
    }
    std::printf("%s: outline moved %+.3f px, unclipped box x %d..%d, y %d..%d\n",
                facts.name.c_str(), coverage.threshold, low[0], high[0], low[1], high[1]);
    return coverage;
}

Rgb8 paintPixel(const Figure& figure, int x, int y, double threshold) {
    Rgb sum;
    int samples = 0;
    for (int j = 0; j < kSubsamples; ++j) {
        for (int i = 0; i < kSubsamples; ++i) {
            // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in each direction.
            const Vec2 p{x + (i + 0.5) / kSubsamples, y + (j + 0.5) / kSubsamples};
            // Samples outside the outline are left out of the average, so an edge pixel is not
            // blended with the background.
            if (figure.distance(p) > threshold) continue;
            sum = sum + figure.colour(p);
            ++samples;
        }
    }
    // A side pixel beyond the threshold may have no sample inside the outline; the colour at its
    // centre is used then, which also avoids dividing by zero.
    const Rgb colour = samples > 0 ? sum * (1.0 / samples) : figure.colour(pixelCentre(x, y));
    return {toByte(colour.r), toByte(colour.g), toByte(colour.b)};
}

} // namespace

Image<Rgb8> renderPicture() {
    Image<Rgb8> picture(kPictureWidth, kPictureHeight, kKeyColour);
    const Bird bird;
    const Fish fish;
    // Same order as pictureFacts(), since one index selects from both. A pixel covered by both
    // figures would keep the fish's colour, and checkPicture would then find too many key pixels.
    const Figure* figures[] = {&bird, &fish};
    for (std::size_t f = 0; f < pictureFacts().size(); ++f) {
        const Coverage coverage = chooseCoverage(*figures[f], pictureFacts()[f]);
        for (const std::size_t index : coverage.pixels) {
            const int x = static_cast<int>(index % kPictureWidth);
            const int y = static_cast<int>(index / kPictureWidth);
            picture.pixels[index] = paintPixel(*figures[f], x, y, coverage.threshold);
        }
    }
    return picture;
}

std::vector<std::string> checkPicture(const Image<Rgb8>& picture) {
    std::vector<std::string> broken;
    const auto report = [&broken](const std::string& line) { broken.push_back(line); };
    // The facts hold for this size only, so a mismatch ends the check at once; the later failures
    // are gathered together.
    if (picture.width != kPictureWidth || picture.height != kPictureHeight) {
        report("the picture is not " + std::to_string(kPictureWidth) + " x " +
               std::to_string(kPictureHeight));
        return broken;
    }

    int keyPixels = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb8 c = picture.at(x, y);
            // Only the exact key colour is background. A near miss such as 250,0,255 has distance
            // 5 and is reported, yet it still counts as a figure pixel in the steps below.
            if (c == kKeyColour) {
                ++keyPixels;
            } else if (keyDistance(c) < kMinKeyDistance) {
                report("pixel " + std::to_string(x) + "," + std::to_string(y) +
                       " is too near the key colour (" + std::to_string(keyDistance(c)) + ")");
            }
        }
    }
    int figurePixels = 0;
    for (const FigureFacts& facts : pictureFacts())
        figurePixels += facts.pixels;
    // With the present facts this expects 198 * 203 - (5138 + 7912) = 27144 key pixels.
    if (keyPixels != picture.width * picture.height - figurePixels) {
        report(std::to_string(keyPixels) + " key pixels, not " +
               std::to_string(picture.width * picture.height - figurePixels));
    }

    // The figures are the 8-connected groups of non-key pixels.
    std::vector<FigureFacts> found;
    std::vector<bool> seen(picture.pixels.size(), false);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (seen[picture.index(x, y)] || picture.at(x, y) == kKeyColour) continue;
            FigureFacts group{"", 0, x, y, x, y};
            std::vector<std::pair<int, int>> pending{{x, y}};
            // Marked when pushed rather than when popped, so a pixel reached from several
            // neighbours enters the stack once and is counted once.
            seen[picture.index(x, y)] = true;
            while (!pending.empty()) {
                const auto [px, py] = pending.back();
                pending.pop_back();
                ++group.pixels;
                group.left = std::min(group.left, px);
                group.right = std::max(group.right, px);
                group.top = std::min(group.top, py);
                group.bottom = std::max(group.bottom, py);
                // Diagonal steps count, so figures that touch only at a corner merge into one
                // group and match neither set of facts.
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = px + dx;
                        const int ny = py + dy;
                        if (nx < 0 || ny < 0 || nx >= picture.width || ny >= picture.height)
                            continue;
                        if (seen[picture.index(nx, ny)] || picture.at(nx, ny) == kKeyColour)
                            continue;
                        seen[picture.index(nx, ny)] = true;
                        pending.push_back({nx, ny});
                    }
                }
            }
            found.push_back(group);
        }
    }
    for (const FigureFacts& want : pictureFacts()) {
        const bool present = std::any_of(found.begin(), found.end(), [&want](const FigureFacts& g) {
            return g.pixels == want.pixels && g.left == want.left && g.top == want.top &&
                   g.right == want.right && g.bottom == want.bottom;
        });
        if (!present) report("no separate figure matches the " + want.name);
    }
    // Catches stray specks even when both figures match. Each group is listed as
    // count@left,top-right,bottom, for instance 5138@6,6-76,202.
    if (found.size() != pictureFacts().size()) {
        std::string sizes;
        for (const FigureFacts& g : found) {
            sizes += " " + std::to_string(g.pixels) + "@" + std::to_string(g.left) + "," +
                     std::to_string(g.top) + "-" + std::to_string(g.right) + "," +
                     std::to_string(g.bottom);
        }
        report(std::to_string(found.size()) + " separate figures instead of " +
               std::to_string(pictureFacts().size()) + ":" + sizes);
    }
    return broken;
}

} // namespace artgen
