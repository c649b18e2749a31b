// Pop-up menus are the system's own: built from the items for one showing, tracked modally.
#include "forms/Menus.h"
#include "forms/Platform.h"

#include "Session.h"
#include "WinApi.h"

#include <vector>

namespace forms::platform {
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

    // Menus belong to the application window, the program's active window: a form that owned
    // one would have to be active, and an X desktop under Wine then lists the form as a window
    // of its own and follows its every move. Without the foreground the menu would not close
    // when the user clicks elsewhere.
    HWND owner = win32::Session::Get()->ApplicationWindow();
    SetForegroundWindow(owner);
    const auto picked = static_cast<std::size_t>(::TrackPopupMenu(
        popup.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY,
        screen.X, screen.Y, 0, owner, nullptr));
    return picked >= 1 && picked <= commands.size() ? commands[picked - 1] : nullptr;
}

} // namespace forms::platform
