// The bird: ostrich-like but stout, with a thick, short neck, short sturdy legs and a tall plumed
// body; it faces right and stands on the bottom edge of the picture.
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
const Rgb kPlume = hex(0x56463E);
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

// The direction of v as a number that grows steadily once round, from 0 to 4; like an angle,
// but with only division, so that it is exact.
double diamondAngle(Vec2 v) {
    const double sum = std::abs(v.x) + std::abs(v.y);
    if (sum == 0.0) return 0.0;
    const double t = v.y / sum;
    return v.x >= 0.0 ? 1.0 + t : 3.0 - t;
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

// An egg lying on the picture: `halfWidth` along frame.along, and across it `top` on the side
// before it (a quarter turn anticlockwise) and `bottom` on the side after; the two halves are
// half-ellipses that meet smoothly at the waist.
struct Egg {
    Frame frame;
    double halfWidth = 0;
    double top = 0;
    double bottom = 0;

    double heightTowards(Vec2 p) const { return frame.toLocal(p).y < 0.0 ? top : bottom; }
    double distance(Vec2 p) const { return ellipseDistance(p, frame, halfWidth, heightTowards(p)); }
    // The normal of the egg's dome, puffed out by `grow` pixels all round.
    Vec3 normal(Vec2 p, double grow, double flatness) const {
        return ellipsoidNormal(p, frame, halfWidth + grow, heightTowards(p) + grow, flatness);
    }
};

struct Leg {
    Stroke thigh;
    Stroke shank;
    std::vector<Stroke> toes;
    std::vector<Stroke> claws;
    Vec2 ankle;

    double distance(Vec2 p) const {
        const double joints = smoothUnion(thigh.distance(p), circleDistance(p, ankle, 4.3), 2.0);
        const double leg = smoothUnion(joints, shank.distance(p), 2.5);
        return std::min({leg, nearestOf(toes, p), nearestOf(claws, p)});
    }
};

// A sturdy leg: a thick drumstick thigh into the ankle joint, a short shank, two toes.
Leg makeLeg(Vec2 hip, Vec2 ankle, Vec2 heel, double toeReach) {
    const Vec2 toeTip{heel.x + toeReach, 200.6};
    Leg leg;
    leg.ankle = ankle;
    leg.thigh = Stroke::bezier(hip, hip + Vec2{0.5, 10}, ankle + Vec2{2.5, -10}, ankle, 8.0, 4.4);
    leg.shank = Stroke::bezier(ankle, ankle + Vec2{1.5, 8}, heel + Vec2{-1, -8}, heel, 3.6, 2.9);
    // The big inner toe reaches forwards; the small outer toe lies beside it.
    leg.toes.push_back(
        Stroke({heel + Vec2{-1.5, 0.5}, heel + Vec2{4, 2.4}, toeTip}, {3.6, 2.8, 2.3}));
    leg.toes.push_back(Stroke({heel + Vec2{0, 0.2}, heel + Vec2{6.5, 2.3}}, {2.6, 1.8}));
    leg.claws.push_back(Stroke({toeTip, toeTip + Vec2{3.0, 0.9}}, {1.8, 0.9}));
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
    const Leg farLeg = makeLeg({31, 148}, {28.5, 179}, {31.5, 197.5}, 10.0);
    const Leg nearLeg = makeLeg({38, 149}, {37, 180}, {41.5, 197.5}, 11.5);
    addPart([farLeg](Vec2 p) { return farLeg.distance(p); },
            [farLeg](Vec2 p) { return paintLeg(farLeg, p, 0.78); });
    addPart([nearLeg](Vec2 p) { return nearLeg.distance(p); },
            [nearLeg](Vec2 p) { return paintLeg(nearLeg, p, 1.0); });

    // The neck: short, thick and muscular, in a gentle S from the chest up to the head.
    const Stroke neck = Stroke::bezier({49, 64}, {61, 51}, {48, 38}, {57, 24}, 12.5, 7.8, 16);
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
    const Frame skull{{61.0, 15.2}, normalized(Vec2{1, 0.1})};
    const Frame beak{{70.8, 17.0}, normalized(Vec2{1, 0.2})};
    const auto headField = [skull, beak](Vec2 p) {
        return smoothUnion(ellipseDistance(p, skull, 9.8, 9.2), ellipseDistance(p, beak, 6.4, 3.0),
                           2.5);
    };
    const Vec2 eye{60.2, 13.4};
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

    // The body: a tall plumed egg that makes up most of the bird's height, its plumage wrapping
    // the base of the neck in a shoulder; the lower edge hangs in drooping feather tips.
    const Egg body{{{37, 100}, normalized(Vec2{1, 0.08})}, 18.0, 50.0, 50.0};
    const Egg shoulder{{{47, 60}, normalized(Vec2{1, 0.3})}, 12.0, 12.0, 14.0};
    const auto bodyField = [body, shoulder](Vec2 p) {
        // Loose feather tips round the lower outline, drooping, longest at the bottom.
        const Vec2 q = body.frame.toLocal(p);
        const Vec2 unit{q.x / body.halfWidth, q.y / body.heightTowards(p)};
        const double around = fractional(diamondAngle(unit) * 12.0);
        const double tip = q.x >= 0.0 ? (around < 0.7 ? around / 0.7 : (1.0 - around) / 0.3)
                                      : (around > 0.3 ? (1.0 - around) / 0.7 : around / 0.3);
        const double depth = 3.5 * smoothstep(-0.2, 0.9, unit.y);
        return smoothUnion(body.distance(p), shoulder.distance(p), 10.0) - depth * (tip - 0.6);
    };
    addPart(bodyField, [bodyField, body, shoulder, neck](Vec2 p) {
        const Frame feathers{body.frame.origin, normalized(Vec2{-0.45, 1})};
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
        albedo = mix(albedo, kCollar, 0.45 * collar);
        // Round like the body below, round like the shoulder around the neck.
        const double inShoulder = smoothstep(-3.0, 3.0, body.distance(p) - shoulder.distance(p));
        const Vec3 bodyDome = body.normal(p, 2.0, 0.8);
        const Vec3 shoulderDome = shoulder.normal(p, 2.0, 0.8);
        const Vec3 dome = normalized(Vec3{mix(bodyDome.x, shoulderDome.x, inShoulder),
                                          mix(bodyDome.y, shoulderDome.y, inShoulder),
                                          mix(bodyDome.z, shoulderDome.z, inShoulder)});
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

    // The folded wing: plumes laid down the side from the shoulder, their ends splaying into a
    // fan of pale-tipped plumes at the rear.
    std::vector<Stroke> wing;
    for (int i = 0; i < 8; ++i) {
        const double k = i;
        const Vec2 root{47 - 2.6 * k, 78 + 1.8 * k};
        const Vec2 tip{42 - 4.95 * k, 150 - 2.6 * k};
        wing.push_back(
            Stroke::bezier(root, root + Vec2{-4, 14}, tip + Vec2{3, -12}, tip, 4.6 - 0.1 * k, 1.4));
    }
    addPart(
        [wing](Vec2 p) { return nearestOf(wing, p); },
        [wing, body](Vec2 p) {
            std::size_t index = 0;
            const StrokeHit hit = topmostHit(wing, p, &index);
            const auto field = [&wing](Vec2 q) { return nearestOf(wing, q); };
            const Vec3 dome = body.normal(p, 4.0, 0.8);
            const Vec3 own = cushionNormal(field, p, 2.5);
            const Vec3 normal = normalized(Vec3{dome.x + own.x, dome.y + own.y, dome.z + own.z});
            return lit(plumeColour(hit, 40.0, 51 + static_cast<std::uint32_t>(index)), normal,
                       0.06);
        });
}

} // namespace artgen
