// The bird: ostrich-like, facing right, standing on the bottom edge of the picture.
#include "Figures.h"

namespace artgen {
namespace {

const Rgb kSkin = hex(0xD6A698);
const Rgb kShin = hex(0xDB9383);
const Rgb kScute = hex(0x9A5F55);
const Rgb kClaw = hex(0x4A3A34);
const Rgb kHeadSkin = hex(0xCDA79C);
const Rgb kBristle = hex(0x5A4640);
const Rgb kBeak = hex(0xE8CFA2);
const Rgb kBeakLine = hex(0x7E5C46);
const Rgb kPlumage = hex(0xB7A08C);
const Rgb kPlumageShadow = hex(0x6F5B4E);
const Rgb kCollar = hex(0xE9DDCB);
const Rgb kPlume = hex(0x3E332F);
const Rgb kPlumeShaft = hex(0x7A6A60);
const Rgb kPlumeTip = hex(0xF1E9DA);
const Rgb kEyelid = hex(0x7C5A50);
const Rgb kIris = hex(0x74492A);
const Rgb kPupil = hex(0x140E0C);
const Rgb kCatchLight = hex(0xFFFFFF);

double nearestOf(const std::vector<Stroke>& strokes, Vec2 p) {
    double nearest = 1e9;
    for (const Stroke& stroke : strokes)
        nearest = std::min(nearest, stroke.distance(p));
    return nearest;
}

// The front-most of overlapping strokes (later ones lie on top) that contains p.
StrokeHit topmostHit(const std::vector<Stroke>& strokes, Vec2 p, std::size_t* index = nullptr) {
    StrokeHit best;
    std::size_t bestIndex = 0;
    for (std::size_t i = strokes.size(); i-- > 0;) {
        const StrokeHit hit = strokes[i].hit(p);
        if (hit.distance < 0.0) {
            best = hit;
            bestIndex = i;
            break;
        }
        if (hit.distance < best.distance) {
            best = hit;
            bestIndex = i;
        }
    }
    if (index != nullptr) *index = bestIndex;
    return best;
}

// A long soft plume: dark vane with a pale shaft and barbs, pale towards its tip.
Rgb plumeColour(const StrokeHit& hit, double strokeLength, std::uint32_t salt) {
    const double across = std::abs(hit.across);
    const double barbs = bump(0.0, 1.0, fractional(hit.along * strokeLength * 0.55 + across * 1.4));
    Rgb colour = mix(kPlume, kPlume * 1.35, 0.45 * barbs);
    colour = mix(colour, kPlumeShaft,
                 0.7 * (1.0 - smoothstep(0.06, 0.2, across)) * smoothstep(0.05, 0.3, hit.along));
    const double tip =
        smoothstep(0.62, 0.9, hit.along + 0.08 * (valueNoise({hit.along * 9, 0.5}, salt) - 0.5));
    colour = mix(colour, mix(kPlumeTip, kPlumeTip * 0.82, 0.5 * barbs), tip);
    return colour * (1.0 - 0.3 * smoothstep(0.55, 1.0, across));
}

struct Leg {
    Stroke thigh;
    Stroke shank;
    std::vector<Stroke> toes;
    std::vector<Stroke> claws;
    Vec2 ankle;

