// The face that menus and boxes draw their text in, as both Unix realizations open it: the
// desktop's interface font where it names one (at its size; 9 pt where it gives none), else 9 pt
// of the face of the owner's font.
#pragma once

#include "DesktopLook.h"
#include "forms/drawn/Font.h"

#include <optional>

namespace forms {
class TForm;
}

namespace forms::desktop {

// The face at `scale` (how much larger than at 96 dpi menus and boxes are drawn): `desktopFont`
// where the desktop names one, else `owner`'s font (without an owner, the main form's). Each
// face is opened on first use and kept open for the rest of the run, so a menu open while the
// desktop changes its font keeps drawing. `zoom` (at most 1) shrinks it for a menu or a box that
// would not fit its monitor; `rendering` is how the desktop asks text to be rendered;
// `fallback` gives the font of a run without any other.
drawn::FontSet& UiFontFor(const TForm* owner, const std::optional<DesktopFont>& desktopFont,
                          const drawn::TextRendering& rendering, double scale, double zoom,
                          drawn::FallbackSource fallback);
// The pixel size UiFontFor opens at a zoom of 1, known without opening it.
double UiFontPixelSize(const TForm* owner, const std::optional<DesktopFont>& desktopFont,
                       double scale);

} // namespace forms::desktop
