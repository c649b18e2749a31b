#include "Theme.h"

#include "Connection.h"

#include <cmath>
#include <cstdlib>

namespace forms::x11::theme {

double Scale() {
    static const double scale = [] {
        // Desktops announce their resolution in the Xft.dpi resource; without it, 96.
        const char* dpi = XGetDefault(Connection::Get().display, "Xft", "dpi");
        double value = dpi ? std::strtod(dpi, nullptr) : 0;
        return value >= 48 && value <= 960 ? value / 96 : 1.0;
    }();
    return scale;
}

int Px(double at96) {
    long pixels = std::lround(at96 * Scale());
    return pixels < 1 ? 1 : int(pixels);
}

} // namespace forms::x11::theme
