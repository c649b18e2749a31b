// What every Win32 part of the library shares: the system headers, UTF-8 to UTF-16, owned
// handles, window classes and the guard that keeps exceptions inside window procedures.
//
// <windows.h> defines macros (GetRValue, DEFAULT_CHARSET, MessageBox, WM_CLOSE, ...) that would
// rewrite the library's own declarations. So the headers that declare such names come in first
// here, and no file that includes this one includes forms/Messages.h.
#pragma once

#include "forms/Bitmap.h"
#include "forms/Graphics.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The oldest system we run on (Windows 2000): the headers then hide anything newer.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0500
#endif
#ifndef WINVER
#define WINVER 0x0500
#endif
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace forms::win32 {

// UTF-16 for the wide API. Text that is not UTF-8 (a message from the C library, say) is read
// in the system's ANSI code page instead, so it still shows.
std::wstring Widen(std::string_view text);

// The executable's module: its resources and its window classes.
HINSTANCE Instance();

// The system's description of GetLastError(), after `what`.
std::string LastErrorMessage(std::string_view what);

struct WindowDestroyer {
    void operator()(HWND window) const noexcept { DestroyWindow(window); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

struct MenuDestroyer {
    void operator()(HMENU menu) const noexcept { DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer>;

struct BrushDeleter {
    void operator()(HBRUSH brush) const noexcept { DeleteObject(brush); }
};
using UniqueBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, BrushDeleter>;

// A window class of this module, registered for the object's lifetime. Its windows must be gone
// before it goes.
class WindowClass {
public:
    WindowClass(std::wstring name, WNDPROC procedure, UINT style, HICON icon);
    ~WindowClass();
    WindowClass(const WindowClass&) = delete;
    WindowClass& operator=(const WindowClass&) = delete;

    const wchar_t* Name() const { return name_.c_str(); }

private:
    std::wstring name_;
};

// The object a window procedure works for, kept in the window's user data from WM_NCCREATE
// (the creation parameter) until it detaches itself before destroying the window.
template <class T> T* Attached(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}
inline void Detach(HWND window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

// Hands the exception in flight to the application's handler (an error box); never throws.
void ReportCurrentException() noexcept;

// Runs the body of a window procedure. The system's code that called us cannot unwind, so an
// exception ends here: it is shown, and the message counts as handled.
template <class Body> LRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        ReportCurrentException();
        return 0;
    }
}

// The signed coordinates packed into a mouse message's LPARAM.
inline int LowWordX(LPARAM lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
}
inline int HighWordY(LPARAM lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(lParam) >> 16 & 0xFFFF);
}

} // namespace forms::win32
