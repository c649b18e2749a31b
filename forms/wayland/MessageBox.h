// The message box of the Wayland realization.
#pragma once

#include "forms/Messages.h"

#include <string_view>

namespace forms {
class TForm;
}

namespace forms::wayland {

// Shows the box until it is closed (its OK button, or the compositor's close); returns IDOK.
int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags);

} // namespace forms::wayland