    double distance(Vec2 p) const {
        const double joints = smoothUnion(thigh.distance(p), circleDistance(p, ankle, 4.0), 2.0);
        const double leg = smoothUnion(joints, shank.distance(p), 2.5);
        return std::min({leg, nearestOf(toes, p), nearestOf(claws, p)});
    }
};

Leg makeLeg(Vec2 hip, Vec2 ankle, Vec2 heel, double toeReach) {
    const Vec2 toeTip{heel.x + toeReach, 200.8};
    Leg leg;
    leg.ankle = ankle;
    leg.thigh = Stroke::bezier(hip, hip + Vec2{0.5, 12}, ankle + Vec2{2, -12}, ankle, 8.0, 3.6);
    leg.shank = Stroke::bezier(ankle, ankle + Vec2{1.5, 10}, heel + Vec2{-1, -10}, heel, 3.4, 2.7);
    // The big inner toe reaches forwards; the small outer toe lies beside it.
    leg.toes.push_back(
        Stroke({heel + Vec2{-1.5, 0.5}, heel + Vec2{4, 2.6}, toeTip}, {3.1, 2.5, 2.1}));
    leg.toes.push_back(Stroke({heel + Vec2{0, 0.2}, heel + Vec2{6.5, 2.4}}, {2.2, 1.6}));
    leg.claws.push_back(Stroke({toeTip, toeTip + Vec2{3.0, 0.9}}, {1.7, 0.8}));
    return leg;
}

Rgb paintLeg(const Leg& leg, Vec2 p, double depthShade) {
    const auto field = [&leg](Vec2 q) { return leg.distance(q); };
    const Vec3 normal = cushionNormal(field, p, 3.2);
    Rgb albedo = kSkin;
    if (nearestOf(leg.claws, p) < 0.0) {
        albedo = kClaw;
    } else {
        const double thigh = leg.thigh.distance(p);
        const StrokeHit shank = leg.shank.hit(p);
        const double onShank = smoothstep(0.8, -0.8, shank.distance - std::min(thigh + 1.0, 0.0));
        // Scutes: the scaly rings down the front of the lower leg.
        const double ring = bump(0.0, 1.0, fractional(shank.along * 10.5));
        const double front = smoothstep(-0.6, 0.6, -shank.across);
        Rgb shin = mix(kShin, kScute, 0.75 * ring * (0.35 + 0.65 * front));
        albedo = mix(albedo, shin, onShank);
        const double onToe = smoothstep(0.5, -0.5, nearestOf(leg.toes, p)) * (1.0 - onShank);
        albedo = mix(albedo, mix(kShin, kScute, 0.25), onToe);
    }
    return lit(albedo, normal, 0.08, 10) * depthShade;
}

} // namespace

Bird::Bird() {
    const Leg farLeg = makeLeg({30, 127}, {23.5, 164}, {27.5, 197.5}, 10.5);
    const Leg nearLeg = makeLeg({44, 128}, {40, 166}, {45, 197.5}, 12.0);
    addPart([farLeg](Vec2 p) { return farLeg.distance(p); },
            [farLeg](Vec2 p) { return paintLeg(farLeg, p, 0.78); });
    addPart([nearLeg](Vec2 p) { return nearLeg.distance(p); },
            [nearLeg](Vec2 p) { return paintLeg(nearLeg, p, 1.0); });

    // The neck: thick, bare, leaning a little forwards.
    const Stroke neck = Stroke::bezier({49, 92}, {51.5, 70}, {54.5, 44}, {58.5, 21}, 10.0, 6.0, 16);
    addPart([neck](Vec2 p) { return neck.distance(p); },
            [neck](Vec2 p) {
                const auto field = [&neck](Vec2 q) { return neck.distance(q); };
                const StrokeHit hit = neck.hit(p);
                // Sparse down on the bare skin, and fine folds across the neck.
                const double down =
                    hashUnit(cell(p.x * 0.7), cell(p.y * 0.7), 11) > 0.93 ? 1.0 : 0.0;
                const double folds = 0.5 + 0.5 * valueNoise({hit.across * 1.2, hit.along * 26}, 12);
                Rgb albedo = mix(kSkin, kSkin * 0.88, 0.5 * folds);
                albedo = mix(albedo, kBristle, 0.25 * down);
                return lit(albedo, cushionNormal(field, p, 7.0), 0.1, 10);
            });

    // The head: small and flat-topped, with a broad flat beak and a big eye.
    const Frame skull{{61.6, 13.3}, normalized(Vec2{1, 0.1})};
    const Frame beak{{70.6, 14.9}, normalized(Vec2{1, 0.2})};
    const auto headField = [skull, beak](Vec2 p) {
        return smoothUnion(ellipseDistance(p, skull, 8.4, 7.5), ellipseDistance(p, beak, 6.8, 2.8),
                           2.5);
    };
    const Vec2 eye{60.2, 11.8};
    addPart(headField, [headField, beak, eye](Vec2 p) {
        const Vec3 normal = cushionNormal(headField, p, 5.0);
        const Vec2 inBeak = beak.toLocal(p);
        const double beakness = smoothstep(-2.5, -1.0, inBeak.x) *
                                smoothstep(0.6, -0.6, ellipseDistance(p, beak, 6.8, 2.8));
        // Bristly crown.
        const double bristle = hashUnit(cell(p.x * 1.3), cell(p.y * 1.3), 21) > 0.8 ? 1.0 : 0.0;
        Rgb albedo = mix(kHeadSkin, kBristle, 0.4 * bristle * smoothstep(13.0, 8.0, p.y));
        // Beak with its gape line and a nostril.
        const double gape =
            bump(-0.5, 0.5, inBeak.y - 0.55 - 0.05 * inBeak.x) * smoothstep(6.8, 5.0, inBeak.x);
        const double nostril =
            smoothstep(0.9, 0.3, length(Vec2{(inBeak.x + 0.8) * 0.6, (inBeak.y + 1.1) * 1.4}));
        Rgb beakColour = mix(kBeak, kBeakLine, 0.8 * gape + 0.6 * nostril);
        beakColour = mix(beakColour, kBeak * 0.85, smoothstep(2.0, -2.0, inBeak.x) * 0.5);
        albedo = mix(albedo, beakColour, beakness);
        Rgb colour = lit(albedo, normal, 0.12 + 0.2 * beakness, 14);

        // The eye: lid, iris, pupil and a catch light towards the light.
        const double r = length(p - eye);
        const double lid = smoothstep(3.7, 3.1, r);
        colour = mix(colour, lit(kEyelid, normal), lid);
        const double iris = smoothstep(2.75, 2.35, r);
        colour = mix(
            colour, mix(kIris, kIris * 1.4, smoothstep(0.0, 2.5, length(p - eye - Vec2{0.6, 0.8}))),
            iris);
        colour = mix(colour, kPupil, smoothstep(1.45, 1.05, length(p - eye - Vec2{0.3, 0.1})));
        colour =
            mix(colour, kCatchLight, smoothstep(0.85, 0.45, length(p - eye - Vec2{-0.8, -0.8})));
        // Lashes over the eye.
        for (int i = 0; i < 3; ++i) {
            const Vec2 root = eye + Vec2{-1.6 + 1.6 * i, -3.2 + 0.15 * i};
            const double lash = segmentDistance(p, root, root + Vec2{0.9, -1.7});
            colour = mix(colour, kPupil, 0.8 * smoothstep(0.55, 0.2, lash));
        }
        return colour;
    });

    // Tail plumes at the back, drooping.
    std::vector<Stroke> tail;
    for (int i = 0; i < 4; ++i) {
        const double k = i;
        const Vec2 root{19 + 2 * k, 85 + 1.5 * k};
        const Vec2 tip{9.6 + 0.9 * k, 110 + 4.5 * k};
        tail.push_back(
            Stroke::bezier(root, root + Vec2{-10, -2}, tip + Vec2{-3.5, -11}, tip, 3.6, 2.3));
    }
    addPart([tail](Vec2 p) { return nearestOf(tail, p); },
            [tail](Vec2 p) {
                std::size_t index = 0;
                const StrokeHit hit = topmostHit(tail, p, &index);
                const auto field = [&tail](Vec2 q) { return nearestOf(tail, q); };
                return lit(plumeColour(hit, 26.0, 31 + static_cast<std::uint32_t>(index)),
                           cushionNormal(field, p, 2.5), 0.05);
            });

    // The body: a big plumed oval, its lower edge ragged with feather tips.
    const Frame body{{37.5, 106}, normalized(Vec2{1, -0.1})};
    const double bodyAlong = 27.5;
    const double bodyAcross = 30.0;
    const auto bodyField = [body, bodyAlong, bodyAcross](Vec2 p) {
        const Vec2 q = body.toLocal(p);
        const double tips = std::sqrt(std::max(0.0, 1.0 - 4.0 * (fractional(q.x / 4.6) - 0.5) *
                                                              (fractional(q.x / 4.6) - 0.5)));
        const double lower = smoothstep(0.1, 0.7, q.y / bodyAcross);
        return ellipseDistance(p, body, bodyAlong, bodyAcross) - 1.6 * lower * (tips - 0.6);
    };
    addPart(bodyField, [bodyField, body, bodyAlong, bodyAcross, neck](Vec2 p) {
        const Frame feathers{body.origin, normalized(Vec2{-0.45, 1})};
        const Vec2 along = feathers.toLocal(p);
        // Soft feathers, longer than wide, pointing down and back.
        const ScaleHit feather = overlappingScales({along.x / 2.0, along.y}, 2.2, 4.2, 2.8);
        const double tone = hashUnit(feather.column, feather.row, 41);
        const double rim =
            smoothstep(0.55, 1.0, feather.radial) * smoothstep(-0.3, 0.4, feather.offset.x);
        const double shaft = smoothstep(0.16, 0.04, std::abs(feather.offset.y)) *
                             smoothstep(0.9, 0.2, feather.radial);
        Rgb albedo = mix(kPlumage, kPlumage * 0.86, tone);
        albedo = mix(albedo, kPlumageShadow, 0.4 * rim);
        albedo = mix(albedo, kPlumage * 1.12, 0.5 * shaft);
        // Pale collar where the neck goes into the plumage.
        const double collar = smoothstep(6.0, 1.0, neck.distance(p) + 2.0) *
                              smoothstep(-0.4, 0.2, feather.offset.x + 0.3);
        albedo = mix(albedo, kCollar, 0.75 * collar);
        const Vec3 dome = ellipsoidNormal(p, body, bodyAlong + 2, bodyAcross + 2, 0.8);
        const Vec2 relief =
            (feathers.along * feather.offset.x + perpendicular(feathers.along) * feather.offset.y) *
            0.25;
        const auto field = bodyField;
        const Vec3 edge = cushionNormal(field, p, 6.0);
        const Vec3 normal = tilted(
            normalized(Vec3{dome.x + edge.x * 0.6, dome.y + edge.y * 0.6, dome.z + edge.z * 0.6}),
            relief);
        return lit(albedo, normal, 0.04);
    });

    // The folded wing: dark plumes hanging over the rear of the body.
    std::vector<Stroke> wing;
    for (int i = 0; i < 6; ++i) {
        const double k = i;
        const Vec2 root{53 - 5.0 * k, 93.5 + 1.0 * k};
        const Vec2 tip{42 - 5.2 * k, 133 + 2.2 * k - 0.45 * k * k};
        wing.push_back(Stroke::bezier(root, root + Vec2{-2, 13}, tip + Vec2{5, -10}, tip,
                                      4.4 - 0.15 * k, 2.4));
    }
    addPart(
        [wing](Vec2 p) { return nearestOf(wing, p); },
        [wing, body, bodyAlong, bodyAcross](Vec2 p) {
            std::size_t index = 0;
            const StrokeHit hit = topmostHit(wing, p, &index);
            const auto field = [&wing](Vec2 q) { return nearestOf(wing, q); };
            const Vec3 dome = ellipsoidNormal(p, body, bodyAlong + 4, bodyAcross + 4, 0.8);
            const Vec3 own = cushionNormal(field, p, 2.5);
            const Vec3 normal = normalized(Vec3{dome.x + own.x, dome.y + own.y, dome.z + own.z});
            return lit(plumeColour(hit, 40.0, 51 + static_cast<std::uint32_t>(index)), normal,
                       0.06);
        });
}

} // namespace artgen
