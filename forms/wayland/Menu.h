// The pop-up menu of a form on Wayland.
#pragma once

#include "forms/Graphics.h"

namespace forms {
class TForm;
class TMenuItem;
class TPopupMenu;
} // namespace forms

#include "forms/unix/desktop/DesktopLook.h"

#include <optional>

namespace forms::drawn {
class FontSet;
}

namespace forms::wayland {

// What the desktop asks menus and boxes to look like now: GTK's settings files (which KDE
// Plasma and sway's users keep; there is no XSETTINGS on Wayland), dark or light as the
// appearance portal prefers where it states a preference, its text rendered as the portal's
// GNOME settings say and else as the files do. Read afresh for each menu and box.
desktop::DesktopLook CurrentDesktopLook();

// The face menus and boxes draw their text in (forms/unix/desktop/UiFont.h), the desktop's
// font rendered as it asks, at the output's `scale`, shrunk by `zoom`.
drawn::FontSet& UiFont(const TForm* owner, const desktop::DesktopLook& look, int scale,
                       double zoom = 1);

// Shows `menu` at `screen` (device pixels) until an item is picked (returned) or the menu is
// dismissed (null).
TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen);

} // namespace forms::wayland
