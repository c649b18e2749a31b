// The words desktops write for how text is rendered, as fontconfig names them: XSETTINGS'
// Xft/HintStyle and Xft/RGBA, GTK's settings files' gtk-xft-hintstyle and gtk-xft-rgba, and the
// Xft resources (which also take fontconfig's numbers for them), read in one place.
#pragma once

#include "forms/drawn/Font.h"

#include <optional>
#include <string_view>

namespace forms::desktop {

// Whether the word is fontconfig's number (as Xft resources may write one) or only its name.
enum class Numbers { Refused, Taken };

// "hintnone", "hintslight", "hintmedium", "hintfull" (0-3).
std::optional<drawn::TextRendering::HintStyle> HintStyleNamed(std::string_view word,
                                                              Numbers numbers = Numbers::Refused);
// "none" (grey, 5), "rgb" (1), "bgr" (2), "vrgb" (3), "vbgr" (4); "unknown" (0) is no order and
// leaves the choice to the program.
std::optional<drawn::TextRendering::Subpixel> SubpixelNamed(std::string_view word,
                                                            Numbers numbers = Numbers::Refused);
// "lcdnone", "lcddefault", "lcdlight", "lcdlegacy" (0-3).
std::optional<drawn::TextRendering::LcdFilter> LcdFilterNamed(std::string_view word,
                                                              Numbers numbers = Numbers::Refused);

// What GNOME's org.gnome.desktop.interface settings ask for, as the Settings portal relays them:
// font-antialiasing "none", "grayscale" or "rgba" (subpixels in font-rgba-order's "rgb", "bgr",
// "vrgb" or "vbgr"; its "rgba" is no order), font-hinting "none", "slight", "medium" or "full".
// Each absent (nullopt) where not heard, and a value of no known name says nothing.
drawn::TextRendering GnomeTextRendering(std::optional<std::string_view> antialiasing,
                                        std::optional<std::string_view> hinting,
                                        std::optional<std::string_view> rgbaOrder);

// `first`'s choices, and `fallback`'s where `first` says nothing of one.
drawn::TextRendering FilledFrom(drawn::TextRendering first, const drawn::TextRendering& fallback);

} // namespace forms::desktop
