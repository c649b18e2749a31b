// Feeds arbitrary bytes to the desktop-settings reader: another client writes that property, so
// no bytes may make it read outside them (the sanitizers catch every such read), and a value it
// finds must come from within them.
#include "forms/x11/XSettings.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // A name that a crafted input can hold, and one no 16-bit length can reach past.
    (void)forms::x11::XSettingsInteger(bytes, "Gdk/WindowScalingFactor");
    (void)forms::x11::XSettingsInteger(bytes, "");
    return 0;
}
