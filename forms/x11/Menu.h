// The pop-up menu's part that other windows of the library need to reach.
#pragma once

namespace forms::x11 {

// Closes an open pop-up menu with nothing picked, at once: a modal box that opens while a menu
// tracks (an error from a timer, say) must get the input the menu's grab would keep from it.
void DismissPopupMenu();

} // namespace forms::x11
