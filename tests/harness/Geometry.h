// Points and rectangles on a screen, in pixels.
#pragma once

#include <iosfwd>

namespace harness {

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point other) const { return {x + other.x, y + other.y}; }
    Point operator-(Point other) const { return {x - other.x, y - other.y}; }
    Point operator*(int n) const { return {x * n, y * n}; }
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
    Point TopLeft() const { return {x, y}; }
    // The right and bottom edges are exclusive: with x = 10 and width = 5, columns 10 to 14 are
    // inside and 15 is not. A rectangle without width or height contains no point.
    bool Contains(Point p) const {
        return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
    }
    // Rectangles that only share an edge do not intersect: one ending at x = 10 misses one
    // starting there, as 10 < 10 fails.
    bool Intersects(const Rect& other) const {
        return x < other.x + other.width && other.x < x + width && y < other.y + other.height &&
               other.y < y + height;
    }
};

std::ostream& operator<<(std::ostream& out, const Point& p);
std::ostream& operator<<(std::ostream& out, const Rect& r);

} // namespace harness
