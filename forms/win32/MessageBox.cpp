// Message boxes are the system's own, through the wide API: the texts are UTF-8, and the narrow
// API would read them in whatever code page the system happens to use.
#include "forms/Form.h"
#include "forms/Platform.h"

#include "FormWindow.h"
#include "Session.h"
#include "WinApi.h"

namespace forms::platform {

namespace {

// A window that takes no input for a scope, as the owner of a box does.
class DisabledWindow {
public:
    explicit DisabledWindow(HWND window)
        : window_(window && IsWindowEnabled(window) ? window : nullptr) {
        if (window_) EnableWindow(window_, FALSE);
    }
    ~DisabledWindow() {
        if (window_) EnableWindow(window_, TRUE);
    }
    DisabledWindow(const DisabledWindow&) = delete;
    DisabledWindow& operator=(const DisabledWindow&) = delete;

private:
    HWND window_;
};

} // namespace

int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    // The box belongs to the application window, the program's active window, and the form it
    // is for waits for it. A form that owned the box would have to become active when the box
    // closes, and an X desktop under Wine would then list it as a window of its own.
    DisabledWindow waiting(win32::FormWindow::HandleOf(owner));
    HWND window = win32::Session::Get()->ApplicationWindow();
    const int result =
        MessageBoxW(window, win32::Widen(text).c_str(), win32::Widen(caption).c_str(), flags);
    if (result == 0) throw Exception(win32::LastErrorMessage("Cannot show a message box"));
    return result;
}

} // namespace forms::platform
