// The pop-up menu of a form on Wayland.
#pragma once

#include "forms/Graphics.h"

namespace forms {
class TMenuItem;
class TPopupMenu;
} // namespace forms

namespace forms::wayland {

// Shows `menu` at `screen` (device pixels) until an item is picked (returned) or the menu is
// dismissed (null).
TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen);

} // namespace forms::wayland
