// The icons: the bird's head and shoulders and the whole fish, smoothly edged on a clear
// background.
#pragma once

#include "Encoders.h"
#include "Image.h"

#include <array>

namespace artgen {

inline constexpr std::array kIconSizes{16, 32, 48, 64, 128, 256};

Image<Rgba8> renderIcon(int size);

// Reduces an icon to 16 colours with hard-edged transparency, for the Windows icon.
IndexedImage toSixteenColours(const Image<Rgba8>& icon);

} // namespace artgen
