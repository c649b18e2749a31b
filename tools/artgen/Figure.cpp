#include "Figures.h"

namespace artgen {

void Figure::addPart(DistanceField distance, Painter paint) {
    parts_.push_back({std::move(distance), std::move(paint)});
}

double Figure::distance(Vec2 p) const {
    double nearest = 1e9;
    for (const Part& part : parts_)
        nearest = std::min(nearest, part.distance(p));
    return nearest;
}

Rgb Figure::colour(Vec2 p) const {
    // The front-most part under p paints it; just outside the figure the nearest part does.
    std::size_t painter = 0;
    double nearest = 1e9;
    for (std::size_t i = parts_.size(); i-- > 0;) {
        const double d = parts_[i].distance(p);
        if (d < 0.0) {
            painter = i;
            break;
        }
        if (d < nearest) {
            nearest = d;
            painter = i;
        }
    }
    const Rgb colour = parts_[painter].paint(p);

    // Parts in front cast a soft shadow away from the light.
    double shadow = 0.0;
    const Vec2 towardsLight = p + kTowardsLight * 2.2;
    for (std::size_t i = painter + 1; i < parts_.size(); ++i) {
        shadow = std::max(shadow, smoothstep(1.4, -1.4, parts_[i].distance(towardsLight)));
    }
    return colour * (1.0 - 0.3 * shadow);
}

} // namespace artgen
