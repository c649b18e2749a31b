// What a form's window shows, as every realization takes it: the form's colour under its images
// (clipped to the client area), which pixels are see-through, the shape's runs and the pixels
// with alpha.
#include "forms/Form.h"
#include "forms/FormPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using forms::FormPicture;

constexpr std::uint32_t Key = 0xFF00FF; // the form's colour key, clFuchsia
constexpr std::uint32_t White = 0xFFFFFF;

// 3 x 2 in key-run coding: row 0 is key, 0x112233, key; row 1 is 0x445566, 0x778899, key.
std::vector<std::uint8_t> SmallPicture() {
    return {'K', 'R', 'U', 'N',  3,    0,    2,    0,    0xFF, 0x00, 0xFF, 0x00, 0,
            0,   0,   0,   0,    0,    0,    0,    1,    1,    0x33, 0x22, 0x11, 1,
            0,   0,   2,   0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 1,    0};
}

struct Case {
    const char* name;
    int left, top; // the image's place on a 4 x 3 form
    // Turns the form's colour key on. The pixels expected are the same either way, as the first
    // and third cases show: key pixels keep their colour in the picture and only drop out of the
    // runs.
    bool keyed;
    // Row by row from the top, four to a row, as 0xRRGGBB with the top byte zero.
    std::vector<std::uint32_t> pixels;
    // Each run is x, y, width, in order of row and then x. In the first case row 1 is White, Key,
    // 0x112233, Key, so it gives {0, 1, 1} and {2, 1, 1}.
    std::vector<FormPicture::Run> runs;
};

TEST(FormPicture, ComposesTheImagesOnTheFormsColourAndFindsTheSeeThroughPixels) {
    // In the clipped case the image's row 1 lands on the form's row 0 at columns 2 and 3. Its key
    // pixel would be column 4 and is cut off, so every row is one full run although the form is
    // keyed.
    const Case cases[] = {
        {"inside",
         1,
         1,
         true,
         {White, White, White, White, White, Key, 0x112233, Key, White, 0x445566, 0x778899, Key},
         {{0, 0, 4}, {0, 1, 1}, {2, 1, 1}, {0, 2, 3}}},
        {"clipped at the top and the right",
         2,
         -1,
         true,
         {White, White, 0x445566, 0x778899, White, White, White, White, White, White, White, White},
         {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}}},
        {"without a colour key",
         1,
         1,
         false,
         {White, White, White, White, White, Key, 0x112233, Key, White, 0x445566, 0x778899, Key},
         {{0, 0, 4}, {0, 1, 4}, {0, 2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forms::TForm form(nullptr);
        form.ClientWidth = 4;
        form.ClientHeight = 3;
        form.Color = forms::clWhite;
        form.TransparentColor = c.keyed;
        // Set in every case, so the third shows that the key colour alone hides nothing while
        // TransparentColor is false.
        form.TransparentColorValue = forms::clFuchsia;
        forms::TImage image(&form);
        image.SetParent(&form);
        image.Left = c.left;
        image.Top = c.top;
        image.Width = 3;
        image.Height = 2;
        image.SetPicture(forms::TBitmap::FromKeyRuns(SmallPicture()));

        const FormPicture picture = forms::ComposeFormPicture(form);
        ASSERT_EQ(picture.width, 4);
        ASSERT_EQ(picture.height, 3);
        EXPECT_EQ(picture.pixels, c.pixels);
        EXPECT_EQ(picture.runs, c.runs);
        // Built from the expected runs, not from picture.runs, so that a mistake in the picture's
        // runs cannot hide the same mistake in its mask.
        std::vector<bool> visible(c.pixels.size());
        for (const FormPicture::Run& run : c.runs)
            for (int x = run.x; x < run.x + run.width; ++x)
                visible[std::size_t(run.y) * 4 + std::size_t(x)] = true;
        EXPECT_EQ(picture.visible, visible);
        // A keyed form is still wholly visible when no key pixel falls inside the client area, as
        // in the clipped case.
        const bool keyShows = std::ranges::find(c.pixels, Key) != c.pixels.end();
        EXPECT_EQ(picture.AllVisible(), !(c.keyed && keyShows));
        // A see-through pixel becomes 0, colour and alpha alike. The others get alpha 0xFF, which
        // leaves premultiplied colours as they were: 0x112233 becomes 0xFF112233.
        const std::vector<std::uint32_t> argb = picture.PremultipliedArgb();
        for (std::size_t i = 0; i < argb.size(); ++i)
            EXPECT_EQ(argb[i], c.keyed && c.pixels[i] == Key ? 0u : 0xFF000000u | c.pixels[i])
                << "pixel " << i;
        // Premultiply overwrites the pixels, so it works on a copy and must agree with the result
        // returned above.
        FormPicture inPlace = picture;
        inPlace.Premultiply();
        EXPECT_EQ(inPlace.pixels, argb);
    }
}

// The rectangles cover the visible pixels exactly, once each, stacking runs of one x and width
// in consecutive rows and no others.
TEST(FormPicture, VisibleRectanglesStackTheRunsOfOneXAndWidth) {
    using Rect = FormPicture::Rectangle;
    struct Shape {
        const char* name;
        std::vector<const char*> rows; // '#' visible
        // Each is x, y, width, height. The comparison is by order too: by top row, then from left
        // to right.
        std::vector<Rect> rectangles;
    };
    const Shape shapes[] = {
        {"a block", {"###", "###"}, {{0, 0, 3, 2}}},
        {"a U, its posts side by side",
         {"#.#", "#.#", "###"},
         {{0, 0, 1, 2}, {2, 0, 1, 2}, {0, 2, 3, 1}}},
        {"a run that widens starts anew", {"##.", "###", "###"}, {{0, 0, 2, 1}, {0, 1, 3, 2}}},
        {"a row between ends the stack", {"#..", "...", "#.."}, {{0, 0, 1, 1}, {0, 2, 1, 1}}},
        {"a run that moves aside", {".#", "#."}, {{1, 0, 1, 1}, {0, 1, 1, 1}}},
        {"nothing", {"..", ".."}, {}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        // Filled by hand with the size, mask and runs only; the pixels stay empty.
        FormPicture picture;
        picture.height = int(shape.rows.size());
        // The first row gives the width, so a shape needs at least one row and all its rows the
        // same length.
        picture.width = int(std::string_view(shape.rows[0]).size());
        for (int y = 0; y < picture.height; ++y) {
            const std::string_view row = shape.rows[y];
            for (int x = 0; x < picture.width; ++x) {
                picture.visible.push_back(row[x] == '#');
                // A run starts at a '#' with none to its left. Testing x == 0 first keeps row[x -
                // 1] inside the row.
                if (row[x] == '#' && (x == 0 || row[x - 1] != '#'))
                    picture.runs.push_back(
                        {x, y,
                         int(row.find('.', x) == row.npos ? row.size() - x
                                                          : row.find('.', x) - x)});
            }
        }
        const std::vector<Rect> rectangles = picture.VisibleRectangles();
        EXPECT_EQ(rectangles, shape.rectangles);
        // Counts instead of flags: a gap shows as 0 and an overlap as 2, where each visible pixel
        // must have exactly 1.
        std::vector<int> covered(picture.visible.size(), 0);
        for (const Rect& r : rectangles)
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x)
                    ++covered[std::size_t(y * picture.width + x)];
        for (std::size_t i = 0; i < covered.size(); ++i)
            EXPECT_EQ(covered[i], picture.visible[i] ? 1 : 0) << "pixel " << i;
    }
}

} // namespace
