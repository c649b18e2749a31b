// The look of the menus and message boxes we draw ourselves: a light desktop theme. Sizes are
// given at 96 dots per inch and scaled to the X resource Xft.dpi.
#pragma once

#include <cstdint>

namespace forms::x11::theme {

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t MenuBackground = 0xF9F9F9;
inline constexpr std::uint32_t MenuBorder = 0xBDBDBD;
inline constexpr std::uint32_t MenuHighlight = 0xCCE4F7;
inline constexpr std::uint32_t MenuText = 0x1A1A1A;
inline constexpr std::uint32_t MenuDisabledText = 0x8C8C8C;
inline constexpr std::uint32_t MenuSeparator = 0xD9D9D9;

inline constexpr std::uint32_t BoxBackground = 0xFFFFFF;
inline constexpr std::uint32_t BoxFooter = 0xF0F0F0;
inline constexpr std::uint32_t BoxText = 0x1A1A1A;
inline constexpr std::uint32_t ButtonFace = 0xE1E1E1;
inline constexpr std::uint32_t ButtonHoverFace = 0xE5F1FB;
inline constexpr std::uint32_t ButtonPressedFace = 0xCCE4F7;
inline constexpr std::uint32_t ButtonDefaultBorder = 0x0078D7;
inline constexpr std::uint32_t ButtonPressedBorder = 0x005499;
inline constexpr std::uint32_t ButtonText = 0x000000;
inline constexpr std::uint32_t InformationIcon = 0x1E6FD0;
inline constexpr std::uint32_t ErrorIcon = 0xD83B3B;
inline constexpr std::uint32_t IconSymbol = 0xFFFFFF;

// Menu metrics.
inline constexpr int MenuBorderWidth = 1;
inline constexpr int MenuPadding = 4;         // above the first and below the last row
inline constexpr int MenuItemHeight = 24;     // at least; more where the font is taller
inline constexpr int MenuItemTextMargin = 8;  // above plus below the text, at least
inline constexpr int MenuSeparatorHeight = 9; // the line runs through its middle
inline constexpr int MenuSeparatorInset = 8;
inline constexpr int MenuHighlightInset = 3;
inline constexpr int MenuCheckColumn = 28; // the check mark's column, left of the text
inline constexpr int MenuTextLeft = 32;
inline constexpr int MenuTextRight = 32; // room a desktop menu keeps for shortcuts
inline constexpr int MenuMinimumWidth = 120;

// Message box metrics.
inline constexpr int BoxMargin = 24;
inline constexpr int IconSize = 32;
inline constexpr int IconTextGap = 16;
inline constexpr int BoxLineGap = 3; // between two lines of text
inline constexpr int BoxMinimumWidth = 180;
inline constexpr int CaptionAllowance = 96; // the title bar's buttons, beside the caption
inline constexpr int FooterPadding = 10;
inline constexpr int ButtonWidth = 88; // at least
inline constexpr int ButtonHeight = 26;
inline constexpr int ButtonTextPadding = 12;
inline constexpr int ButtonRightMargin = 12;

// The factor from 96 dots per inch to the desktop's resolution; read once.
double Scale();
// A length of the theme in pixels at the desktop's resolution; never below 1.
int Px(double at96);

} // namespace forms::x11::theme
