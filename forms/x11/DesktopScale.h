// The integer scale a desktop asks X programs to draw at.
#pragma once

namespace forms::x11 {

// From what desktops set, first found first: the GDK_SCALE environment variable (an integer,
// what a user sets to force a scale), XSETTINGS' Gdk/WindowScalingFactor (what GNOME and Xfce set
// for their scale), and Xft.dpi (the integer nearest to dpi / 96). 1 where none is set.
int DesktopScale();

} // namespace forms::x11
