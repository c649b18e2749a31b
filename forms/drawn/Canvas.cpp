/*
 * Draws shapes and text into a block of 32-bit pixels, through pixman when an image could be made
 * over them and with plain loops otherwise. Rounded rectangles, ellipses and lines are turned into
 * convex outlines that all end in FillConvexPolygon, which picks between the two ways. Text is
 * shaped into runs, whose glyph coverage is composited a run at a time or glyph by glyph. Both
 * ways write the same memory, so plain fills and composited shapes can be mixed in any order,
 * later ones covering earlier ones.
 */
#include "Canvas.h"

#include "Libraries.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace forms::drawn {
namespace {

// Full alpha makes the premultiplied and the plain form of a colour the same, so no channel needs
// scaling: {0x12, 0x34, 0x56} packs to 0xFF123456.
std::uint32_t Opaque(Rgb colour) {
    return 0xFF000000u | std::uint32_t{colour.r} << 16 | std::uint32_t{colour.g} << 8 | colour.b;
}

// Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so the ends map
// exactly: 0 stays 0, 0x80 becomes 0x8080 and 255 becomes 65535.
pixman_color_t PixmanColour(Rgb colour) {
    return {static_cast<std::uint16_t>(colour.r * 257), static_cast<std::uint16_t>(colour.g * 257),
            static_cast<std::uint16_t>(colour.b * 257), 0xFFFF};
}

// 16.16 fixed point, rounded to the nearest step: 1.5 becomes 98304. The format holds coordinates
// from -32768 to just under 32768.
pixman_fixed_t Fixed(double v) {
    return static_cast<pixman_fixed_t>(std::lround(v * 65536));
}

// Points along an arc around `centre`, from `from` radians to `to`, both ends included.
void AppendArc(std::vector<PointF>& outline, PointF centre, double radiusX, double radiusY,
               double from, double to) {
    const double sweep = std::abs(to - from);
    // Each step turns at most pi/16, so a sweep of pi/2 takes 8 steps and a full circle 32. The
    // minimum of two also keeps a zero sweep from dividing by zero below.
    const int steps = std::max(2, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 16))));
    for (int i = 0; i <= steps; ++i) {
        const double angle = from + (to - from) * i / steps;
        outline.push_back(
            {centre.x + radiusX * std::cos(angle), centre.y + radiusY * std::sin(angle)});
    }
}

} // namespace

// The size is clamped before the pixels are allocated from it, which relies on size_ being
// declared ahead of pixels_. The pixels start as zero. The image borrows their memory, so pixels_
// must never be resized while it exists; it stays null without the libraries or for an empty
// canvas, and drawing then takes the plain paths.
Canvas::Canvas(TSize size, bool withAlpha)
    : libraries_(LoadLibraries()), size_{std::max(0, size.Width), std::max(0, size.Height)},
      withAlpha_(withAlpha), pixels_(static_cast<std::size_t>(size_.Width) * size_.Height) {
    if (libraries_ && !pixels_.empty())
        image_ = libraries_->pixman_image_create_bits(withAlpha ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8,
                                                      size_.Width, size_.Height, pixels_.data(),
                                                      size_.Width * 4);
}

// An image exists only if the libraries were loaded, so the one test covers both pointers. It is
// released here, before the pixels it points at are destroyed.
Canvas::~Canvas() {
    if (image_) libraries_->pixman_image_unref(image_);
}

// Clips to the canvas and overwrites without blending: on a canvas 100 wide, x = -5 with width 20
// fills columns 0 to 14.
void Canvas::FillRect(Rect area, Rgb colour) {
    const int left = std::max(0, area.x);
    const int top = std::max(0, area.y);
    const int right = std::min(size_.Width, area.x + area.width);
    const int bottom = std::min(size_.Height, area.y + area.height);
    if (right <= left || bottom <= top) return;
    const std::uint32_t pixel = Opaque(colour);
    for (int y = top; y < bottom; ++y)
        std::fill_n(&pixels_[static_cast<std::size_t>(y) * size_.Width + left], right - left,
                    pixel);
}

