// What the desktop asks menus and boxes to look like: its interface font and whether it prefers
// dark colours, as both Unix realizations take it. On X it comes from the desktop's XSETTINGS
// (forms/x11/desktop), on Wayland and where no settings manager runs from GTK's settings files
// (GtkFiles.h), the way GTK programs on the same desktop read it; the appearance portal's
// preference wins over either (AppearancePortal.h).
#pragma once

#include "forms/drawn/Font.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forms::desktop {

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
    drawn::TextRendering text;       // how its text is rendered (TextRenderingNames.h)
    friend bool operator==(const DesktopLook&, const DesktopLook&) = default;
};

// The settings the look is made of, under GTK's names for them (XSETTINGS calls them
// Net/ThemeName, Gtk/FontName and Gtk/ApplicationPreferDarkTheme), and how text is rendered:
// gtk-xft-antialias, gtk-xft-hinting (1, 0; -1 leaves it to the program), gtk-xft-hintstyle and
// gtk-xft-rgba (XSETTINGS' Xft/Antialias, Xft/Hinting, Xft/HintStyle and Xft/RGBA).
struct LookSettings {
    std::optional<std::string> themeName; // gtk-theme-name
    std::optional<std::string> fontName;  // gtk-font-name
    std::optional<bool> preferDark;       // gtk-application-prefer-dark-theme
    drawn::TextRendering text = {};       // gtk-xft-*
    friend bool operator==(const LookSettings&, const LookSettings&) = default;
};

// What the settings ask for: dark where the application's dark preference is set or the theme
// is a dark one (IsDarkTheme); the font they name, rendered as they say.
DesktopLook LookOf(const LookSettings& settings);

} // namespace forms::desktop
