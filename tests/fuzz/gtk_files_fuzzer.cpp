// Feeds arbitrary bytes to the readers of GTK's files, as a damaged settings file or theme would
// hold them: the settings readers, a style sheet that imports itself, a gtkrc's colour scheme.
// The sanitizers catch any read outside the input; the import depth must stay bounded.
#include "forms/unix/desktop/GtkFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace forms::desktop;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ParseGtkSettingsIni(text);
    (void)ParseGtkrcSettings(text);
    int imports = 0;
    ColourDefinitions definitions;
    CollectCssColours(text, definitions, [&](std::string_view) {
        ++imports;
        return std::optional<std::string>(text);
    });
    if (imports > 32) {
        std::fprintf(stderr, "%d imports followed\n", imports);
        std::abort();
    }
    CollectGtkrcColours(text, definitions);
    (void)ColoursAreDark(definitions);
    (void)ParseThemeColour(text);
    return 0;
}
