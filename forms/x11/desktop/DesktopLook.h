// What the desktop asks menus and boxes to look like: its interface font and whether it prefers
// dark colours. Read from its XSETTINGS (or GTK's settings files where no settings manager runs),
// the way GTK programs on the same desktop read it.
#pragma once

#include "XSettings.h"
#include "forms/drawn/Font.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forms::x11 {

// A font as desktops name it in Gtk/FontName: "[FAMILIES] [STYLE WORDS] [SIZE]", the families
// separated by commas, the size in points or, with "px", in pixels ("Cantarell 11",
// "Noto Sans CJK JP Bold 10", "Sans, Liberation Sans Italic 12px").
struct DesktopFont {
    enum class Slant { Roman, Italic, Oblique };
    std::vector<std::string> families;
    double size = 0; // 0: not given
    bool sizeInPixels = false;
    int weight = 400; // as in CSS and OpenType: 100 thin, 400 regular, 700 bold, 900 black
    Slant slant = Slant::Roman;
    friend bool operator==(const DesktopFont&, const DesktopFont&) = default;
};

// nullopt when the name holds no family.
std::optional<DesktopFont> ParseDesktopFont(std::string_view name);

// Whether a theme's name says it is the dark variant ("Adwaita-dark", "Breeze-Dark").
bool IsDarkThemeName(std::string_view themeName);

// Whether GTK programs show the theme dark: by its installed files' colours (GtkFiles.h), and by
// its name where no file of it says.
bool IsDarkTheme(std::string_view themeName);

struct DesktopLook {
    bool dark = false;
    std::optional<DesktopFont> font; // nullopt: the desktop names none
    drawn::TextRendering text;       // how its text is rendered (forms/x11/TextSettings.h)
    friend bool operator==(const DesktopLook&, const DesktopLook&) = default;
};

// What the settings ask for: dark where Gtk/ApplicationPreferDarkTheme is set or Net/ThemeName
// is a dark theme (IsDarkTheme); the font of Gtk/FontName.
DesktopLook LookOf(const XSettings& settings);

} // namespace forms::x11
