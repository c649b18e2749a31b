// The window of a form: a top-level window owned by the application window, layered with the
// form's colour key, painted from its pictures, reporting mouse presses, moves, context-menu
// requests and the close command to the form. A click activates it, as any window on Windows:
// its menus and boxes belong to it, stand above it and take the keyboard. Owned, it has no taskbar
// button of its own; the application window has the program's.
#pragma once

#include "forms/Form.h"
#include "forms/Platform.h"

#include "Session.h"
#include "WinApi.h"

#include <memory>
#include <optional>
#include <vector>

namespace forms::win32 {

class FormWindow final : public platform::FormWindow {
public:
    explicit FormWindow(TForm& form);
    ~FormWindow() override;

    void Show(TWindowState state) override;
    void MoveTo(TPoint topLeft) override;
    std::intptr_t DefaultHandler(unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam) override;

    HWND Handle() const { return window_.get(); }
    // The application came back from the taskbar: a form that waited for that shows now.
    void ShowRestored();
    // The window's own text is the program's title, which an X desktop under Wine shows wherever
    // it names the window; Windows shows the text of a captionless owned pop-up nowhere.
    void SetTitle(std::string_view title);

    // The window of a form that has one, else null.
    static HWND HandleOf(const TForm* form);

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void ButtonDown(TMouseButton button, WPARAM wParam, LPARAM lParam, bool isDouble);
    void PositionReported(TPoint topLeft);
    void DensityChanged(int dpi, const RECT& suggested);

    TForm& form_;
    std::shared_ptr<Session> session_;
    UniqueBrush background_;

    // Places we moved to lately. Windows reports a move while SetWindowPos runs; a window
    // system that moves windows asynchronously (Wine under an X window manager) reports each
    // again later, possibly after the next move: a late report must not take the form back.
    struct Requested {
        TPoint place;
        DWORD time;
    };
    std::vector<Requested> requested_; // oldest first
    bool moving_ = false;              // inside our own SetWindowPos
    UniqueWindow window_; // last, so it goes first, while everything it uses is still here
};

} // namespace forms::win32
