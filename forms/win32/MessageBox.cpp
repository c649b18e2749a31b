// Message boxes are the system's own, through the wide API: the texts are UTF-8, and the narrow
// API would read them in whatever code page the system happens to use.
#include "forms/Form.h"
#include "forms/Platform.h"

#include "FormWindow.h"
#include "Session.h"
#include "WinApi.h"

namespace forms::platform {

int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    // The box belongs to its form, which waits for it, and stands above it. Without a form the
    // box belongs to the active window, else to the application, so it is never a stray window
    // of its own.
    HWND window = win32::FormWindow::HandleOf(owner);
    if (!window) window = GetActiveWindow();
    if (!window)
        if (win32::Session* session = win32::Session::Live()) window = session->ApplicationWindow();
    const int result =
        MessageBoxW(window, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), flags);
    if (result == 0) throw Exception(win32::LastErrorMessage("Cannot show a message box"));
    return result;
}

} // namespace forms::platform
