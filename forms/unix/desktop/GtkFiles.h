// What GTK's own files say about the desktop's look, for desktops that hand it to programs that
// way rather than (or besides) XSETTINGS on X, and on Wayland, where there is no XSETTINGS:
// - the settings files GTK programs read when no settings manager runs (LXQt writes them):
//   $XDG_CONFIG_HOME/gtk-3.0/settings.ini, then ~/.gtkrc-2.0, then the system's settings.ini;
// - an installed theme's colours (gtk-3.0/gtk.css, else gtk-2.0/gtkrc), which say whether GTK
//   programs show it dark whatever its name says (MATE's BlackMATE).
// The parsers are pure and take whatever bytes a file holds; the file readers bound what they
// read.
#pragma once

#include "DesktopLook.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace forms::desktop {

// GTK 3's settings.ini: a key file whose [Settings] group holds `key = value` lines.
LookSettings ParseGtkSettingsIni(std::string_view text);
// GTK 2's gtkrc: `key = value` lines at the top level, strings in double quotes.
LookSettings ParseGtkrcSettings(std::string_view text);

// The files' settings together: for each, the first file in `byPriority` that has it wins.
LookSettings Merged(std::span<const LookSettings> byPriority);

// The settings files of this user, read now; empty where there are none.
LookSettings GtkSettingsFiles();

// --- a theme's colours ---------------------------------------------------------------------

struct ThemeColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const ThemeColour&, const ThemeColour&) = default;
};

// A colour as themes write one: #rgb, #rrggbb, #rrggbbaa, rgb(r, g, b), rgba(r, g, b, a).
std::optional<ThemeColour> ParseThemeColour(std::string_view text);

// Named colours as a theme defines them, each as written (a colour or @another name).
using ColourDefinitions = std::map<std::string, std::string, std::less<>>;

// The file `name` of the same theme directory (a style sheet's @import), or nullopt.
using ImportReader = std::function<std::optional<std::string>(std::string_view name)>;

// Adds the @define-color lines of a GTK 3 style sheet, following its relative @imports where
// they stand (a later definition wins, as in CSS), to `definitions`.
void CollectCssColours(std::string_view css, ColourDefinitions& definitions,
                       const ImportReader& import);
// Adds the colours of a GTK 2 gtkrc's gtk-color-scheme lines.
void CollectGtkrcColours(std::string_view gtkrc, ColourDefinitions& definitions);

// Whether a theme's windows are dark: by the luminance of its background colour (theme_bg_color,
// bg_color, then the base colours), following references; nullopt where it defines none.
std::optional<bool> ColoursAreDark(const ColourDefinitions& definitions);

// The theme `name` as installed where GTK looks for themes ($XDG_DATA_HOME/themes, ~/.themes,
// $XDG_DATA_DIRS/themes), judged by its colours; nullopt where no file of it says.
std::optional<bool> InstalledThemeIsDark(std::string_view name);

} // namespace forms::desktop
