// The fish: a deep, spindle-shaped sea fish of the perch order in sea-bream colours, seen from
// its side, diving head first towards the lower left.
#include "Figures.h"

#include <array>

namespace artgen {
namespace {

// Body shape along its length, in body lengths: x from the snout (0) to the tail root (1),
// with the height of the back above the axis and the depth of the belly below it.
struct ProfilePoint {
    double x;
    double back;
    // A positive depth; callers negate it to get a y below the axis.
    double belly;
};
// x has to rise from point to point, because profileAt searches in order and divides by the gaps.
// Both ends have some height, so the body painter can divide by back + belly.
constexpr std::array kProfile{
    ProfilePoint{0.00, 0.014, 0.014}, ProfilePoint{0.04, 0.095, 0.062},
    ProfilePoint{0.10, 0.190, 0.140}, ProfilePoint{0.18, 0.278, 0.212},
    ProfilePoint{0.28, 0.330, 0.250}, ProfilePoint{0.38, 0.336, 0.265},
    ProfilePoint{0.50, 0.312, 0.256}, ProfilePoint{0.62, 0.258, 0.226},
    ProfilePoint{0.74, 0.185, 0.170}, ProfilePoint{0.84, 0.120, 0.110},
    ProfilePoint{0.92, 0.086, 0.080}, ProfilePoint{1.00, 0.094, 0.088},
};

// Smooth interpolation through the profile points (cubic Hermite, Catmull-Rom slopes).
ProfilePoint profileAt(double x) {
    // Values outside 0 to 1 take the profile of the nearer end, which the body painter needs for
    // points just beyond the snout or tail root. At x = 0.2 the segment is 0.18 to 0.28, t is 0.2
    // and back comes out near 0.292.
    x = std::clamp(x, kProfile.front().x, kProfile.back().x);
    std::size_t i = 0;
    while (i + 2 < kProfile.size() && x > kProfile[i + 1].x)
        ++i;
    // The slope at a point runs between its two neighbours, and becomes one-sided at the first and
    // last point. The member pointer lets back and belly share the code.
    const auto slope = [](std::size_t k, double ProfilePoint::*field) {
        const std::size_t lo = k == 0 ? 0 : k - 1;
        const std::size_t hi = std::min(k + 1, kProfile.size() - 1);
        return (kProfile[hi].*field - kProfile[lo].*field) / (kProfile[hi].x - kProfile[lo].x);
    };
    const ProfilePoint& a = kProfile[i];
    const ProfilePoint& b = kProfile[i + 1];
    const double h = b.x - a.x;
    const double t = (x - a.x) / h;
    // At t = 0 only h00 is 1 and at t = 1 only h01 is, so the curve passes through the points.
    // Slopes are per unit of x while t spans one segment, hence the factor h below.
    const double h00 = 2 * t * t * t - 3 * t * t + 1;
    const double h10 = t * t * t - 2 * t * t + t;
    const double h01 = -2 * t * t * t + 3 * t * t;
    const double h11 = t * t * t - t * t;
    const auto value = [&](double ProfilePoint::*field) {
        return h00 * a.*field + h10 * h * slope(i, field) + h01 * b.*field +
               h11 * h * slope(i + 1, field);
    };
    return {x, value(&ProfilePoint::back), value(&ProfilePoint::belly)};
}

const Rgb kBelly = hex(0xF3ECEA);
const Rgb kFlank = hex(0xF2C2BC);
const Rgb kBack = hex(0xE27C84);
const Rgb kRidge = hex(0xC05462);
const Rgb kSpot = hex(0x58B4EC);
const Rgb kLine = hex(0x8A4050);
const Rgb kGill = hex(0xA8505C);
const Rgb kFin = hex(0xF2A8A6);
const Rgb kFinEdge = hex(0xD9727E);
const Rgb kRay = hex(0xB65866);
const Rgb kTailMargin = hex(0x6C3440);
const Rgb kPectoral = hex(0xF6BCA8);
const Rgb kIrisLight = hex(0xE6D4A0);
const Rgb kIrisDark = hex(0x8C6A3E);
const Rgb kPupil = hex(0x101218);
const Rgb kEyeRim = hex(0x4A2C30);
const Rgb kBrow = hex(0x6AA8E0);
const Rgb kMouth = hex(0x7A3440);

// Where the fish lies in the picture: local x along the body from the snout, y towards the back.
struct Placement {
    Vec2 snout;
    // Must be a unit vector: toLocal projects onto it without dividing by its length.
    Vec2 along;
    double bodyLength;

