// The Win32 realization of the small platform calls: start-up, title, screen, the message
// loop, timers and capture.
#include "forms/Platform.h"
#include "forms/Upcalls.h"

#include "FormWindow.h"
#include "Session.h"
#include "WinApi.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace forms::platform {
namespace {

// How the process was asked to show (a shortcut's "Run: Minimized", start /max).
TWindowState StartupState() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return wsNormal;
    switch (startup.wShowWindow) {
    case SW_SHOWMAXIMIZED:
        return wsMaximized;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        return wsMinimized;
    default:
        return wsNormal;
    }
}

// Says why the program cannot go on where a user sees it (a GUI program has no console), and on
// stderr for whoever started it from one.
void Report(const std::string& why) {
    std::fputs((std::string(upcalls::ExecutableName()) + ": " + why + "\n").c_str(), stderr);
    MessageBoxW(nullptr, win32::Widen(why).c_str(), nullptr, MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

[[noreturn]] void Fail(const std::string& why) {
    Report(why);
    std::exit(EXIT_FAILURE);
}

struct FoundMonitors {
    std::vector<TRect> monitors;
    std::size_t primary = 0;
};

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& found = *reinterpret_cast<FoundMonitors*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    if (info.dwFlags & MONITORINFOF_PRIMARY) found.primary = found.monitors.size();
    const RECT& r = info.rcMonitor;
    found.monitors.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    return TRUE;
}

} // namespace

Startup Initialize() {
    // Loads the version 6 controls the manifest asks for; Windows XP themes message boxes only
    // when they are loaded.
    InitCommonControls();
    try {
        win32::Session::Get();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return {StartupState()};
}

void SetApplicationTitle(std::string_view title) {
    win32::Session::Get()->SetTitle(title);
}

// Every monitor of the desktop; the primary's top-left corner is 0, 0 by definition.
TMonitors Monitors() {
    FoundMonitors found;
    EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&found));
    const TSize primary{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (found.monitors.empty()) return TMonitors(primary);
    return TMonitors(std::move(found.monitors), found.primary,
                     {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)});
}

// The primary monitor's density: the process is aware of densities (its manifest says so), so
// the screen's device context tells the system's, which is the primary monitor's. A window that
// goes to another monitor hears of that one's in WM_DPICHANGED.
int PixelScale() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : DesignDpi;
    if (screen) ReleaseDC(nullptr, screen);
    return PixelScaleForDpi(dpi);
}

std::unique_ptr<FormWindow> CreateFormWindow(TForm& form) {
    return std::make_unique<win32::FormWindow>(form);
}

void RunMessageLoop(const bool& done) {
    MSG message;
    while (!done) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return; // WM_QUIT
        if (got == -1) Fail(win32::LastErrorMessage("The message queue failed"));
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WakeMessageLoop() {
    PostQuitMessage(0);
}

TimerId StartTimer(TTimer& timer, unsigned intervalMs) {
    return win32::Session::Get()->StartTimer(timer, intervalMs);
}

void StopTimer(TimerId id) {
    // At exit the timers may stop after the session is gone, and their ticks with it.
    if (win32::Session* session = win32::Session::Live()) session->StopTimer(id);
}

void ReleaseCapture() {
    ::ReleaseCapture();
}

} // namespace forms::platform

// The terminate handler that libstdc++ installs by default, defined here in its place (this
// object is always linked, ahead of the C++ runtime, so the runtime's own never is). That one
// writes the exception's demangled type to stderr, which no one sees from a GUI program, and
// brings a 45 KB demangler along. This one shows what went wrong (an exception that left main
// or a destructor, say a damaged picture resource) and ends the program with a failure.
void __gnu_cxx::__verbose_terminate_handler() {
    std::string why = "The program met an error it cannot go on from";
    try {
        if (std::exception_ptr exception = std::current_exception())
            std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        why += ": ";
        why += e.what();
    } catch (...) {
    }
    try {
        forms::platform::Report(why);
    } catch (...) {
    }
    std::_Exit(EXIT_FAILURE);
}
