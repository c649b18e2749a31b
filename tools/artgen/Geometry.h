// Plane geometry for the artwork: vectors, frames and signed-distance shapes.
// Distances are in art pixels and negative inside a shape. Only +, -, *, / and sqrt are used,
// so every result is exactly reproducible with IEEE doubles.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace artgen {

struct Vec2 {
    double x = 0;
    double y = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double k) {
    return {a.x * k, a.y * k};
}
inline Vec2 operator*(double k, Vec2 a) {
    return {a.x * k, a.y * k};
}
inline double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
inline double cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
inline double length(Vec2 a) {
    return std::sqrt(dot(a, a));
}
inline Vec2 normalized(Vec2 a) {
    return a * (1.0 / length(a));
}
// The direction a quarter turn clockwise on screen (y grows downwards).
inline Vec2 perpendicular(Vec2 a) {
    return {-a.y, a.x};
}

inline double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
inline double mix(double a, double b, double t) {
    return a + (b - a) * t;
}
inline double smoothstep(double edge0, double edge1, double v) {
    const double t = clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}
// Rises 0 -> 1 -> 0 across [edge0, edge1]; used for thin painted lines.
inline double bump(double edge0, double edge1, double v) {
    const double t = clamp01((v - edge0) / (edge1 - edge0));
    return 16.0 * t * t * (1.0 - t) * (1.0 - t);
}
// Union that rounds the crease between two shapes over a width of about k.
inline double smoothUnion(double a, double b, double k) {
    const double h = std::max(k - std::abs(a - b), 0.0) / k;
    return std::min(a, b) - h * h * k * 0.25;
}
inline double fractional(double v) {
    return v - std::floor(v);
}

// Local coordinates along a unit direction `along` and across it (a quarter turn clockwise).
struct Frame {
    Vec2 origin;
    Vec2 along{1, 0};

    Vec2 toLocal(Vec2 p) const {
        const Vec2 d = p - origin;
        return {dot(d, along), dot(d, perpendicular(along))};
    }
};

inline double circleDistance(Vec2 p, Vec2 centre, double radius) {
    return length(p - centre) - radius;
}

inline double segmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a;
    const double t = clamp01(dot(p - a, ab) / dot(ab, ab));
    return length(p - (a + ab * t));
}

// Ellipse with semi-axes `radiusAlong` (along frame.along) and `radiusAcross`. The distance is
// the usual first-order estimate: exact on the outline, close to it nearby.
inline double ellipseDistance(Vec2 p, const Frame& frame, double radiusAlong, double radiusAcross) {
    const Vec2 q = frame.toLocal(p);
    const double k0 = length({q.x / radiusAlong, q.y / radiusAcross});
    const double k1 =
        length({q.x / (radiusAlong * radiusAlong), q.y / (radiusAcross * radiusAcross)});
    if (k1 == 0.0) return -std::min(radiusAlong, radiusAcross);
    return k0 * (k0 - 1.0) / k1;
}

// A capsule whose radius changes linearly from ra at a to rb at b (exact distance).
inline double taperedCapsuleDistance(Vec2 p, Vec2 a, Vec2 b, double ra, double rb) {
    const Vec2 pb = b - a;
    const Vec2 pa = p - a;
    const double h = dot(pb, pb);
    const Vec2 q{std::abs(dot(pa, Vec2{pb.y, -pb.x})) / h, dot(pa, pb) / h};
    const double dr = ra - rb;
    if (h <= dr * dr) return std::min(length(pa) - ra, length(p - b) - rb);
    const Vec2 c{std::sqrt(h - dr * dr), dr};
    const double k = cross(c, q);
    const double m = dot(c, q);
    const double n = dot(q, q);
    if (k < 0.0) return std::sqrt(h * n) - ra;
    if (k > c.x) return std::sqrt(h * (n + 1.0 - 2.0 * q.y)) - rb;
    return m - ra;
}

inline Vec2 cubicBezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double t) {
    const double s = 1.0 - t;
    return p0 * (s * s * s) + p1 * (3.0 * s * s * t) + p2 * (3.0 * s * t * t) + p3 * (t * t * t);
}