void Canvas::FillConvexPolygon(std::span<const PointF> outline, Rgb colour) {
    // Fewer than three points enclose nothing, and the unsigned size() - 2 below would wrap
    // around.
    if (outline.size() < 3) return;
    if (!image_) {
        FillPlainPolygon(outline, colour);
        return;
    }
    // A fan from the first point covers a convex outline exactly; its triangles are
    // rasterized with anti-aliased edges into one 8-bit mask, through which the colour goes
    // over the canvas, as the X server composites a triangle fan.
    std::vector<pixman_triangle_t> fan;
    fan.reserve(outline.size() - 2);
    const pixman_point_fixed_t first{Fixed(outline[0].x), Fixed(outline[0].y)};
    // n points give n - 2 triangles: four corners become (0, 1, 2) and (0, 2, 3).
    for (std::size_t i = 1; i + 1 < outline.size(); ++i)
        fan.push_back({first,
                       {Fixed(outline[i].x), Fixed(outline[i].y)},
                       {Fixed(outline[i + 1].x), Fixed(outline[i + 1].y)}});
    const Libraries& f = *libraries_;
    const pixman_color_t fill = PixmanColour(colour);
    pixman_image_t* source = f.pixman_image_create_solid_fill(&fill);
    if (!source) return;
    // Coverage from neighbouring triangles adds up in the shared mask, so the edges inside the fan
    // leave no seams in the shape.
    f.pixman_composite_triangles(PIXMAN_OP_OVER, source, image_, PIXMAN_a8, 0, 0, 0, 0,
                                 static_cast<int>(fan.size()), fan.data());
    f.pixman_image_unref(source);
}

// Without pixman: every pixel whose centre lies inside, in the colour itself.
void Canvas::FillPlainPolygon(std::span<const PointF> outline, Rgb colour) {
    // Reading the first point relies on the caller having turned away outlines of fewer than
    // three.
    double top = outline[0].y;
    double bottom = outline[0].y;
    for (const PointF& p : outline) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const std::uint32_t pixel = Opaque(colour);
    const int firstRow = std::max(0, static_cast<int>(std::floor(top)));
    const int lastRow = std::min(size_.Height - 1, static_cast<int>(std::ceil(bottom)));
    for (int y = firstRow; y <= lastRow; ++y) {
        const double centre = y + 0.5;
        // The bounds start crossed over, so a row that no edge crosses gives an empty span.
        double left = size_.Width;
        double right = 0;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const PointF a = outline[i];
            const PointF b = outline[(i + 1) % outline.size()];
            // The half-open test counts a vertex lying exactly on the row's centre consistently
            // for both its edges. It also skips horizontal edges, so the division below never
            // meets a zero height.
            if ((centre < a.y) == (centre < b.y)) continue; // the edge does not cross the row
            const double x = a.x + (centre - a.y) / (b.y - a.y) * (b.x - a.x);
            left = std::min(left, x);
            right = std::max(right, x);
        }
        // A pixel is filled when its centre lies from left up to, but not including, right: 2.3 to
        // 5.5 fills columns 2 to 4, as the centre of column 5 is exactly 5.5.
        const int from = std::max(0, static_cast<int>(std::ceil(left - 0.5)));
        const int to = std::min(size_.Width, static_cast<int>(std::ceil(right - 0.5)));
        for (int x = from; x < to; ++x)
            pixels_[static_cast<std::size_t>(y) * size_.Width + x] = pixel;
    }
}

void Canvas::FillRoundedRect(double x, double y, double width, double height, double radius,
                             Rgb colour) {
    // Opposite corners may not overlap: a 20 by 10 rectangle asked for radius 8 gets 5, which
    // makes its short ends half circles.
    radius = std::min({radius, width / 2, height / 2});
    if (radius <= 0) {
        const PointF corners[] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
        FillConvexPolygon(corners, colour);
        return;
    }
    constexpr double pi = std::numbers::pi;
    std::vector<PointF> outline;
    // With y growing downwards, -pi/2 points up, so the arcs run clockwise from the top-right
    // corner. Their order matters: the straight sides are simply the jumps from one arc's end to
    // the next one's start.
    AppendArc(outline, {x + width - radius, y + radius}, radius, radius, -pi / 2, 0);
    AppendArc(outline, {x + width - radius, y + height - radius}, radius, radius, 0, pi / 2);
    AppendArc(outline, {x + radius, y + height - radius}, radius, radius, pi / 2, pi);
    AppendArc(outline, {x + radius, y + radius}, radius, radius, pi, 3 * pi / 2);
    FillConvexPolygon(outline, colour);
}

