// The keyed picture: the two figures on the see-through key colour, with hard edges.
#pragma once

#include "Image.h"

#include <string>
#include <vector>

namespace artgen {

inline constexpr int kPictureWidth = 198;
inline constexpr int kPictureHeight = 203;
inline constexpr Rgb8 kKeyColour{255, 0, 255};
// Every figure pixel stays at least this far from the key colour (sum of channel differences),
// so no figure pixel can be mistaken for background or fringe towards it.
inline constexpr int kMinKeyDistance = 200;

// The facts one figure of the picture must keep: its exact size in pixels and its bounding box
// (inclusive, from the top-left corner).
struct FigureFacts {
    std::string name;
    int pixels = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

const std::vector<FigureFacts>& pictureFacts();

Image<Rgb8> renderPicture();

// Checks the finished picture against every fact; returns one line per broken fact.
std::vector<std::string> checkPicture(const Image<Rgb8>& picture);

int keyDistance(Rgb8 colour);

} // namespace artgen
