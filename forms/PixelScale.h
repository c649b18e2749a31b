// The pixel scale of a dense screen: a whole number n of device pixels for each pixel of a
// form's definition. Pictures are pixel art with an exact see-through key, so they are only ever
// enlarged by whole numbers, each pixel becoming an n × n square: no blur, no blended edges.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace forms {

// The density a form's definition is drawn for, in dots per inch.
inline constexpr int DesignDpi = 96;
// Beyond this a claimed density is a mistake: at 8 the window is already 1584 pixels wide.
inline constexpr int MaxPixelScale = 8;

// Division and remainder that round towards minus infinity: a device position of -1 at scale 2
// is form pixel -1 with a remainder of 1, so that positions left of the screen keep the same
// spacing as those right of it.
constexpr int FloorDiv(int value, int divisor) {
    const int quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}
constexpr int FloorMod(int value, int divisor) {
    return value - FloorDiv(value, divisor) * divisor;
}

// The scale for a screen of `dpi`: the whole number nearest to dpi / 96, a half rounded up, and
// 1 for anything below 1.5 (or no density at all). 144 dpi (150 %) gives 2: the picture is then
// a third larger than designed where 1 would make it a third smaller, and in proportion 4/3 is
// the nearer of the two to 3/2; a toy too small to grab on a dense panel is the worse fault.
constexpr int PixelScaleForDpi(double dpi) {
    if (!(dpi >= DesignDpi * 1.5)) return 1; // also NaN
    if (dpi >= DesignDpi * (MaxPixelScale + 0.5)) return MaxPixelScale;
    return static_cast<int>(dpi / DesignDpi + 0.5);
}

// A scale given as a whole factor (a desktop's own scale setting): nullopt when it is none (zero,
// negative), else the factor, at most MaxPixelScale.
constexpr std::optional<int> PixelScaleForFactor(long factor) {
    if (factor < 1) return std::nullopt;
    return factor > MaxPixelScale ? MaxPixelScale : static_cast<int>(factor);
}

// The largest scale, up to `scale`, at which a form of `width` × `height` fits an area of
// `areaWidth` × `areaHeight`; at least 1, where even that does not fit.
constexpr int PixelScaleThatFits(int scale, int width, int height, int areaWidth, int areaHeight) {
    int fitting = scale < 1 ? 1 : scale;
    while (fitting > 1 && (width * fitting > areaWidth || height * fitting > areaHeight))
        --fitting;
    return fitting;
}

// A form coordinate set on an axis where the device position is `device`: the new device
// position is `value` scaled, plus the part of a form pixel the old one lay into. A window the
// user dragged to an odd device pixel keeps that offset through every later move.
constexpr int DeviceCoordinate(int value, int device, int scale) {
    return value * scale + FloorMod(device, scale);
}

// `pixels` (`width` per row) with each pixel repeated into a `scale` × `scale` square.
std::vector<std::uint32_t> ScaledPixels(std::span<const std::uint32_t> pixels, int width,
                                        int scale);

} // namespace forms