void Canvas::FillEllipse(PointF centre, double radiusX, double radiusY, Rgb colour) {
    std::vector<PointF> outline;
    AppendArc(outline, centre, radiusX, radiusY, 0, 2 * std::numbers::pi);
    // A full turn yields 33 points, of which 32 are distinct.
    outline.pop_back(); // the last point repeats the first
    FillConvexPolygon(outline, colour);
}

void Canvas::StrokePolyline(std::span<const PointF> points, double width, Rgb colour) {
    const double half = width / 2;
    // Convex pieces: a band along each segment and a disc at each point, for round joins and
    // ends alike.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PointF a = points[i];
        const PointF b = points[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Repeated points have no direction and would divide by zero; their discs still cover the
        // spot.
        if (length <= 0) continue;
        // Perpendicular to the segment and half the width long: from (0, 0) to (10, 0) at width 4
        // it is (0, 2), so the band spans y from -2 to 2.
        const PointF normal{-(b.y - a.y) / length * half, (b.x - a.x) / length * half};
        const PointF band[] = {{a.x + normal.x, a.y + normal.y},
                               {b.x + normal.x, b.y + normal.y},
                               {b.x - normal.x, b.y - normal.y},
                               {a.x - normal.x, a.y - normal.y}};
        FillConvexPolygon(band, colour);
    }
    // A single point has no segment and so comes out as a round dot.
    for (const PointF& p : points)
        FillEllipse(p, half, half, colour);
}

// One glyph's coverage, the colour going over the canvas through it.
void Canvas::DrawMask(int x, int y, const GlyphMask& mask, Rgb colour) {
    if (mask.width <= 0 || mask.height <= 0) return;
    // The mask's left counts rightwards from the pen, its top upwards from the baseline: baseline
    // 20 with top 12 starts at row 8.
    const int left = x + mask.left;
    const int top = y - mask.top;
    // Runs without a face are drawn through here even when pixman is present, so both branches are
    // in use.
    if (image_) {
        const Libraries& f = *libraries_;
        // The image borrows the glyph's bytes instead of copying them. The const_cast only
        // satisfies pixman's signature, since a mask is read and not written.
        pixman_image_t* coverage = f.pixman_image_create_bits(
            PIXMAN_a8, mask.width, mask.height,
            reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(mask.coverage.data())),
            mask.stride);
        const pixman_color_t fill = PixmanColour(colour);
        pixman_image_t* source = f.pixman_image_create_solid_fill(&fill);
        if (coverage && source)
            f.pixman_image_composite32(PIXMAN_OP_OVER, source, coverage, image_, 0, 0, 0, 0, left,
                                       top, mask.width, mask.height);
        // Either creation may have failed on its own, so each is released separately.
        if (source) f.pixman_image_unref(source);
        if (coverage) f.pixman_image_unref(coverage);
        return;
    }
    // Without pixman the glyphs come from a fallback font, whose pixels are in or out.
    const std::uint32_t pixel = Opaque(colour);
    for (int row = 0; row < mask.height; ++row)
        for (int column = 0; column < mask.width; ++column) {
            const int px = left + column;
            const int py = top + row;
            // Clipping is done per pixel here, as a glyph may hang over any edge of the canvas.
            if (px < 0 || py < 0 || px >= size_.Width || py >= size_.Height) continue;
            if (mask.coverage[static_cast<std::size_t>(row) * mask.stride + column] >= 0x80)
                pixels_[static_cast<std::size_t>(py) * size_.Width + px] = pixel;
        }
}

