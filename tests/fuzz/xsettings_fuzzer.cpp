// Feeds arbitrary bytes to the desktop settings reader, as a settings manager that writes
// nonsense would, and what it reads to the look that is taken from them. Every value read must
// lie within the input; the sanitizers catch any read outside it.
#include "forms/unix/desktop/DesktopLook.h"
#include "forms/x11/desktop/XSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const forms::x11::XSettings settings = forms::x11::ParseXSettings(std::span(data, size));
    // Each setting takes at least twelve bytes after the twelve of the header, and a name and a
    // string can only hold bytes that were there.
    std::size_t text = 0;
    for (const auto& [name, value] : settings.values) {
        text += name.size();
        if (const auto* string = std::get_if<std::string>(&value)) text += string->size();
    }
    if ((size < 12 && !settings.values.empty()) ||
        (size >= 12 && settings.values.size() * 12 + text > size - 12)) {
        std::fprintf(stderr, "the settings read hold more than the bytes given\n");
        std::abort();
    }
    (void)forms::x11::LookOf(settings);
    return 0;
}
