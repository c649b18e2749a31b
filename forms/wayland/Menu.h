// The pop-up menu of a form on Wayland.
#pragma once

#include "forms/Graphics.h"

namespace forms {
class TForm;
class TMenuItem;
class TPopupMenu;
} // namespace forms

namespace forms::drawn {
class FontSet;
}

namespace forms::wayland {

// The face menus and boxes draw their text in: `owner`'s font (without an owner, the main
// form's) at `pixelSize`, opened on first use and kept for the run.
drawn::FontSet& UiFont(const TForm* owner, double pixelSize);

// Shows `menu` at `screen` (device pixels) until an item is picked (returned) or the menu is
// dismissed (null).
TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen);

// Sizes of the look are designed at 96 dpi: 9 pt is 12 pixels, times the output's scale.
inline constexpr double UiPixelSize = 12;

} // namespace forms::wayland
