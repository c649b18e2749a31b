// The text face of our menus and boxes: a form's font, opened through fontconfig, with other
// installed fonts standing in for the characters it lacks (Japanese text on a system without
// the form's face, say).
#pragma once

#include "forms/Graphics.h"

#include <X11/Xft/Xft.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace forms::x11 {

class Font {
public:
    // Opens `face` at `pixelSize`; raises Exception when no font at all can be opened.
    Font(std::string_view face, double pixelSize);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The font for the menus and boxes of a form with `font`, opened at first use and kept for
    // the rest of the program.
    static Font& For(const TFont& font);

    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int Height() const { return ascent_ + descent_; }

    int Advance(char32_t character);
    int Width(std::u32string_view text);
    // Draws `text` from `x` on the baseline `baseline`.
    void Draw(XftDraw* draw, const XftColor& colour, int x, int baseline, std::u32string_view text);

private:
    XftFont* FontFor(char32_t character);

    FcPattern* request_ = nullptr; // what was asked for, to look for stand-ins with
    std::vector<XftFont*> fonts_;  // the face first, then the stand-ins found so far
    std::unordered_map<char32_t, XftFont*> chosen_;
    int ascent_ = 0;
    int descent_ = 0;
};

} // namespace forms::x11
