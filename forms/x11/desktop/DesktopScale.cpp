/*
 * Works out the desktop's scale from environment, settings and resource database, keeping the
 * first answer of each source in a function-local static, so the sources are asked at most once
 * per process. A whole factor decides alone; the dpi is turned into a scale where there is none.
 */
#include "DesktopScale.h"

#include "SettingsWatch.h"
#include "forms/PixelScale.h"
#include "forms/x11/server/Connection.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace forms::x11 {
namespace {

std::optional<int> ParsedEnvironmentScale() {
    const char* text = std::getenv("GDK_SCALE");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long factor = std::strtol(text, &end, 10);
    // Text after the number refuses the value: "2x" and "1.5" both stop strtol early.
    if (errno != 0 || *end != '\0') return std::nullopt;
    return PixelScaleForFactor(factor);
}

} // namespace

std::optional<int> EnvironmentScaleFactor() {
    static const std::optional<int> factor = ParsedEnvironmentScale();
    return factor;
}

std::optional<int> DesktopSettingsScaleFactor() {
    static const std::optional<int> factor = []() -> std::optional<int> {
        if (auto value = DesktopSettings().Integer("Gdk/WindowScalingFactor"))
            return PixelScaleForFactor(*value);
        return std::nullopt;
    }();
    return factor;
}

std::optional<double> ResourceDpi() {
    static const std::optional<double> dpi = []() -> std::optional<double> {
        const char* text = XGetDefault(Connection::Get().display, "Xft", "dpi");
        // A missing or unreadable value becomes 0, which the range test below turns away with the
        // implausible ones.
        const double value = text ? std::strtod(text, nullptr) : 0;
        if (value >= 48 && value <= 480) return value;
        return std::nullopt;
    }();
    return dpi;
}

std::optional<int> DesktopScaleFactor() {
    static const std::optional<int> factor = []() -> std::optional<int> {
        // Returning here leaves the settings unasked when the environment forces a factor.
        if (auto forced = EnvironmentScaleFactor()) return forced;
        return DesktopSettingsScaleFactor();
    }();
    return factor;
}

int DesktopPixelScale() {
    if (auto factor = DesktopScaleFactor()) return *factor;
    if (auto dpi = ResourceDpi()) return PixelScaleForDpi(*dpi);
    return 1;
}

} // namespace forms::x11
