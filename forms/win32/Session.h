// The program's presence in the window system: the application window that carries the title
// and the taskbar button, the window classes, the colour-key call and the timers.
//
// It lives while anyone needs it: Session::Get()'s holder and every form window share it, so the
// application window and the classes outlast the last form window, whatever order the program's
// statics go in at exit.
#pragma once

#include "forms/Platform.h"

#include "WinApi.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace forms {
class TTimer;
}

namespace forms::win32 {

class FormWindow;

class Session {
    struct Key {};

public:
    // The running session, started on first use; raises EOutOfResources when the system will
    // not give it its windows.
    static std::shared_ptr<Session> Get();
    // The running session or null, without starting one: safe at any time, also during exit.
    static Session* Live();

    explicit Session(Key);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Owner of every form window; its caption is the application's title.
    HWND ApplicationWindow() const { return application_.get(); }
    // The application window's caption and every form window's text.
    void SetTitle(std::string_view title);
    // The first form to show puts the application window on the taskbar, minimized if asked.
    void ShowApplication(bool minimized);
    // A form that was to show while the application is minimized shows once it is restored.
    void ShowOnRestore(FormWindow& form);
    void Remember(FormWindow& form);
    void Forget(FormWindow& form);

    const wchar_t* FormClassName() const { return formClass_.Name(); }
    // Whether layered windows with a colour key exist here (Windows 2000 and later).
    bool CanKeyColour() const { return setLayeredWindowAttributes_ != nullptr; }
    // Makes `key` see-through and click-through in a WS_EX_LAYERED window.
    void KeyColour(HWND window, COLORREF key) const;

    platform::TimerId StartTimer(TTimer& timer, unsigned intervalMs);
    void StopTimer(platform::TimerId id);

private:
    static LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam);
    static LRESULT CALLBACK TimerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT ApplicationMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Restored();
    void Tick(UINT_PTR id);

    using SetLayeredWindowAttributesFunction = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);
    SetLayeredWindowAttributesFunction setLayeredWindowAttributes_ = nullptr;

    // Classes first: they go after the windows made of them.
    WindowClass applicationClass_;
    WindowClass formClass_;
    WindowClass timerClass_;
    UniqueWindow application_;
    UniqueWindow timerWindow_; // message-only: the target of every WM_TIMER

    bool applicationShown_ = false;
    std::vector<FormWindow*> forms_;
    std::vector<FormWindow*> awaitingRestore_;
    std::unordered_map<platform::TimerId, TTimer*> timers_;
    platform::TimerId lastTimerId_ = 0;
};

} // namespace forms::win32
