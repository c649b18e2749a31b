// What a message box in today's light look shows, read from the screen: its footer, the OK
// button, the label on it, and the bands of rows that the text's ink covers.
#pragma once

#include "Harness.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace e2e {

struct BoxPicture {
    std::optional<int> footerTop; // the first row of the footer's rule
    std::optional<Rect> button;   // the accent-filled OK button
    int labelPixels = 0;          // the label's light pixels on the button
    int inkInFooter = 0;          // text-dark pixels in the footer: none is ever drawn there
    std::vector<Rect> textBands;  // runs of rows above the footer with text ink, top down
};

inline bool IsTextInk(std::uint32_t p) {
    return (p >> 16 & 0xFF) < 0x80 && (p >> 8 & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
}

inline BoxPicture ReadBox(const Image& box) {
    constexpr std::uint32_t FooterRule = 0xE5E5E5;
    constexpr std::uint32_t Footer = 0xF3F3F3;
    constexpr std::uint32_t Accent = 0x2F6FDE;
    BoxPicture seen;
    for (int y = 0; y < box.height && !seen.footerTop; ++y)
        if (box.width > 0 && (box.At(0, y) == FooterRule || box.At(0, y) == Footer))
            seen.footerTop = y;
    const int footerTop = seen.footerTop.value_or(box.height);

    int left = box.width, top = box.height, right = -1, bottom = -1;
    for (int y = footerTop; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x) {
            const std::uint32_t p = box.At(x, y);
            if (IsTextInk(p)) ++seen.inkInFooter;
            if (p != Accent) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right >= 0) {
        seen.button = Rect{left, top, right - left + 1, bottom - top + 1};
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x)
                seen.labelPixels += (box.At(x, y) >> 16 & 0xFF) > 0x90; // lighter than the accent
    }

    for (int y = 0; y < footerTop; ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < box.width; ++x)
            if (IsTextInk(box.At(x, y))) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        // A gap of a row or two is inside a line (an access key's underline below it).
        if (!seen.textBands.empty() &&
            seen.textBands.back().y + seen.textBands.back().height + 2 >= y) {
            Rect& band = seen.textBands.back();
            const int bandRight = std::max(band.x + band.width, last + 1);
            band.x = std::min(band.x, first);
            band.width = bandRight - band.x;
            band.height = y - band.y + 1;
        } else {
            seen.textBands.push_back({first, y, last - first + 1, 1});
        }
    }
    return seen;
}

} // namespace e2e
