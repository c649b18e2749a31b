// The desktop's light or dark preference as the freedesktop appearance portal gives it
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme"): what GNOME and
// KDE set for every program, where their XSETTINGS may say nothing of it; and GNOME's text
// rendering, which its portal relays the same way.
//
// Nothing here waits: the session bus is reached with a non-blocking connect, and the question,
// its answer and the portal's SettingChanged signals all pass in the event loop, which polls the
// bus's socket beside the display server's (the X server's or the Wayland compositor's). A menu
// takes the last answer heard.
#pragma once

#include "DesktopLook.h"
#include "LoopHooks.h"

#include <optional>

namespace forms::desktop {

enum class ColourScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

// Connects to the session bus of DBUS_SESSION_BUS_ADDRESS (only an address of a bus that runs
// already: never one that would start a bus), asks the portal once and follows its changes from
// then on, in `loop`. Once per process; later calls do nothing. A portal started on demand by
// the bus may answer seconds later; a bus that does not finish the handshake within two seconds
// is left.
void FollowPortalColourScheme(const LoopHooks& loop);

// The portal's preference as last heard: nullopt before its first answer, and without a portal.
std::optional<ColourScheme> PortalColourScheme();

// How GNOME asks text to be rendered (org.gnome.desktop.interface's font-antialiasing,
// font-hinting and font-rgba-order), as the portal last relayed it: each choice absent before
// its answer, and where the portal has no such setting (KDE's and wlroots' portals).
drawn::TextRendering PortalTextRendering();

// The look `settings` ask for, dark or light as the portal prefers where it states a preference:
// the portal's is the one desktops keep today; the theme they still write may lag behind it.
// Its text rendered as the portal relays GNOME's settings, and else as `settings` say: GTK
// programs on Wayland take both so, the portal's first.
DesktopLook FollowedLook(const LookSettings& settings);

} // namespace forms::desktop
