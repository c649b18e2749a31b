// The seam on Unix: Initialize chooses the realization, every other call goes to the chosen one
// (to X11 before Initialize, whose calls work without a display, as a program building its forms
// needs). The user chooses with <EXECUTABLE>_PLATFORM (NAME_PLATFORM for an executable called
// name), in the way of GDK_BACKEND and QT_QPA_PLATFORM: "x11" or "wayland". Unset, it is native
// Wayland where WAYLAND_DISPLAY names a compositor that offers layer-shell (sway and the other
// wlroots compositors, KDE Plasma), and X11 elsewhere: on an X desktop, and through XWayland on
// a compositor without layer-shell (GNOME Shell, weston), where a window cannot place itself.
#include "Realization.h"

#include "forms/Upcalls.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace forms::platform {
namespace {

const realization::Calls* chosen = &realization::X11;
bool initialized = false;

std::string ChoiceVariable() {
    std::string name = upcalls::ExecutableName();
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c))
                ? char(std::toupper(static_cast<unsigned char>(c)))
                : '_';
    return name + "_PLATFORM";
}

const realization::Calls& Choose() {
    const std::string variable = ChoiceVariable();
    const char* asked = std::getenv(variable.c_str());
    const std::string choice = asked ? asked : "";
    if (choice == "x11") return realization::X11;
    if (choice == "wayland") return realization::Wayland;
    if (choice.empty()) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return wayland && *wayland && realization::WaylandOffersLayerShell() ? realization::Wayland
                                                                             : realization::X11;
    }
    std::fprintf(stderr, "%s: %s=%s names no window system: use x11 or wayland\n",
                 upcalls::ExecutableName(), variable.c_str(), choice.c_str());
    std::exit(EXIT_FAILURE);
}

} // namespace

Startup Initialize() {
    if (!initialized) chosen = &Choose();
    initialized = true;
    return chosen->Initialize();
}

void SetApplicationTitle(std::string_view title) {
    chosen->SetApplicationTitle(title);
}
TMonitors Monitors() {
    return chosen->Monitors();
}
int PixelScale() {
    return chosen->PixelScale();
}
std::unique_ptr<FormWindow> CreateFormWindow(TForm& form) {
    return chosen->CreateFormWindow(form);
}
void RunMessageLoop(const bool& done) {
    chosen->RunMessageLoop(done);
}
void WakeMessageLoop() {
    chosen->WakeMessageLoop();
}
TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen) {
    return chosen->TrackPopupMenu(menu, screen);
}
int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    return chosen->ShowMessageBox(owner, text, caption, flags);
}
TimerId StartTimer(TTimer& timer, unsigned intervalMs) {
    return chosen->StartTimer(timer, intervalMs);
}
void StopTimer(TimerId id) {
    chosen->StopTimer(id);
}
void ReleaseCapture() {
    chosen->ReleaseCapture();
}

} // namespace forms::platform
