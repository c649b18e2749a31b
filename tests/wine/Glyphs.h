// Whether text on screen was drawn as glyphs: a font without the characters draws each as an
// empty box (tofu), a hollow rectangle of one line of ink around nothing.
#pragma once

#include "Harness.h"

#include <vector>

namespace wine {

// What is drawn darker than the image's ground (its commonest colour), as the system's menus
// and boxes draw text: anti-aliased edges count.
class Ink {
public:
    explicit Ink(const e2e::Image& image);
    bool At(int x, int y) const { return ink_.At(x, y); }
    std::size_t Pixels() const { return ink_.Count(); }
    const e2e::Mask& Mask() const { return ink_; }

private:
    e2e::Mask ink_;
};

// The character-sized hollow rectangles of ink in `image`: each connected stroke whose outline
// is all ink and whose inside is empty.
std::vector<e2e::Rect> EmptyBoxes(const Ink& ink);

} // namespace wine
