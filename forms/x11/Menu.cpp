// Placeholder until the drawn menu lands: it opens nothing.
#include "forms/Platform.h"

namespace forms::platform {
TMenuItem* TrackPopupMenu(TPopupMenu&, TPoint) {
    return nullptr;
}
} // namespace forms::platform
