/*
 * Prints points and rectangles as short text: a 640 by 400 rectangle at (10, 20) reads
 * 640x400+10+20.
 */
#include "harness/Geometry.h"

#include <ostream>

namespace harness {

std::ostream& operator<<(std::ostream& out, const Point& p) {
    return out << "(" << p.x << ", " << p.y << ")";
}

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

} // namespace harness
