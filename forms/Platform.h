// The seam between the components and the window system. The components keep their own state
// (captions, check marks, positions, intervals); a realization defines everything declared here:
// forms/win32 on Windows; on Unix forms/x11 or forms/wayland, chosen at Initialize by
// forms/unix/Platform.cpp. The rest of the seam is what a realization may use of the components
// in turn, and nothing else:
// - forms/Upcalls.h: the application's name, title, main form, end and exception handling;
// - the members of TForm and TTimer that report the window system's doings: TForm::WindowMoved,
//   Rescaled, MouseDown, ContextPopup, Close, and TTimer::Tick;
// - what a realization reads of a form to show it: its device place and scale (DevicePosition,
//   DeviceSize, BoundsRect, PixelScale), BorderStyle, WindowState, Font, Handle(Allocated); its
//   picture as ComposeFormPicture gives it (FormPicture.h), or on Windows, which paints it
//   itself, its Color, colour key and Controls.
#pragma once

#include "Graphics.h"
#include "Monitors.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace forms {
class TForm;
class TPopupMenu;
class TMenuItem;
class TTimer;
enum TWindowState : int;
} // namespace forms

namespace forms::platform {

// What the window system tells about the start of this process.
struct Startup {
    // How the process was asked to show its main form (on systems that have such a request).
    TWindowState windowState;
};

// Connects to the window system. Where that cannot work (no display, no usable visual) it says
// so in one line on stderr and ends the process with a non-zero exit code.
Startup Initialize();

// The application's title changed: it names the program on the taskbar and in the task switcher.
void SetApplicationTitle(std::string_view title);

// The monitors as they are now: after a change of monitors (one plugged in, removed, resized,
// moved, made the primary) the next call tells the new ones.
TMonitors Monitors();

// The pixel scale a form's window is created at (see PixelScale.h): the desktop's scale on
// X11, the primary monitor's density on Windows.
int PixelScale();

// The window of one form. It is created hidden, at the form's device position, with its device
// size, border style and colour key; the realization reads those from the form. Positions it
// is given and reports are device pixels.
class FormWindow {
public:
    virtual ~FormWindow() = default;
    virtual void Show(TWindowState state) = 0;
    virtual void MoveTo(TPoint topLeft) = 0;
    // The window system's own handling of a message (for example, the interactive move that a
    // caption press starts); returns when that handling is over.
    virtual std::intptr_t DefaultHandler(unsigned message, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;
};
std::unique_ptr<FormWindow> CreateFormWindow(TForm& form);

// Fetches and dispatches events until `done` is true; returns at once if it already is.
// Exceptions that escape a handler go to upcalls::HandleException and the loop goes on; the loop
// also ends once upcalls::EndRequested().
void RunMessageLoop(const bool& done);
// Makes a waiting RunMessageLoop look at its `done` again.
void WakeMessageLoop();

// Shows `menu` with its top-left corner at `screen` and tracks it until an item is picked or the
// menu is dismissed. Returns the picked item once the menu has closed, or nullptr.
TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen);

// A modal message box owned by `owner` (may be null); returns when it is closed.
int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags);

using TimerId = std::uintptr_t;
// Starts a periodic tick of `timer` every `intervalMs`; raises EOutOfResources when the window
// system has no timer left.
TimerId StartTimer(TTimer& timer, unsigned intervalMs);
void StopTimer(TimerId id);

// Ends any pointer capture held by this program.
void ReleaseCapture();

} // namespace forms::platform