    Vec2 toWorld(double x, double back) const {
        // A quarter turn of along. With y pointing down and the head to the lower left, this
        // points to the upper left, where the back is. toLocal has to use the same vector to undo
        // this mapping.
        const Vec2 dorsal{along.y, -along.x};
        return snout + along * (x * bodyLength) + dorsal * (back * bodyLength);
    }
    // Local coordinates in body lengths.
    Vec2 toLocal(Vec2 p) const {
        const Vec2 d = p - snout;
        const Vec2 dorsal{along.y, -along.x};
        return Vec2{dot(d, along), dot(d, dorsal)} * (1.0 / bodyLength);
    }
};

// along comes to about (0.732, -0.681), which puts the tail root, local (1, 0), near (162, 82) in
// the picture.
const Placement kPlace{{77.5, 161}, normalized(Vec2{1, -0.93}), 115.5};

Polygon polygonFrom(const std::vector<Vec2>& local) {
    std::vector<Vec2> world;
    world.reserve(local.size());
    for (const Vec2 v : local)
        world.push_back(kPlace.toWorld(v.x, v.y));
    return Polygon(std::move(world));
}

// Runs along the back from snout to tail root and returns along the belly. Both ends have some
// height, so the two halves do not repeat a point where they meet.
Polygon bodyOutline() {
    std::vector<Vec2> local;
    constexpr int steps = 90;
    for (int i = 0; i <= steps; ++i) {
        const double x = static_cast<double>(i) / steps;
        local.push_back({x, profileAt(x).back});
    }
    for (int i = steps; i >= 0; --i) {
        const double x = static_cast<double>(i) / steps;
        local.push_back({x, -profileAt(x).belly});
    }
    return polygonFrom(local);
}

// A fin: its outline plus the rays that stiffen it, each from root to tip.
struct Fin {
    // In a finished fin both outline and rays are in picture coordinates, as paintFin measures
    // them against p.
    Polygon outline;
    std::vector<std::array<Vec2, 2>> rays;
};

Fin dorsalFin() {
    // Spiny front part: tall spines joined by membrane dipping between their tips; then the
    // lower, rounded soft-rayed part.
    constexpr std::array spineHeights{0.07,  0.15,  0.19,  0.196, 0.186, 0.172,
                                      0.158, 0.145, 0.133, 0.122, 0.114};
    constexpr double firstSpine = 0.29;
    constexpr double spineStep = 0.028;
    constexpr double lean = 0.06;
    std::vector<Vec2> edge;
    Fin fin;
    for (std::size_t i = 0; i < spineHeights.size(); ++i) {
        const double x = firstSpine + spineStep * static_cast<double>(i);
        const double root = profileAt(x).back;
        // Tips lean 0.06 towards the tail, and their height counts from the back below the tip,
        // not from the root.
        const Vec2 tip{x + lean, profileAt(x + lean).back + spineHeights[i]};
        edge.push_back(tip);
        // Roots sit slightly under the back, where the body, added later, covers them. These rays
        // stay in local coordinates until the loop near the end converts them.
        fin.rays.push_back({Vec2{x, root - 0.01}, tip});
        if (i + 1 < spineHeights.size()) {
            // This lies 0.002 behind the tip, with the next tip at 0.028, so the edge drops
            // steeply and then climbs. Between heights 0.19 and 0.196 it falls to 0.154, 80 per
            // cent of their mean.
            const double mid = x + spineStep * 0.5 + lean * 0.8;
            edge.push_back(
                {mid, profileAt(mid).back + 0.8 * 0.5 * (spineHeights[i] + spineHeights[i + 1])});
        }
    }
    const double softStart = firstSpine + spineStep * (spineHeights.size() - 1);
    constexpr std::array softHeights{0.125, 0.132, 0.13, 0.12, 0.104, 0.08, 0.045};
    for (std::size_t i = 0; i < softHeights.size(); ++i) {
        const double x = softStart + 0.035 * static_cast<double>(i + 1);
        const Vec2 tip{x + lean, profileAt(x + lean).back + softHeights[i]};
        edge.push_back(tip);
        fin.rays.push_back({Vec2{x, profileAt(x).back - 0.01}, tip});
    }
    std::vector<Vec2> local{{firstSpine - 0.01, profileAt(firstSpine).back - 0.03}};
    local.insert(local.end(), edge.begin(), edge.end());
    // Returns to the front 0.03 below the back, closing the outline inside the body, which hides
    // the seam.
    for (double x = edge.back().x; x > firstSpine; x -= 0.05) {
        local.push_back({x, profileAt(x).back - 0.03});
    }
    for (auto& ray : fin.rays)
        ray = {kPlace.toWorld(ray[0].x, ray[0].y), kPlace.toWorld(ray[1].x, ray[1].y)};
    fin.outline = polygonFrom(local);
    return fin;
}

// Works like the dorsal fin below the axis: subtracting a height moves away from the body, while
// the + 0.03 and + 0.01 offsets move into it, where the body covers the roots.
Fin analFin() {
    constexpr std::array heights{0.08, 0.14, 0.165, 0.16, 0.15, 0.135, 0.11, 0.075};
    Fin fin;
    std::vector<Vec2> local{{0.6, -profileAt(0.6).belly + 0.03}};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double x = 0.62 + 0.024 * static_cast<double>(i);
        const Vec2 tip{x + 0.035, -profileAt(x + 0.035).belly - heights[i]};
        local.push_back(tip);
        fin.rays.push_back(
            {kPlace.toWorld(x, -profileAt(x).belly + 0.01), kPlace.toWorld(tip.x, tip.y)});
    }
    for (double x = 0.84; x > 0.6; x -= 0.05)
        local.push_back({x, -profileAt(x).belly + 0.03});
    fin.outline = polygonFrom(local);
    return fin;
}

// Several corners borrow the belly depth of another x, such as the tip at 0.5 with the depth at
// 0.42, so reshaping the profile there moves them too.
Fin pelvicFin() {
    Fin fin;
    const Vec2 root{0.3, -profileAt(0.3).belly + 0.02};
    const Vec2 tip{0.5, -profileAt(0.42).belly - 0.09};
    fin.outline = polygonFrom({root,
                               {0.38, -profileAt(0.38).belly + 0.015},
                               {0.46, -profileAt(0.46).belly - 0.035},
                               tip,
                               {0.42, -profileAt(0.38).belly - 0.085},
                               {0.34, -profileAt(0.31).belly - 0.04}});
    for (int i = 0; i < 5; ++i) {
        const double k = i / 4.0;
        fin.rays.push_back(
            {kPlace.toWorld(root.x + 0.03 * k, root.y),
             kPlace.toWorld(mix(0.41, 0.49, k), mix(-profileAt(0.38).belly - 0.08, tip.y, k))});
    }
    return fin;
}

// Its heights, 0.006 down to -0.095, lie well within the body at these lengths, so it does not
// change the fish's silhouette.
Fin pectoralFin() {
    Fin fin;
    const Vec2 tip{0.58, -0.015};
    fin.outline = polygonFrom({{0.265, -0.015},
                               {0.35, 0.005},
                               {0.46, 0.006},
                               tip,
                               {0.5, -0.05},
                               {0.4, -0.085},
                               {0.3, -0.095},
                               {0.27, -0.07}});
    for (int i = 0; i < 5; ++i) {
        const double k = i / 4.0;
        fin.rays.push_back({kPlace.toWorld(0.275, mix(-0.025, -0.075, k)),
                            kPlace.toWorld(mix(0.57, 0.36, k), mix(-0.017, -0.088, k))});
    }
    return fin;
}

// Corners run from the upper root out to the lobe, in to the fork at 1.15 and back along the lower
// lobe. The root starts at 0.955, inside the body's end, so no gap opens between them.
Fin tailFin() {
    Fin fin;
    fin.outline = polygonFrom({{0.955, 0.085},
                               {1.03, 0.135},
                               {1.1, 0.21},
                               {1.16, 0.268},
                               {1.2, 0.306},
                               {1.19, 0.245},
                               {1.17, 0.16},
                               {1.155, 0.075},
                               {1.15, 0.0},
                               {1.155, -0.07},
                               {1.16, -0.14},
                               {1.162, -0.21},
                               {1.165, -0.272},
                               {1.12, -0.24},
                               {1.07, -0.185},
                               {1.02, -0.125},
                               {0.955, -0.08}});
    for (int i = 0; i <= 12; ++i) {
        const double k = i / 12.0;
        const double spread = mix(0.31, -0.3, k);
        // Rays grow with their distance from the axis: the outermost reaches 1.14 + 0.08 = 1.22
        // and the middle one about 1.14, following the fork.
        const double reach = 1.14 + 0.08 * std::abs(spread) / 0.31;
        fin.rays.push_back({kPlace.toWorld(0.98, spread * 0.12), kPlace.toWorld(reach, spread)});
    }
    return fin;
}

double nearestRay(const Fin& fin, Vec2 p) {
    double nearest = 1e9;
    for (const auto& ray : fin.rays)
        nearest = std::min(nearest, segmentDistance(p, ray[0], ray[1]));
    return nearest;
}

Rgb paintFin(const Fin& fin, Vec2 p, Rgb membrane, double rayStrength) {
    const auto field = [&fin](Vec2 q) { return fin.outline.distance(q); };
    // Distances are negative inside, so the sign is flipped to get a depth. The edge tint is
    // strongest at the outline and gone 3 pixels in.
    const double edge = smoothstep(3.0, 0.0, -fin.outline.distance(p));
    Rgb albedo = mix(membrane, kFinEdge, 0.5 * edge);
    albedo = mix(albedo, kRay, rayStrength * smoothstep(0.75, 0.25, nearestRay(fin, p)));
    return lit(albedo, cushionNormal(field, p, 2.0), 0.15, 8);
}

} // namespace

