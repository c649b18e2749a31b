#include "DesktopScale.h"

#include "Connection.h"
#include "XSettings.h"
#include "forms/Monitors.h"

#include <X11/Xatom.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace forms::x11 {
namespace {

std::optional<int> FromEnvironment() {
    const char* value = std::getenv("GDK_SCALE");
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    const long scale = std::strtol(value, &end, 10);
    if (*end || scale < 1 || scale > 8) return std::nullopt;
    return static_cast<int>(scale);
}

// What the XSETTINGS manager, where one runs, sets for the scale.
std::optional<int> FromXSettings() {
    Connection& c = Connection::Get();
    const std::string selectionName = "_XSETTINGS_S" + std::to_string(c.screen);
    // Atoms that nobody made yet mean there is no manager.
    const Atom selection = XInternAtom(c.display, selectionName.c_str(), True);
    const Atom property = XInternAtom(c.display, "_XSETTINGS_SETTINGS", True);
    if (selection == None || property == None) return std::nullopt;
    const Window manager = XGetSelectionOwner(c.display, selection);
    if (manager == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c.display, manager, property, 0, 1 << 16, False, property, &type,
                           &format, &count, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<int> scale;
    if (format == 8)
        if (auto factor = xsettings::Integer({data, count}, "Gdk/WindowScalingFactor");
            factor && *factor >= 1 && *factor <= 8)
            scale = *factor;
    XFree(data);
    return scale;
}

std::optional<int> FromXftDpi() {
    const char* dpi = XGetDefault(Connection::Get().display, "Xft", "dpi");
    if (!dpi) return std::nullopt;
    return NearestIntegerScale(std::strtod(dpi, nullptr) / 96);
}

} // namespace

int DesktopScale() {
    if (auto scale = FromEnvironment()) return *scale;
    if (auto scale = FromXSettings()) return *scale;
    if (auto scale = FromXftDpi()) return *scale;
    return 1;
}

} // namespace forms::x11
