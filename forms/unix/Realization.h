// The Unix side has two realizations of the seam (forms/Platform.h): X11, which also serves
// Wayland desktops through XWayland, and native Wayland on compositors with layer-shell. Each
// is a table of its calls; forms/unix/Platform.cpp picks one at Initialize and passes every
// call of the seam on to it.
#pragma once

#include "forms/Platform.h"

namespace forms::realization {

struct Calls {
    platform::Startup (*Initialize)();
    void (*SetApplicationTitle)(std::string_view title);
    TMonitors (*Monitors)();
    int (*PixelScale)();
    std::unique_ptr<platform::FormWindow> (*CreateFormWindow)(TForm& form);
    void (*RunMessageLoop)(const bool& done);
    void (*WakeMessageLoop)();
    TMenuItem* (*TrackPopupMenu)(TPopupMenu& menu, TPoint screen);
    int (*ShowMessageBox)(TForm* owner, std::string_view text, std::string_view caption,
                          unsigned flags);
    platform::TimerId (*StartTimer)(TTimer& timer, unsigned intervalMs);
    void (*StopTimer)(platform::TimerId id);
    void (*ReleaseCapture)();
};

// forms/x11/Platform.cpp and forms/wayland/Platform.cpp.
extern const Calls X11;
extern const Calls Wayland;

// Whether the compositor WAYLAND_DISPLAY names offers layer-shell, asked without a word on stderr
// (forms/wayland/Platform.cpp); the connection made to ask is the Wayland realization's.
bool WaylandOffersLayerShell();

} // namespace forms::realization
