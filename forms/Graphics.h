// Colours, fonts and the small geometry the library needs.
#pragma once

#include <cstdint>
#include <string>

namespace forms {

// 0x00BBGGRR, as the window system stores colours; system colours have the top byte set.
using TColor = std::uint32_t;

inline constexpr TColor clFuchsia = 0x00FF00FF;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clWindowText = 0xFF000008;

// Resolves system colours to the plain colours this library draws them with.
constexpr TColor ColorToRGB(TColor color) {
    switch (color) {
    case clBtnFace:
        return 0x00F0F0F0;
    case clWindowText:
        return 0x00000000;
    default:
        return color & 0x00FFFFFF;
    }
}
constexpr std::uint8_t GetRValue(TColor c) {
    return c & 0xFF;
}
constexpr std::uint8_t GetGValue(TColor c) {
    return (c >> 8) & 0xFF;
}
constexpr std::uint8_t GetBValue(TColor c) {
    return (c >> 16) & 0xFF;
}

enum TFontCharset : std::uint8_t { DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128 };

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = std::uint8_t; // a set of TFontStyle bits; empty is 0

struct TFont {
    TFontCharset Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    int Height = -11; // negative: character height in pixels, as the window system takes it
    std::string Name;
    TFontStyles Style = 0;
};

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// A rectangle of the screen: its top-left corner and its size; the right and bottom edges lie
// just outside it.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const TRect&) const = default;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    TPoint TopLeft() const { return {Left, Top}; }
    TSize Size() const { return {Width, Height}; }
    bool Contains(TPoint p) const {
        return p.X >= Left && p.Y >= Top && p.X < Right() && p.Y < Bottom();
    }
};

} // namespace forms
