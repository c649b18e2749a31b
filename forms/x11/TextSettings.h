// How the desktop asks text to be rendered on X11, in the two places desktops write it: the
// XSETTINGS that GTK programs follow (Xft/Antialias, Xft/Hinting, Xft/HintStyle, Xft/RGBA), and
// the Xft resources of the resource database that Xft programs follow (Xft.antialias,
// Xft.hinting, Xft.hintstyle, Xft.autohint, Xft.rgba, Xft.lcdfilter), as `xrdb` and settings
// managers set them. A setting in both is taken from XSETTINGS, the one a running settings
// manager keeps current.
#pragma once

#include "forms/drawn/Font.h"
#include "forms/x11/desktop/XSettings.h"

#include <functional>
#include <optional>
#include <string_view>

namespace forms::x11 {

// The value of the Xft resource `name` ("rgba"), nullopt where it is not set.
using XftResources = std::function<std::optional<std::string_view>(std::string_view name)>;

// What the settings and resources say; a value neither program family would take ("-1", the
// settings' own "default", a name of no known order) says nothing.
drawn::TextRendering TextRenderingOf(const XSettings& settings, const XftResources& resource);

} // namespace forms::x11
