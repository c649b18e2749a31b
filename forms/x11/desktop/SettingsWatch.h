// The desktop's settings as its settings manager publishes them now (see XSettings.h), for
// whatever follows the desktop: the look of menus and boxes, its scale.
#pragma once

#include "XSettings.h"
#include "forms/unix/desktop/DesktopLook.h"

namespace forms::x11 {

using desktop::DesktopLook;

// The settings of the manager of this screen; empty without one. Each call asks the server who
// owns _XSETTINGS_S<screen> (one round trip, where a root-window watch would need a second
// target for the root); the property is read again only when the owner changed or announced a
// change with a PropertyNotify, so a change is seen at the next call. Only valid once the
// connection is open.
const XSettings& DesktopSettings();
// Asks who owns the selection now, without waiting: the next DesktopSettings() takes the answer.
void AskForDesktopSettings();

// How the desktop asks text to be rendered: by `published` (DesktopSettings()) and the Xft
// resources of the resource database (forms/x11/TextSettings.h).
drawn::TextRendering DesktopTextRendering(const XSettings& published);

// What the desktop asks menus and boxes to look like now: its settings' font and theme (GTK's
// settings files' where no settings manager runs), and the appearance portal's light or dark
// preference where it states one (forms/unix/desktop/AppearancePortal.h), which wins over the
// theme.
DesktopLook CurrentDesktopLook();

} // namespace forms::x11
