/*
 * Converts text between the library's UTF-8 and the system's UTF-16, and turns system error codes
 * into readable exception text. Window classes lean on both: a failed registration throws with the
 * system's own explanation attached. Exceptions stopped at a window procedure are passed to the
 * application's handler, with stderr as the last resort.
 */
#include "forms/Object.h"
#include "forms/Upcalls.h"

#include "WinApi.h"

#include <climits>
#include <cstdio>
#include <utility>

namespace forms::win32 {
namespace {

std::wstring Convert(UINT codePage, DWORD flags, std::string_view text) {
    // The first call only measures, the second fills a buffer of exactly that length. The source
    // length is passed, so no terminating null is counted: "abc" gives 3.
    const int length =
        MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(std::size_t(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

} // namespace

std::wstring Widen(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > std::size_t(INT_MAX)) throw Exception("The text is too long to show");
    // Strict decoding yields nothing on any invalid sequence. Empty input has already returned, so
    // an empty result here means failure and selects the ANSI code page.
    std::wstring wide = Convert(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    return wide.empty() ? Convert(CP_ACP, 0, text) : wide;
}

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

std::string LastErrorMessage(std::string_view what) {
    // Taken first, because the calls below may overwrite the thread's error code.
    const DWORD error = GetLastError();
    std::string message(what);
    // FormatMessageW allocates this buffer itself and stores its address here, hence the LocalFree
    // below.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text) {
        std::wstring_view wide(text, length);
        // System messages end in a full stop and a line break; without them the error number can
        // follow on the same line.
        while (!wide.empty() &&
               (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.'))
            wide.remove_suffix(1);
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                              nullptr, nullptr);
        std::string utf8(std::size_t(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), bytes,
                                nullptr, nullptr);
        message += ": " + utf8;
    }
    if (text) LocalFree(text);
    return message + " (error " + std::to_string(error) + ")";
}

WindowClass::WindowClass(std::wstring name, WNDPROC procedure, UINT style, HICON icon)
    : name_(std::move(name)) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.style = style;
    description.lpfnWndProc = procedure;
    description.hInstance = Instance();
    description.hIcon = icon;
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    description.lpszClassName = name_.c_str();
    if (!RegisterClassExW(&description))
        throw EOutOfResources(LastErrorMessage("Cannot register a window class"));
}

WindowClass::~WindowClass() {
    UnregisterClassW(name_.c_str(), Instance());
}

void ReportCurrentException() noexcept {
    try {
        upcalls::HandleException(std::current_exception());
    } catch (...) {
        // The handler may itself throw; letting that out of a noexcept function would terminate
        // the program.
        std::fputs("An error could not be shown\n", stderr);
    }
}

} // namespace forms::win32
