/*
 * Finds hollow character-sized boxes in a screenshot by separating ink from ground and then
 * examining each connected piece of ink. The Ink constructor takes the commonest colour as ground
 * and marks the pixels sufficiently darker than it. EmptyBoxes passes that mask to Strokes, which
 * flood-fills each piece down to a bounding rectangle, and keeps the rectangles that IsEmptyBox
 * accepts.
 */
#include "Glyphs.h"

#include <algorithm>
#include <unordered_map>

namespace wine {
namespace {

// Boxes the size of a character of the system's UI faces at 8 to 12 points; smaller strokes
// are parts of glyphs, larger rectangles are frames (buttons, the menu's own edge).
constexpr int MinBoxWidth = 4;
constexpr int MinBoxHeight = 7;
constexpr int MaxBoxSide = 24;

// How much darker than the ground a pixel must be to be ink: less than the lightest edge of an
// anti-aliased stroke.
constexpr int InkContrast = 30;

// Weighted brightness from 0 to 255 of a pixel with red in bits 16 to 23; the weights add up to
// 1000. Pure red gives 255 * 299 / 1000 = 76.
int Luminance(std::uint32_t rgb) {
    const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return (r * 299 + g * 587 + b * 114) / 1000;
}

// 8-connected components of ink, by their bounding boxes.
std::vector<e2e::Rect> Strokes(const Ink& ink, int width, int height) {
    std::vector<e2e::Rect> strokes;
    e2e::Mask seen(width, height);
    std::vector<e2e::Point> pending;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (seen.At(x, y) || !ink.At(x, y)) continue;
            seen.Set(x, y, true);
            int left = x, right = x, top = y, bottom = y;
            pending.push_back({x, y});
            while (!pending.empty()) {
                const e2e::Point p = pending.back();
                pending.pop_back();
                left = std::min(left, p.x);
                right = std::max(right, p.x);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x + dx, ny = p.y + dy;
                        // Neighbours of a border pixel can lie one step outside the image, so
                        // Ink::At has to answer false there.
                        if (!ink.At(nx, ny) || seen.At(nx, ny)) continue;
                        // Marked when pushed, not when popped, so that a pixel with several inked
                        // neighbours enters the stack once.
                        seen.Set(nx, ny, true);
                        pending.push_back({nx, ny});
                    }
            }
            strokes.push_back({left, top, right - left + 1, bottom - top + 1});
        }
    return strokes;
}

// Tolerates gaps in the outline but no ink inside. For a 6 by 9 rectangle the outline has 26
// pixels, of which at least 24 must be ink (240 >= 234), and the 2 by 5 pixels in the middle must
// be clear. The ring just within the outline is not counted, which leaves room for blurred edges.
bool IsEmptyBox(const Ink& ink, const e2e::Rect& r) {
    if (r.width < MinBoxWidth || r.height < MinBoxHeight || r.width > MaxBoxSide ||
        r.height > MaxBoxSide)
        return false;
    std::size_t outline = 0, outlineInk = 0, inside = 0, insideInk = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            const bool edge =
                x == r.x || y == r.y || x == r.x + r.width - 1 || y == r.y + r.height - 1;
            const bool deepInside =
                x > r.x + 1 && y > r.y + 1 && x < r.x + r.width - 2 && y < r.y + r.height - 2;
            const bool inked = ink.At(x, y);
            if (edge) {
                ++outline;
                outlineInk += inked;
            } else if (deepInside) {
                ++inside;
                insideInk += inked;
            }
        }
    return inside > 0 && outlineInk * 10 >= outline * 9 && insideInk == 0;
}

} // namespace

Ink::Ink(const e2e::Image& image) : ink_(image.width, image.height) {
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t pixel : image.pixels)
        ++counts[pixel];
    const auto ground = std::max_element(counts.begin(), counts.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
    // An image without pixels has no ground colour, and the mask stays as it was constructed.
    if (ground == counts.end()) return;
    const int groundLuminance = Luminance(ground->first);
    // The difference is signed, so pixels lighter than the ground are not ink. On a ground of 255,
    // a luminance of 225 counts and 226 does not.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ink_.Set(x, y, groundLuminance - Luminance(image.At(x, y)) >= InkContrast);
}

std::vector<e2e::Rect> EmptyBoxes(const Ink& ink) {
    std::vector<e2e::Rect> boxes;
    const e2e::Mask& mask = ink.Mask();
    for (const e2e::Rect& stroke : Strokes(ink, mask.width, mask.height))
        if (IsEmptyBox(ink, stroke)) boxes.push_back(stroke);
    return boxes;
}

} // namespace wine