int Canvas::DrawText(FontSet& font, int x, int baseline, std::string_view text, Rgb colour,
                     std::optional<ByteRange> underline, int underlineThickness) {
    const int underlineY = baseline + std::max(1, (font.Descent() + 1) / 2);
    pixman_glyph_cache_t* cache = font.GlyphCache();
    int pen = x;
    for (const FontSet::Run& run : font.Shape(text, underline)) {
        if (run.face && image_ && cache) {
            // The run's glyphs added into one mask and composited through it at once, as the
            // X server draws a string of glyphs with a mask format.
            const Libraries& f = *libraries_;
            // Subpixel glyphs go through a mask of three coverages, each channel composited
            // through its own.
            f.pixman_glyph_cache_freeze(cache);
            // These entries hold pointers into the cache. It stays frozen until they have been
            // composited, because thawing may evict glyphs; pixman also accepts insertions only
            // while it is frozen.
            std::vector<pixman_glyph_t> glyphs;
            bool subpixel = false;
            int at = pen;
            for (unsigned index : run.glyphs) {
                const GlyphMask* mask = font.Glyph(run, index);
                if (!mask) continue;
                void* const fontKey = run.face;
                // Adding one keeps glyph index 0 from becoming a null key.
                void* const glyphKey = reinterpret_cast<void*>(std::uintptr_t{index} + 1);
                const void* cached = f.pixman_glyph_cache_lookup(cache, fontKey, glyphKey);
                // One subpixel glyph switches the whole run to the three-channel mask.
                subpixel = subpixel || mask->subpixel;
                // A glyph without pixels, such as a space, gets no image but still moves the
                // position on below.
                if (!cached && mask->width > 0 && mask->height > 0) {
                    pixman_image_t* image = f.pixman_image_create_bits(
                        mask->subpixel ? PIXMAN_a8r8g8b8 : PIXMAN_a8, mask->width, mask->height,
                        reinterpret_cast<std::uint32_t*>(
                            const_cast<std::uint8_t*>(mask->coverage.data())),
                        mask->stride);
                    if (image) {
                        // pixman subtracts a glyph's origin from its position, hence the negated
                        // left: the glyph lands at at + left and baseline - top, just as in
                        // DrawMask.
                        cached = f.pixman_glyph_cache_insert(cache, fontKey, glyphKey, -mask->left,
                                                             mask->top, image);
                        // The cache keeps its own copy, so the temporary image can go at once.
                        f.pixman_image_unref(image);
                    }
                }
                if (cached) glyphs.push_back({at, baseline, cached});
                at += mask->advance;
            }
            if (!glyphs.empty()) {
                pixman_box32_t extents{};
                f.pixman_glyph_get_extents(cache, static_cast<int>(glyphs.size()), glyphs.data(),
                                           &extents);
                const pixman_color_t fill = PixmanColour(colour);
                if (pixman_image_t* source = f.pixman_image_create_solid_fill(&fill)) {
                    // Mask and destination share the same origin, so glyph positions stay canvas
                    // coordinates while the mask covers only the run's bounding box.
                    f.pixman_composite_glyphs(
                        PIXMAN_OP_OVER, source, image_, subpixel ? PIXMAN_a8r8g8b8 : PIXMAN_a8, 0,
                        0, extents.x1, extents.y1, extents.x1, extents.y1, extents.x2 - extents.x1,
                        extents.y2 - extents.y1, cache, static_cast<int>(glyphs.size()),
                        glyphs.data());
                    f.pixman_image_unref(source);
                }
            }
            f.pixman_glyph_cache_thaw(cache);
        } else if (!run.face) {
            int at = pen;
            for (unsigned character : run.glyphs)
                if (const GlyphMask* mask = font.Glyph(run, character)) {
                    DrawMask(at, baseline, *mask, colour);
                    at += mask->advance;
                }
        }
        // A run reaching past either end of the range gets no line at all.
        if (underline && run.bytes.first >= underline->first &&
            run.bytes.second <= underline->second)
            FillRect({pen, underlineY, run.advance, underlineThickness}, colour);
        // The next run starts from the shaped advance, not from the sum of the glyph advances used
        // inside the run.
        pen += run.advance;
    }
    return pen - x;
}

// Copies values as they are, alpha included, with no blending.
void Canvas::PutPixels(std::span<const std::uint32_t> pixels, int width) {
    // Guards the division below.
    if (width <= 0) return;
    // An incomplete last row is dropped: 25 pixels at width 10 make 2 rows. Rows and columns
    // beyond the canvas are cut off, while the source still advances by its full width.
    const int rows = std::min(size_.Height, static_cast<int>(pixels.size() / width));
    const int columns = std::min(size_.Width, width);
    for (int y = 0; y < rows; ++y)
        std::copy_n(&pixels[static_cast<std::size_t>(y) * width], columns,
                    &pixels_[static_cast<std::size_t>(y) * size_.Width]);
}

} // namespace forms::drawn
