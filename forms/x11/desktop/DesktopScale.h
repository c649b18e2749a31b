// The density an X desktop asks its programs to draw at. X has no one setting for it; desktops
// publish it in up to three places, read here in this order, the first that says something
// winning:
//   1. GDK_SCALE in the environment: a whole factor a user (or a desktop session) sets to force
//      a scale, as for every GTK program;
//   2. the XSETTINGS setting Gdk/WindowScalingFactor: GNOME's, Xfce's and Cinnamon's own scale;
//   3. Xft.dpi in the resource database (RESOURCE_MANAGER, as `xrdb` sets it): what KDE and
//      most other desktops set, 96 meaning 1.
// The window scale comes before Xft.dpi because desktops also raise Xft.dpi alone to make text
// larger (GNOME's large text), which is no request to enlarge pictures.
#pragma once

#include "forms/PixelScale.h"

#include <algorithm>
#include <optional>

namespace forms::x11 {

// The whole-number scale for pictures and form pixels (see forms/PixelScale.h); 1 where the
// desktop says nothing. Asked once; later changes are not followed.
int DesktopPixelScale();

// The scale given as a whole factor (1 or 2 above), if one is.
std::optional<int> DesktopScaleFactor();

// Xft.dpi of the resource database, where it is a plausible density (48 to 480 dpi).
std::optional<double> ResourceDpi();

// GDK_SCALE, where it gives a whole factor.
std::optional<int> EnvironmentScaleFactor();
// Gdk/WindowScalingFactor of the desktop's settings, as they were when first asked.
std::optional<int> DesktopSettingsScaleFactor();

// How much larger than designed menus and boxes are drawn: by the text density (Xft.dpi) and
// never smaller than the desktop's whole scale (Gdk/WindowScalingFactor). A GDK_SCALE of the
// user's takes the desktop's scale out of the density and puts its own in, as it does for the
// picture: GDK_SCALE=1 on a desktop at 200 % (192 dpi) draws them at their design size.
inline double UiScaleFor(std::optional<double> dpi, std::optional<int> forced,
                         std::optional<int> desktopFactor) {
    const double density = dpi.value_or(DesignDpi) / DesignDpi;
    if (!forced) return std::max(density, double(desktopFactor.value_or(1)));
    const int desktop = desktopFactor.value_or(PixelScaleForDpi(dpi.value_or(DesignDpi)));
    return std::max(density / desktop, 1.0) * *forced;
}

} // namespace forms::x11
