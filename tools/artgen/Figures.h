// The two figures of the picture, each painted as a stack of parts in picture coordinates
// (x right, y down, one unit per pixel of the picture).
#pragma once

#include "Paint.h"

#include <functional>
#include <vector>

namespace artgen {

class Figure {
public:
    Figure() = default;
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;
    virtual ~Figure() = default;

    // Signed distance to the figure's outline, negative inside.
    double distance(Vec2 p) const;
    // The painted colour at p; meaningful inside the figure and just outside it.
    Rgb colour(Vec2 p) const;

protected:
    using DistanceField = std::function<double(Vec2)>;
    using Painter = std::function<Rgb(Vec2)>;

    // Parts are added back to front; a part darkens the parts behind it where it shades them.
    void addPart(DistanceField distance, Painter paint);

private:
    struct Part {
        DistanceField distance;
        Painter paint;
    };
    std::vector<Part> parts_;
};

// The standing bird: tall plumed body, short thick bare neck, flat-beaked head, two short legs.
class Bird final : public Figure {
public:
    Bird();
};

// The sea fish of the perch order, head to the lower left, tail to the upper right.
class Fish final : public Figure {
public:
    Fish();
};

} // namespace artgen
