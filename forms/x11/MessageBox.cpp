// Placeholder until the drawn box lands: the text goes to stderr.
#include "forms/Platform.h"
#include "forms/SystemCalls.h"

#include <cstdio>
#include <string>

namespace forms::platform {
int ShowMessageBox(TForm*, std::string_view text, std::string_view caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", std::string(caption).c_str(), std::string(text).c_str());
    return IDOK;
}
} // namespace forms::platform