// A closed polygon with exact signed distance.
class Polygon {
public:
    Polygon() = default;
    explicit Polygon(std::vector<Vec2> vertices) : vertices_(std::move(vertices)) {
        low_ = high_ = vertices_.front();
        for (const Vec2 v : vertices_) {
            low_ = {std::min(low_.x, v.x), std::min(low_.y, v.y)};
            high_ = {std::max(high_.x, v.x), std::max(high_.y, v.y)};
        }
    }

    double distance(Vec2 p) const {
        // Far from the polygon the distance to its bounding box is a good enough lower bound,
        // and it spares walking every edge.
        const double outside = std::max({low_.x - p.x, p.x - high_.x, low_.y - p.y, p.y - high_.y});
        if (outside > 8.0) return outside;
        double nearest = dot(p - vertices_[0], p - vertices_[0]);
        bool inside = false;
        for (std::size_t i = 0, j = vertices_.size() - 1; i < vertices_.size(); j = i++) {
            const Vec2 e = vertices_[j] - vertices_[i];
            const Vec2 w = p - vertices_[i];
            const Vec2 b = w - e * clamp01(dot(w, e) / dot(e, e));
            nearest = std::min(nearest, dot(b, b));
            const bool above = p.y >= vertices_[i].y;
            const bool belowNext = p.y < vertices_[j].y;
            const bool sideTest = e.x * w.y > e.y * w.x;
            if ((above && belowNext && sideTest) || (!above && !belowNext && !sideTest)) {
                inside = !inside;
            }
        }
        const double d = std::sqrt(nearest);
        return inside ? -d : d;
    }

private:
    std::vector<Vec2> vertices_;
    Vec2 low_;
    Vec2 high_;
};

// Where a point lies relative to a stroke: its distance and its place along and across it.
struct StrokeHit {
    double distance = 1e9;
    double along = 0;  // 0 at the first point, 1 at the last, by arc length
    double across = 0; // signed offset from the centre line divided by the local radius
};

// A tapered brush stroke through points with a radius at each point.
class Stroke {
public:
    Stroke() = default;
    Stroke(std::vector<Vec2> points, std::vector<double> radii)
        : points_(std::move(points)), radii_(std::move(radii)) {
        lengths_.push_back(0.0);
        for (std::size_t i = 1; i < points_.size(); ++i) {
            lengths_.push_back(lengths_.back() + length(points_[i] - points_[i - 1]));
        }
    }

    // A stroke along a cubic Bezier curve, its radius easing from r0 to r1.
    static Stroke bezier(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, double r0, double r1, int steps = 12) {
        std::vector<Vec2> points;
        std::vector<double> radii;
        for (int i = 0; i <= steps; ++i) {
            const double t = static_cast<double>(i) / steps;
            points.push_back(cubicBezier(p0, p1, p2, p3, t));
            radii.push_back(mix(r0, r1, t));
        }
        return Stroke(std::move(points), std::move(radii));
    }

    double distance(Vec2 p) const {
        double best = 1e9;
        for (std::size_t i = 1; i < points_.size(); ++i) {
            best = std::min(best, taperedCapsuleDistance(p, points_[i - 1], points_[i],
                                                         radii_[i - 1], radii_[i]));
        }
        return best;
    }

    StrokeHit hit(Vec2 p) const {
        StrokeHit result;
        double bestCentre = 1e18;
        for (std::size_t i = 1; i < points_.size(); ++i) {
            const Vec2 a = points_[i - 1];
            const Vec2 e = points_[i] - a;
            const double t = clamp01(dot(p - a, e) / dot(e, e));
            const Vec2 offset = p - (a + e * t);
            const double centre = dot(offset, offset);
            if (centre < bestCentre) {
                bestCentre = centre;
                const double radius = mix(radii_[i - 1], radii_[i], t);
                result.along = mix(lengths_[i - 1], lengths_[i], t) / lengths_.back();
                const double side = cross(e, offset) >= 0.0 ? 1.0 : -1.0;
                result.across = side * std::sqrt(centre) / radius;
            }
        }
        result.distance = distance(p);
        return result;
    }

private:
    std::vector<Vec2> points_;
    std::vector<double> radii_;
    std::vector<double> lengths_;
};

} // namespace artgen
