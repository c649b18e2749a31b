#include "forms/Form.h"
#include "forms/Timer.h"
#include "forms/Upcalls.h"

#include "FormWindow.h"
#include "Session.h"

#include <algorithm>

namespace forms::win32 {
namespace {

// Outlives everything: read by Live() during exit, after any holder may be gone.
Session* live = nullptr;

// The one holder besides the form windows. Made on first use, during the program's run, it goes
// at exit before the application object and its forms; their windows keep the session until
// they are gone. Nothing starts a session during exit.
std::shared_ptr<Session>& Holder() {
    static std::shared_ptr<Session> holder;
    return holder;
}

// Posted to the application window: hands activation on to its form once an activation is over.
constexpr UINT ActivateLastPopup = WM_APP + 1;

HICON MainIcon() {
    return LoadIconW(Instance(), L"MAINICON");
}

// The program's window classes go by its name ("NameForm"), so that tools that look windows up
// by class tell its windows from another program's on the same components.
std::wstring ClassName(std::string_view kind) {
    return Widen(upcalls::ExecutableClass() + std::string(kind));
}

} // namespace

std::shared_ptr<Session> Session::Get() {
    std::shared_ptr<Session>& holder = Holder();
    if (!holder) holder = std::make_shared<Session>(Key{});
    return holder;
}

Session* Session::Live() {
    return live;
}

Session::Session(Key)
    : applicationClass_(ClassName("Application"), ApplicationProcedure, 0, MainIcon()),
      formClass_(ClassName("Form"), FormWindow::Procedure, CS_DBLCLKS, MainIcon()),
      timerClass_(ClassName("Timers"), TimerProcedure, 0, nullptr) {
    // Windows 2000 and later have it; before, forms show as opaque rectangles.
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
        if (FARPROC found = GetProcAddress(user32, "SetLayeredWindowAttributes"))
            setLayeredWindowAttributes_ = reinterpret_cast<SetLayeredWindowAttributesFunction>(
                reinterpret_cast<void (*)()>(found));

    // The classic hidden application window: visible but with nothing to show, so it draws
    // nothing yet has the taskbar button, and unowned, so the forms it owns have none. One pixel,
    // with an empty region, rather than no size: a window of no size is one Wine never activates,
    // and activating it is what the taskbar button does. It sits at the screen's centre because
    // Wine maps no X window for an off-screen one, and with no X window there would be no taskbar
    // entry there.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    application_.reset(
        CreateWindowExW(0, applicationClass_.Name(), L"",
                        WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y,
                        1, 1, nullptr, nullptr, Instance(), this));
    if (!application_)
        throw EOutOfResources(LastErrorMessage("Cannot create the application window"));
    // The system owns the region from here on.
    SetWindowRgn(application_.get(), CreateRectRgn(0, 0, 0, 0), FALSE);
    timerWindow_.reset(CreateWindowExW(0, timerClass_.Name(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                       nullptr, Instance(), this));
    if (!timerWindow_) {
        Detach(application_.get()); // it goes while this object is only half made
        throw EOutOfResources(LastErrorMessage("Cannot create the timer window"));
    }
    live = this;
}

Session::~Session() {
    live = nullptr;
    // What the windows receive while they are destroyed is none of our business any more.
    Detach(application_.get());
    Detach(timerWindow_.get());
}

void Session::SetTitle(std::string_view title) {
    SetWindowTextW(application_.get(), Widen(title).c_str());
    for (FormWindow* form : forms_)
        form->SetTitle(title);
}

void Session::ShowApplication(bool minimized) {
    if (applicationShown_) return;
    applicationShown_ = true;
    // The form that shows is the active window, as the program's first window is on Windows.
    ShowWindow(application_.get(), minimized ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
}

void Session::ShowOnRestore(FormWindow& form) {
    if (std::find(awaitingRestore_.begin(), awaitingRestore_.end(), &form) ==
        awaitingRestore_.end())
        awaitingRestore_.push_back(&form);
}

void Session::Remember(FormWindow& form) {
    forms_.push_back(&form);
}

void Session::Forget(FormWindow& form) {
    std::erase(forms_, &form);
    std::erase(awaitingRestore_, &form);
}

void Session::Restored() {
    std::vector<FormWindow*> waiting;
    waiting.swap(awaitingRestore_);
    for (FormWindow* form : waiting)
        form->ShowRestored();
}

void Session::KeyColour(HWND window, COLORREF key) const {
    if (setLayeredWindowAttributes_) setLayeredWindowAttributes_(window, key, 255, LWA_COLORKEY);
}

platform::TimerId Session::StartTimer(TTimer& timer, unsigned intervalMs) {
    const platform::TimerId id = ++lastTimerId_; // never reused, so a late WM_TIMER finds nothing
    timers_.emplace(id, &timer);
    if (!SetTimer(timerWindow_.get(), id, intervalMs, nullptr)) {
        timers_.erase(id);
        throw EOutOfResources("Not enough timers available");
    }
    return id;
}

void Session::StopTimer(platform::TimerId id) {
    if (timers_.erase(id)) KillTimer(timerWindow_.get(), id);
}

void Session::Tick(UINT_PTR id) {
    auto found = timers_.find(id);
    if (found != timers_.end()) found->second->Tick();
}

LRESULT CALLBACK Session::TimerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Session* self = Attached<Session>(window, message, lParam);
    if (self && message == WM_TIMER)
        return Guarded([&] {
            self->Tick(wParam);
            return LRESULT(0);
        });
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK Session::ApplicationProcedure(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    Session* self = Attached<Session>(window, message, lParam);
    // While it is being created and after Detach the system handles it all.
    if (!self || !self->application_) return DefWindowProcW(window, message, wParam, lParam);
    return Guarded([&] { return self->ApplicationMessage(message, wParam, lParam); });
}

LRESULT Session::ApplicationMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = application_.get();
    switch (message) {
    case WM_CLOSE:
        // The taskbar button's Close: the same as closing the main form.
        if (TForm* main = upcalls::MainForm())
            main->Close();
        else
            upcalls::RequestEnd();
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED) Restored();
        break;
    case WM_ACTIVATE:
        // Activated through its taskbar button or the task switcher: the form or box it owns
        // takes over, once the activation is through.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
            PostMessageW(window, ActivateLastPopup, 0, 0);
        break;
    case ActivateLastPopup:
        if (GetActiveWindow() == window) {
            HWND popup = GetLastActivePopup(window);
            if (popup != window && IsWindowVisible(popup) && IsWindowEnabled(popup))
                SetActiveWindow(popup);
        }
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace forms::win32
