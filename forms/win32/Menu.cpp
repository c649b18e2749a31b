// Pop-up menus are the system's own: built from the items for one showing, tracked modally.
#include "forms/Form.h"
#include "forms/Menus.h"
#include "forms/Platform.h"

#include "FormWindow.h"
#include "Session.h"
#include "WinApi.h"

#include <vector>

namespace forms::platform {
namespace {

// The window the menu belongs to: its form's, else whichever of ours is active.
HWND MenuOwner(const TPopupMenu& menu) {
    if (HWND form = win32::FormWindow::HandleOf(dynamic_cast<const TForm*>(menu.Owner())))
        return form;
    if (HWND active = GetActiveWindow()) return active;
    return win32::Session::Get()->ApplicationWindow();
}

} // namespace

TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen) {
    win32::UniqueMenu popup(CreatePopupMenu());
    if (!popup) throw EOutOfResources(win32::LastErrorMessage("Cannot create a pop-up menu"));
    std::vector<TMenuItem*> commands; // item i has command id i + 1; 0 means none picked
    for (TMenuItem* item : menu.Items) {
        if (!item || !item->Visible) continue;
        BOOL added = FALSE;
        if (item->IsLine()) {
            added = AppendMenuW(popup.get(), MF_SEPARATOR, 0, nullptr);
        } else {
            commands.push_back(item);
            // The caption goes as it is: the system draws "&x" as an underlined access key.
            const UINT flags = MF_STRING | (item->Checked ? MF_CHECKED : MF_UNCHECKED) |
                               (item->Enabled ? MF_ENABLED : MF_GRAYED);
            added = AppendMenuW(popup.get(), flags, commands.size(),
                                win32::Widen(item->Caption).c_str());
        }
        if (!added) throw EOutOfResources(win32::LastErrorMessage("Cannot build a pop-up menu"));
    }

    // The menu's keys go to the foreground window; without it the menu would not close when the
    // user clicks elsewhere either.
    HWND owner = MenuOwner(menu);
    SetForegroundWindow(owner);
    const auto picked = static_cast<std::size_t>(::TrackPopupMenu(
        popup.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
        screen.X, screen.Y, 0, owner, nullptr));
    return picked >= 1 && picked <= commands.size() ? commands[picked - 1] : nullptr;
}

} // namespace forms::platform
