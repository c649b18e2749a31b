// Colours, lighting and deterministic texture noise for the artwork.
#pragma once

#include "Geometry.h"

#include <cstdint>

namespace artgen {

// A colour with channels in 0..1 (display values, no gamma handling).
struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
inline Rgb operator*(Rgb a, double k) {
    return {a.r * k, a.g * k, a.b * k};
}
inline Rgb mix(Rgb a, Rgb b, double t) {
    return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)};
}
constexpr Rgb hex(std::uint32_t rgb) {
    return {static_cast<double>((rgb >> 16) & 0xFF) / 255.0,
            static_cast<double>((rgb >> 8) & 0xFF) / 255.0,
            static_cast<double>(rgb & 0xFF) / 255.0};
}

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 1;
};

inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 normalized(Vec3 a) {
    const double k = 1.0 / std::sqrt(dot(a, a));
    return {a.x * k, a.y * k, a.z * k};
}

// The light comes from the upper left and somewhat from the viewer's side.
inline const Vec3 kLight = normalized(Vec3{-0.56, -0.66, 0.52});
// The direction on the picture plane towards the light, for cast shadows.
inline const Vec2 kTowardsLight = normalized(Vec2{-0.56, -0.66});

inline double powInt(double base, int exponent) {
    double result = 1.0;
    for (int i = 0; i < exponent; ++i)
        result *= base;
    return result;
}

// Lambert lighting with a little ambient light, plus an optional glossy highlight.
inline Rgb lit(Rgb albedo, Vec3 normal, double gloss = 0.0, int shininess = 12) {
    const double diffuse = std::max(0.0, dot(normal, kLight));
    Rgb colour = albedo * (0.46 + 0.66 * diffuse);
    if (gloss > 0.0) {
        const Vec3 halfway = normalized(Vec3{kLight.x, kLight.y, kLight.z + 1.0});
        const double highlight = powInt(std::max(0.0, dot(normal, halfway)), shininess);
        colour = colour + Rgb{1, 1, 1} * (gloss * highlight);
    }
    return colour;
}

// The normal of a shape puffed up like a cushion: flat in the middle, rounding off over
// `thickness` pixels towards its outline. `distance` is the shape's signed distance field.
template <class DistanceField>
Vec3 cushionNormal(const DistanceField& distance, Vec2 p, double thickness) {
    constexpr double step = 0.5;
    const double gx = distance(Vec2{p.x + step, p.y}) - distance(Vec2{p.x - step, p.y});
    const double gy = distance(Vec2{p.x, p.y + step}) - distance(Vec2{p.x, p.y - step});
    const double g = std::sqrt(gx * gx + gy * gy);
    if (g == 0.0) return {0, 0, 1};
    const double depth = clamp01(-distance(p) / thickness);
    // A quarter-circle profile: the normal leans outwards by how far the point is from the middle.
    const double tilt = std::min(0.93, 1.0 - depth);
    return normalized(Vec3{gx / g * tilt, gy / g * tilt, std::sqrt(1.0 - tilt * tilt)});
}

// The normal of an ellipsoid lying on the picture with the given outline ellipse.
inline Vec3 ellipsoidNormal(Vec2 p, const Frame& frame, double radiusAlong, double radiusAcross,
                            double flatness = 1.0) {
    const Vec2 q = frame.toLocal(p);
    const double u = q.x / radiusAlong;
    const double v = q.y / radiusAcross;
    const double z = std::sqrt(std::max(0.0, 1.0 - u * u - v * v)) * flatness + 0.12;
    const Vec2 slope =
        frame.along * (u / radiusAlong) + perpendicular(frame.along) * (v / radiusAcross);
    const double scale = std::min(radiusAlong, radiusAcross);
    return normalized(Vec3{slope.x * scale, slope.y * scale, z});
}

// Tilts a normal by a small picture-plane slope, for painted bumps such as scales.
inline Vec3 tilted(Vec3 n, Vec2 slope) {
    return normalized(Vec3{n.x + slope.x, n.y + slope.y, n.z});
}

inline std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t salt) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                      static_cast<std::uint32_t>(y) * 0xD8163841u ^ salt * 0xCB1AB31Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// A value in [0, 1) fixed for each lattice cell.
inline double hashUnit(std::int32_t x, std::int32_t y, std::uint32_t salt) {
    return static_cast<double>(hash(x, y, salt) >> 8) / 16777216.0;
}

inline std::int32_t cell(double v) {
    return static_cast<std::int32_t>(std::floor(v));
}

// Smooth value noise in [0, 1) with features about one unit apart.
inline double valueNoise(Vec2 p, std::uint32_t salt) {
    const std::int32_t ix = cell(p.x);
    const std::int32_t iy = cell(p.y);
    const double fx = smoothstep(0.0, 1.0, p.x - ix);
    const double fy = smoothstep(0.0, 1.0, p.y - iy);
    const double top = mix(hashUnit(ix, iy, salt), hashUnit(ix + 1, iy, salt), fx);
    const double bottom = mix(hashUnit(ix, iy + 1, salt), hashUnit(ix + 1, iy + 1, salt), fx);
    return mix(top, bottom, fy);
}

// Overlapping round scales or feathers laid in staggered columns along +x of a local frame; a
// column lies over the next one, so each scale shows its rim towards +x.
struct ScaleHit {
    std::int32_t column = 0;
    std::int32_t row = 0;
    Vec2 offset;       // from the scale's centre, in units of its radius
    double radial = 0; // |offset|
};

inline ScaleHit overlappingScales(Vec2 q, double columnStep, double rowStep, double radius) {
    const std::int32_t first = cell(q.x / columnStep) - 2;
    for (std::int32_t column = first; column <= first + 3; ++column) {
        const double shift = (column & 1) != 0 ? rowStep * 0.5 : 0.0;
        const std::int32_t row = cell((q.y - shift) / rowStep + 0.5);
        const Vec2 centre{column * columnStep, row * rowStep + shift};
        const Vec2 offset = (q - centre) * (1.0 / radius);
        const double radial = length(offset);
        if (radial < 1.0) return {column, row, offset, radial};
    }
    return {first + 3, 0, {1, 0}, 1.0};
}

} // namespace artgen
