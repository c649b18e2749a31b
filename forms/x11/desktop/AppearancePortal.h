// The desktop's light or dark preference as the freedesktop appearance portal gives it
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme"): what GNOME and
// KDE set for every program, where their XSETTINGS may say nothing of it.
//
// D-Bus is reached through libdbus, loaded at the first question rather than linked, so that a
// program that never opens a menu never loads it; without it, or without a session bus, there
// is no answer.
#pragma once

#include <optional>

namespace forms::x11 {

enum class ColourScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// The portal's answer now, asked on each call: one round trip to the portal, given at most a
// quarter of a second (the first call another quarter for the bus's greeting). nullopt where no
// portal answers; after it failed to answer once it is not asked again in this run, so a desktop
// without one, or a bus that hangs, costs nothing at later menus.
std::optional<ColourScheme> PortalColourScheme();

} // namespace forms::x11
