/*
 * Works out a whole-number pixel scale from what the desktop has set. DesktopPixelScale asks
 * DesktopScaleFactor first, which tries the environment and then the XSETTINGS manager, and turns
 * to ResourceDpi only when neither gives a factor. Both of those answers are held in function
 * statics, so the sources are read once and a later change on the desktop goes unseen.
 */
#include "DesktopScale.h"

#include "Connection.h"
#include "XSettings.h"
#include "forms/PixelScale.h"

#include <X11/Xatom.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace forms::x11 {
namespace {

// The whole text has to be a number: "2" passes, while "2x" and "1.5" leave `end` on a leftover
// character and count as unset, as does a value too large for a long.
std::optional<int> EnvironmentScale() {
    const char* text = std::getenv("GDK_SCALE");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long factor = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return PixelScaleForFactor(factor);
}

// The settings manager's property bytes; empty where no manager runs.
std::vector<std::uint8_t> DesktopSettings(const Connection& c) {
    std::string selectionName = "_XSETTINGS_S" + std::to_string(c.screen);
    char settingsName[] = "_XSETTINGS_SETTINGS";
    char* names[] = {selectionName.data(), settingsName};
    Atom atoms[2] = {None, None};
    XInternAtoms(c.display, names, 2, False, atoms); // one round trip for both
    const Window manager = XGetSelectionOwner(c.display, atoms[0]);
    // Without an owner there is no window to read the property from, so the empty result stands
    // for "no settings".
    if (manager == None) return {};
    const Atom property = atoms[1];
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<std::uint8_t> bytes;
    // A settings property is a few kilobytes; 64 KiB (in 32-bit units) is plenty.
    if (XGetWindowProperty(c.display, manager, property, 0, 16384, False, property, &type, &format,
                           &count, &after, &data) == Success &&
        type == property && format == 8 && data)
        bytes.assign(data, data + count);
    // Xlib can hand back data even when the type or format check above refused it, so it is freed
    // on either path.
    if (data) XFree(data);
    return bytes;
}

std::optional<int> SettingsScale(const Connection& c) {
    const std::vector<std::uint8_t> settings = DesktopSettings(c);
    if (auto factor = XSettingsInteger(settings, "Gdk/WindowScalingFactor"))
        return PixelScaleForFactor(*factor);
    return std::nullopt;
}

} // namespace

std::optional<double> ResourceDpi() {
    static const std::optional<double> dpi = []() -> std::optional<double> {
        const char* text = XGetDefault(Connection::Get().display, "Xft", "dpi");
        // A missing resource becomes 0, which the range test below turns into "not set" along with
        // unreadable text.
        const double value = text ? std::strtod(text, nullptr) : 0;
        if (value >= 48 && value <= 480) return value;
        return std::nullopt;
    }();
    return dpi;
}

std::optional<int> DesktopScaleFactor() {
    static const std::optional<int> factor = []() -> std::optional<int> {
        // The connection is asked for only when the environment gives no scale.
        if (auto forced = EnvironmentScale()) return forced;
        return SettingsScale(Connection::Get());
    }();
    return factor;
}

int DesktopPixelScale() {
    if (auto factor = DesktopScaleFactor()) return *factor;
    if (auto dpi = ResourceDpi()) return PixelScaleForDpi(*dpi);
    return 1;
}

} // namespace forms::x11
