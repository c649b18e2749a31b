/*
 * Hands capture release and message boxes straight to the platform layer, adding nothing itself.
 */
#include "Messages.h"

#include "Platform.h"

namespace forms {

void ReleaseCapture() {
    platform::ReleaseCapture();
}

int MessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    return platform::ShowMessageBox(owner, text, caption, flags);
}

} // namespace forms
