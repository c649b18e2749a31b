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
// appearance portal prefers where it states a preference. Read afresh for each menu and box.
desktop::DesktopLook CurrentDesktopLook();

// The face menus and boxes draw their text in (forms/unix/desktop/UiFont.h) at the output's
// `scale`, shrunk by `zoom`.
drawn::FontSet& UiFont(const TForm* owner, const std::optional<desktop::DesktopFont>& font,
                       int scale, double zoom = 1);

// Shows `menu` at `screen` (device pixels) until an item is picked (returned) or the menu is
// dismissed (null).
TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen);

} // namespace forms::wayland