// Builds the shapes once, then registers them back to front. Figure::colour searches from the end
// and lets later parts shade earlier ones, so the dorsal, anal and tail fins go behind the body
// and the pelvic and pectoral fins in front.
Fish::Fish() {
    const Fin dorsal = dorsalFin();
    const Fin anal = analFin();
    const Fin tail = tailFin();
    const Fin pelvic = pelvicFin();
    const Fin pectoral = pectoralFin();
    const Polygon body = bodyOutline();

    // Captured by value because the locals are gone when the constructor returns, while the stored
    // functions run later.
    addPart([dorsal](Vec2 p) { return dorsal.outline.distance(p); },
            [dorsal](Vec2 p) { return paintFin(dorsal, p, kFin, 0.7); });
    addPart([anal](Vec2 p) { return anal.outline.distance(p); },
            [anal](Vec2 p) { return paintFin(anal, p, kFin, 0.6); });
    addPart([tail](Vec2 p) { return tail.outline.distance(p); },
            [tail](Vec2 p) {
                const Rgb base = paintFin(tail, p, hex(0xEC959A), 0.45);
                // The dark trailing margin of the forked tail.
                const Vec2 q = kPlace.toLocal(p);
                // Both factors must be above zero: close to the outline and beyond 1.08 body
                // lengths. The second keeps the fin's upper and lower edges near the root free of
                // the margin.
                const double margin =
                    smoothstep(2.4, 1.0, -tail.outline.distance(p)) * smoothstep(1.08, 1.14, q.x);
                return mix(base, kTailMargin, 0.8 * margin);
            });

    addPart(
        [body](Vec2 p) { return body.distance(p); },
        [body](Vec2 p) {
            const Vec2 q = kPlace.toLocal(p);
            const ProfilePoint at = profileAt(q.x);
            const double height = at.back + at.belly;
            const double up = clamp01((q.y + at.belly) / height); // 0 at the belly, 1 on the back
            // Scale and spot sizes are given in pixels, so s and t bring q back from body lengths.
            const double s = q.x * kPlace.bodyLength;
            const double t = q.y * kPlace.bodyLength;

            Rgb albedo = mix(kBelly, kFlank, smoothstep(0.15, 0.5, up));
            albedo = mix(albedo, kBack, smoothstep(0.45, 0.82, up));
            albedo = mix(albedo, kRidge, smoothstep(0.84, 1.0, up));

            // The gill cover's edge curves round behind the head.
            const double gillEdge = 0.262 - 1.5 * (q.y - 0.02) * (q.y - 0.02);
            // 1 ahead of the gill edge and 0 behind it, fading over 0.008 body lengths, about a
            // pixel. The edge lies furthest back, at 0.262, where q.y is 0.02.
            const double onHead = smoothstep(0.004, -0.004, q.x - gillEdge);
            const auto field = [&body](Vec2 r) { return body.distance(r); };
            Vec3 normal = cushionNormal(field, p, 16.0);

            // Scales, each overlapping the next one towards the tail, behind the gill cover.
            const ScaleHit scale = overlappingScales({s, t}, 2.9, 3.5, 2.75);
            const double rim =
                smoothstep(0.62, 1.0, scale.radial) * smoothstep(-0.2, 0.5, scale.offset.x);
            const double scaled = 1.0 - onHead;
            albedo = mix(albedo, albedo * 0.8, 0.5 * rim * scaled);
            const Vec2 towardsBack{kPlace.along.y, -kPlace.along.x};
            // scale.offset is measured along the body's axes, so it is turned into picture
            // directions before it tilts the normal. On the head scaled is 0 and the tilt
            // vanishes.
            normal = tilted(normal, (kPlace.along * scale.offset.x + towardsBack * scale.offset.y) *
                                        (0.22 * scaled));

            // Iridescent blue spots on the upper flanks.
            const double spotCellX = std::floor(s / 5.0);
            const double spotCellY = std::floor(t / 5.0);
            // Taking floor before the cast keeps cells on both sides of the axis apart; a bare
            // cast would merge -0.4 and 0.4 into cell 0.
            const auto sx = static_cast<std::int32_t>(spotCellX);
            const auto sy = static_cast<std::int32_t>(spotCellY);
            // The third argument separates the draws: 61 decides whether a cell has a spot, 62 and
            // 63 place it.
            if (hashUnit(sx, sy, 61) < 0.42) {
                // A point checks only its own cell's spot. Centres keep 0.2 * 5 = 1 pixel from the
                // cell's edge, and a spot fades out at 1.05, so none is visibly cut at a border.
                const Vec2 centre{(spotCellX + 0.2 + 0.6 * hashUnit(sx, sy, 62)) * 5.0,
                                  (spotCellY + 0.2 + 0.6 * hashUnit(sx, sy, 63)) * 5.0};
                const double spot = smoothstep(1.05, 0.55, length(Vec2{s, t} - centre));
                albedo = mix(albedo, kSpot,
                             0.85 * spot * smoothstep(0.4, 0.6, up) * smoothstep(0.14, 0.2, q.x) *
                                 smoothstep(0.92, 0.85, q.x));
            }

            // Lateral line, following the curve of the back.
            const double lateral = at.back - 0.28 * height;
            // The line sits 28 per cent of the body height below the back: at x = 0.38 that is
            // 0.336 - 0.28 * 0.601, about 0.168.
            const double onLateral =
                smoothstep(0.75, 0.2, std::abs(q.y - lateral) * kPlace.bodyLength) *
                smoothstep(0.24, 0.3, q.x) * smoothstep(1.0, 0.95, q.x);
            albedo = mix(albedo, kLine, 0.75 * onLateral);

            // Gill cover line and the sheen of the cheek.
            const double gillLine =
                smoothstep(0.8, 0.2, std::abs(q.x - gillEdge) * kPlace.bodyLength) *
                smoothstep(-0.2, -0.15, q.y) * smoothstep(0.23, 0.18, q.y);
            albedo = mix(albedo, kGill, 0.9 * gillLine);
            const double preGill =
                smoothstep(0.6, 0.2, std::abs(q.x - gillEdge + 0.05) * kPlace.bodyLength) *
                smoothstep(-0.13, -0.08, q.y) * smoothstep(0.06, 0.0, q.y);
            albedo = mix(albedo, kGill, 0.35 * preGill);

            // Mouth: a short line back from the snout.
            const double mouth =
                segmentDistance(p, kPlace.toWorld(0.0, -0.004), kPlace.toWorld(0.07, -0.03));
            albedo = mix(albedo, kMouth, 0.85 * smoothstep(0.8, 0.3, mouth));

            // Lighting comes before the eye, so the eye's colours are laid over the lit skin and
            // keep their own shading.
            Rgb colour = lit(albedo, normal, 0.28 + 0.12 * onHead, 18);

            // The eye: a dark rim, golden iris, black pupil and a catch light towards the light;
            // above it the blue shadow this kind of fish wears.
            const Vec2 eye = kPlace.toWorld(0.105, 0.07);
            const double eyeRadius = 0.046 * kPlace.bodyLength;
            const double r = length(p - eye);
            const double brow = smoothstep(eyeRadius + 3.2, eyeRadius + 1.2, r) *
                                smoothstep(0.0, 0.6, dot(p - eye, towardsBack) / eyeRadius);
            colour = mix(colour, kBrow, 0.55 * brow);
            colour = mix(colour, kEyeRim, smoothstep(eyeRadius + 0.9, eyeRadius + 0.3, r));
            // Adding the light's direction moves the pale centre away from the light, so the iris
            // is darker on the side facing it.
            const double irisShade = smoothstep(
                eyeRadius * 0.3, eyeRadius, length(p - eye + kTowardsLight * (eyeRadius * 0.3)));
            colour = mix(colour, mix(kIrisLight, kIrisDark, irisShade),
                         smoothstep(eyeRadius + 0.2, eyeRadius - 0.4, r));
            colour =
                mix(colour, kPupil, smoothstep(eyeRadius * 0.58 + 0.3, eyeRadius * 0.58 - 0.3, r));
            const Vec2 catchLight = eye + kTowardsLight * (eyeRadius * 0.3);
            colour = mix(colour, Rgb{1, 1, 1}, smoothstep(1.2, 0.7, length(p - catchLight)));
            return colour;
        });

    addPart([pelvic](Vec2 p) { return pelvic.outline.distance(p); },
            [pelvic](Vec2 p) { return paintFin(pelvic, p, kFin, 0.55); });
    // Added last, so it lies in front of the other parts and shades the flank behind it.
    addPart([pectoral](Vec2 p) { return pectoral.outline.distance(p); },
            [pectoral](Vec2 p) { return paintFin(pectoral, p, kPectoral, 0.45); });
}

} // namespace artgen
