// The picture built into the program: its file layout, the facts of its two figures, and that the
// program embeds exactly this picture.
#include "forms/Bitmap.h"
#include "forms/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The tests read the bitmap file from the path the build supplies and check it at three levels.
// First come the raw bytes of its headers and row padding, then the decoded pixels, which a flood
// fill sorts into connected figures and whose colours are measured against the key. Last, the
// picture decoded from the program's own resource is compared with the one decoded from the file.
// A pixel equal to the key colour belongs to no figure.
constexpr std::uint32_t Key = 0xFF00FF;

// A file that cannot be opened gives an empty vector rather than an error; the size check in the
// first test reports it.
std::vector<std::uint8_t> PictureFile() {
    std::ifstream in(NUBERAPONUKA_PICTURE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads four bytes, lowest first, whatever the machine's byte order. Each byte is widened before
// its shift, since a plain int could overflow at 24 bits. The caller must make sure that at + 3 is
// inside the vector.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// The starting bounds are inside out, so the first pixel sets all four. Right and bottom are
// inclusive.
struct Figure {
    int pixels = 0;
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

// The figures are the 8-connected groups of non-key pixels, in the order first met scanning rows.
std::vector<Figure> Figures(const forms::TBitmap& picture) {
    const int w = picture.Width();
    const int h = picture.Height();
    // Holds the index of each pixel's figure, or -1 while it is unvisited.
    std::vector<int> label(std::size_t(w) * h, -1);
    std::vector<Figure> figures;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (picture.Pixel(x0, y0) == Key || label[std::size_t(y0) * w + x0] >= 0) continue;
            const int id = int(figures.size());
            // The reference stays valid because nothing is added to figures until this fill is
            // done.
            Figure& f = figures.emplace_back();
            // An explicit stack, so a figure of thousands of pixels does not recurse that deep.
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            // Pixels are labelled when pushed, not when popped; otherwise several neighbours could
            // push the same one and it would be counted more than once.
            label[std::size_t(y0) * w + x0] = id;
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                ++f.pixels;
                f.left = std::min(f.left, x);
                f.right = std::max(f.right, x);
                f.top = std::min(f.top, y);
                f.bottom = std::max(f.bottom, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx;
                        int ny = y + dy;
                        // The bounds are tested before the pixel is read. The centre, dx and dy
                        // both 0, needs no test of its own, as it is labelled already.
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h ||
                            picture.Pixel(nx, ny) == Key || label[std::size_t(ny) * w + nx] >= 0)
                            continue;
                        label[std::size_t(ny) * w + nx] = id;
                        todo.push_back({nx, ny});
                    }
            }
        }
    return figures;
}

TEST(PictureAsset, FileIsThe24BitBottomUpBitmapTheWindowNeeds) {
    const auto file = PictureFile();
    // A row is 198 x 3 = 594 bytes, padded to 596; 203 rows make 120988, and the 54 bytes of
    // headers bring it to 121042. The check must stop the test on failure, because the reads below
    // use fixed offsets.
    ASSERT_EQ(file.size(), 121042u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    struct Field {
        const char* name;
        std::size_t at;
        std::uint32_t expected;
    };
    const Field fields[] = {
        {"file size", 2, 121042},         {"pixel offset", 10, 54},
        {"info header size", 14, 40},     {"width", 18, 198},
        {"height (bottom-up)", 22, 203},  {"compression", 30, 0},
        {"image size", 34, 120988},       {"x pixels per metre", 38, 2834},
        {"y pixels per metre", 42, 2834}, {"colours used", 46, 0},
        {"colours important", 50, 0},
    };
    for (const Field& f : fields)
        EXPECT_EQ(U32(file, f.at), f.expected) << f.name;
    // Two 16-bit fields read as one number: the planes in the low half, the bits per pixel in the
    // high half.
    EXPECT_EQ(U32(file, 26), 1u | 24u << 16) << "planes 1, 24 bits per pixel";
    for (int y = 0; y < 203; ++y)
        for (std::size_t pad = 54 + std::size_t(y) * 596 + 594; pad < 54 + (y + 1) * 596u; ++pad)
            ASSERT_EQ(file[pad], 0) << "row padding of stored row " << y;
}

TEST(PictureAsset, KeyAroundTwoSeparateFigures) {
    const forms::TBitmap picture = forms::TBitmap::FromBmp(PictureFile());
    const auto pixels = picture.Pixels();
    // Together with the two figures' counts below this accounts for the whole picture: 27144 +
    // 5138 + 7912 = 40194 = 198 x 203.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), Key), 27144);

    const auto figures = Figures(picture);
    ASSERT_EQ(figures.size(), 2u) << "the bird and the fish, not touching even diagonally";
    // Scanning rows from the top meets the bird's head (y 6) before the fish (y 40).
    const Figure& bird = figures[0];
    // The bounding boxes overlap in columns 70 to 76, so only the connected groups, not the boxes,
    // show that the figures are apart.
    const Figure& fish = figures[1];
    EXPECT_EQ(bird.pixels, 5138);
    EXPECT_EQ(std::tuple(bird.left, bird.top, bird.right, bird.bottom), std::tuple(6, 6, 76, 202));
    EXPECT_EQ(fish.pixels, 7912);
    EXPECT_EQ(std::tuple(fish.left, fish.top, fish.right, fish.bottom),
              std::tuple(70, 40, 197, 165));
}

TEST(PictureAsset, FiguresHaveHardEdgesFarFromTheKeyColour) {
    const forms::TBitmap picture = forms::TBitmap::FromBmp(PictureFile());
    for (std::uint32_t p : picture.Pixels()) {
        if (p == Key) continue;
        const int r = int(p >> 16 & 0xFF);
        const int g = int(p >> 8 & 0xFF);
        const int b = int(p & 0xFF);
        // The sum of the three channel differences from 255, 0, 255. White gives 255 and passes;
        // 0xFF10FF gives 16 and fails.
        const int distance = std::abs(r - 255) + g + std::abs(b - 255);
        ASSERT_GE(distance, 200) << std::hex << "pixel 0x" << p << " fringes the key colour";
    }
}

TEST(PictureAsset, TheProgramEmbedsExactlyThisPicture) {
    const forms::TBitmap asset = forms::TBitmap::FromBmp(PictureFile());
    const forms::TBitmap embedded =
        forms::TBitmap::FromKeyRuns(forms::LoadResource("IMAGE1_PICTURE"));
    // The sizes are compared first, since equal pixel sequences could still be split into rows of
    // different lengths.
    ASSERT_EQ(embedded.Width(), asset.Width());
    ASSERT_EQ(embedded.Height(), asset.Height());
    EXPECT_TRUE(std::ranges::equal(embedded.Pixels(), asset.Pixels()));
    EXPECT_EQ(embedded.XPelsPerMeter(), asset.XPelsPerMeter());
    EXPECT_EQ(embedded.YPelsPerMeter(), asset.YPelsPerMeter());
}

} // namespace
