// The colours of menus and boxes, light and dark side by side so that they stay a pair: the
// light one is the look every desktop gets unless it asks for dark.
#pragma once

#include "Canvas.h"

namespace forms::drawn {

struct MenuColours {
    Rgb background;
    Rgb border;
    Rgb text;
    Rgb disabledText;
    Rgb separator;
    Rgb highlight;
    Rgb highlightText;
};

struct BoxColours {
    Rgb content;    // behind the icon and the text
    Rgb footer;     // behind the button
    Rgb footerRule; // between the two
    Rgb text;
    Rgb accent; // the default button
    Rgb accentHover;
    Rgb accentPressed;
    Rgb focusRing; // the accent, toward the footer
    Rgb buttonText;
    Rgb information;
    Rgb error;
    Rgb iconMark;
};

struct Palette {
    MenuColours menu;
    BoxColours box;
};

inline constexpr Palette LightPalette{
    .menu = {.background = Hex(0xFBFBFB),
             .border = Hex(0xC2C2C2),
             .text = Hex(0x1B1B1B),
             .disabledText = Hex(0xA3A3A3),
             .separator = Hex(0xE1E1E1),
             .highlight = Hex(0x2F6FDE),
             .highlightText = Hex(0xFFFFFF)},
    .box = {.content = Hex(0xFFFFFF),
            .footer = Hex(0xF3F3F3),
            .footerRule = Hex(0xE5E5E5),
            .text = Hex(0x1B1B1B),
            .accent = Hex(0x2F6FDE),
            .accentHover = Hex(0x3F7DE6),
            .accentPressed = Hex(0x2458B8),
            .focusRing = Hex(0x8DB0EE),
            .buttonText = Hex(0xFFFFFF),
            .information = Hex(0x2F6FDE),
            .error = Hex(0xD83B3B),
            .iconMark = Hex(0xFFFFFF)},
};

// The same roles on dark grounds: text light, lines a step lighter than their ground, the accent
// kept, and the marks that sit on the ground lightened so that they stand out as much as on light.
inline constexpr Palette DarkPalette{
    .menu = {.background = Hex(0x2B2B2B),
             .border = Hex(0x505050),
             .text = Hex(0xF0F0F0),
             .disabledText = Hex(0x7A7A7A),
             .separator = Hex(0x404040),
             .highlight = Hex(0x2F6FDE),
             .highlightText = Hex(0xFFFFFF)},
    .box = {.content = Hex(0x202020),
            .footer = Hex(0x2B2B2B),
            .footerRule = Hex(0x3A3A3A),
            .text = Hex(0xF0F0F0),
            .accent = Hex(0x2F6FDE),
            .accentHover = Hex(0x3F7DE6),
            .accentPressed = Hex(0x2458B8),
            .focusRing = Hex(0x6C98EA),
            .buttonText = Hex(0xFFFFFF),
            .information = Hex(0x4A86EC),
            .error = Hex(0xE5534B),
            .iconMark = Hex(0xFFFFFF)},
};

inline const Palette& PaletteFor(bool dark) {
    return dark ? DarkPalette : LightPalette;
}

} // namespace forms::drawn
