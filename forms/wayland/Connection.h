// The connection to the Wayland compositor and the globals this realization uses: made once at
// Initialize, never destroyed (the forms, destroyed at exit, still leave it).
#pragma once

#include "forms/Graphics.h"
#include "forms/Monitors.h"
#include "forms/Upcalls.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_seat;
struct wl_pointer;
struct wl_surface;
struct wl_output;
struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct zxdg_decoration_manager_v1;
struct zwp_relative_pointer_manager_v1;
struct zwp_relative_pointer_v1;

namespace forms::wayland {

// The listeners run inside libwayland's C code, which no exception may cross: one escaping
// `answer` goes to the application's handler.
template <typename F> void Guarded(F&& answer) {
    try {
        answer();
    } catch (...) {
        upcalls::HandleException(std::current_exception());
    }
}

// One input of the pointer, as the compositor sent it; positions are surface-local, in the
// surface's (logical) pixels.
struct PointerInput {
    enum Kind { Enter, Leave, Motion, Button, Relative } kind;
    wl_surface* surface; // the surface that has the pointer
    double x = 0;        // Enter, Motion: where; Relative: how far
    double y = 0;
    std::uint32_t button = 0; // Button: its Linux input code, and whether it went down
    bool pressed = false;
};

// A window of ours that takes the pointer input over its surface.
class PointerTarget {
public:
    virtual void Pointer(const PointerInput& input) = 0;

protected:
    ~PointerTarget() = default;
};

struct Output {
    wl_output* output = nullptr;
    std::uint32_t name = 0;
    TPoint position; // in the compositor's space (logical pixels)
    TSize mode;      // its current mode, in its pixels
    int scale = 1;   // its pixels per logical pixel
};

class Connection {
public:
    // Connects to the compositor WAYLAND_DISPLAY names and takes its globals; where that fails,
    // or the compositor offers no layer-shell, says why on stderr and exits non-zero.
    static void Open();
    static bool IsOpen();
    // Whether the compositor WAYLAND_DISPLAY names is there and offers layer-shell, asked with
    // one round trip and never a word on stderr: false without the client library, the
    // compositor or layer-shell. Where it is true, the connection made to ask is Open's.
    static bool OffersLayerShell();
    static Connection& Get();

    // A request or a read failed: the compositor went away or refused us. One line on stderr,
    // and the process ends non-zero.
    [[noreturn]] void Lost() const;

    // The output a form's surface goes on (the first the compositor named), and its scale.
    const Output& Primary() const;
    TMonitors Monitors() const;

    void Register(wl_surface* surface, PointerTarget* target);
    void Unregister(wl_surface* surface);
    // The pointer input that came in since the last call, each to its surface's target.
    void DeliverPointerInput();

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    zwlr_layer_shell_v1* layerShell = nullptr;
    xdg_wm_base* wmBase = nullptr; // for menus and boxes; null where there is no xdg-shell
    zxdg_decoration_manager_v1* decorations = nullptr; // server-side title bars, where offered
    int openBoxes = 0; // the forms take no clicks while a box is open
    zwp_relative_pointer_manager_v1* relativePointers = nullptr;
    zwp_relative_pointer_v1* relativePointer = nullptr;
    std::vector<std::unique_ptr<Output>> outputs; // in the order the compositor named them

    // Listener state, kept public for the C callbacks.
    wl_surface* pointerFocus = nullptr;
    std::uint32_t seatCapabilities = 0; // WL_SEAT_CAPABILITY_*, as the seat last told
    std::uint32_t buttonSerial = 0;     // of the last button event: a popup's grab names it
    std::deque<PointerInput> pointerInput;

private:
    Connection() = default;
    ~Connection() = default;
    std::unordered_map<wl_surface*, PointerTarget*> targets_;
};

} // namespace forms::wayland
