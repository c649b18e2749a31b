// The connection to the Wayland compositor and the globals this realization uses: made once at
// Initialize, never destroyed (the forms, destroyed at exit, still leave it).
#pragma once

#include "forms/Graphics.h"
#include "forms/Monitors.h"
#include "forms/Upcalls.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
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
struct wl_subcompositor;
struct wp_viewporter;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_fractional_scale_manager_v1;
struct kde_output_order_v1;
struct org_kde_plasma_shell;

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
    enum Kind { Enter, Leave, Motion, Button } kind;
    wl_surface* surface; // the surface that has the pointer
    double x = 0;        // Enter, Motion: where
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

// A window of ours whose new state goes to the compositor in one commit once the handlers of a
// turn of the event loop are done: two moves of one tick (Left, then Top) are one request and
// one commit, never a place between.
class DeferredCommit {
public:
    virtual void CommitNow() = 0;

protected:
    ~DeferredCommit() = default;
};

struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* described = nullptr; // its xdg-output, where the compositor offers that
    std::uint32_t name = 0;
    std::string connector; // the compositor's name for it ("HEADLESS-1"), where it tells one
    TPoint position;       // in the compositor's space (logical pixels)
    TSize size;            // in logical pixels: xdg-output's, else the mode over the scale
    bool sizeTold = false; // whether xdg-output told the size
    TSize mode;            // its current mode, in its pixels
    bool turned = false;   // turned a quarter: the mode's width is its height on the desktop
    int outputScale = 1;   // wl_output's whole scale (a compositor rounds a fractional one up)
    int preferred = 0;     // the fractional scale it asks of a surface on it, in 120ths, if told

    // Its pixels per logical pixel, as a fraction: the fractional scale where the compositor
    // tells it, else the mode over the logical size, else wl_output's.
    double Fraction() const;
    // The whole pixel scale the forms on it are drawn at: the nearest to Fraction(), at least 1.
    int scale = 1;
    // Whether the compositor shows a surface here at a scale that is not whole.
    bool Fractional() const { return Fraction() != double(scale); }
    void Settle(); // computes `scale` anew from what the compositor told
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

    // Whether the forms are ordinary windows (xdg_toplevel), placed by KDE's plasma shell, where
    // the compositor offers it (KWin): a window with a title and a taskbar entry, stacked among
    // the others. Elsewhere they are layer surfaces, above every window and on no taskbar.
    bool PlacesToplevels() const { return plasmaShell && wmBase; }

    // A request or a read failed: the compositor went away or refused us. One line on stderr,
    // and the process ends non-zero.
    [[noreturn]] void Lost() const;

    // The output a form's surface goes on. Wayland names no primary output; where the
    // compositor tells an order of them (KDE's, the one its X clients take their primary from),
    // the first of that, else the compositor's choice for a surface that names none, as a
    // probe surface found at the start; the first output where neither told one.
    const Output& Primary() const;
    // The outputs in device pixels (their logical place and size times the primary's scale),
    // Primary() the primary among them.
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
    wl_subcompositor* subcompositor = nullptr;
    wp_viewporter* viewporter = nullptr;                        // where offered
    zxdg_output_manager_v1* outputDescriptions = nullptr;       // where offered
    wp_fractional_scale_manager_v1* fractionalScales = nullptr; // where offered
    kde_output_order_v1* outputOrder = nullptr;                 // where offered
    org_kde_plasma_shell* plasmaShell = nullptr;                // where offered (KWin)
    std::vector<std::unique_ptr<Output>> outputs; // in the order the compositor named them

    // Listener state, kept public for the C callbacks.
    wl_surface* pointerFocus = nullptr;
    std::uint32_t seatCapabilities = 0; // WL_SEAT_CAPABILITY_*, as the seat last told
    std::uint32_t buttonSerial = 0;     // of the last button event: a popup's grab names it
    std::deque<PointerInput> pointerInput;
    wl_output* primaryOutput = nullptr; // the compositor's choice, while it is there
    std::vector<std::string> order;     // the outputs' names in the compositor's order, if told
    std::vector<std::string> nextOrder; // the order being told

    // `window` commits once the handlers of this turn of the event loop are done (or not at all,
    // once it is forgotten).
    void CommitLater(DeferredCommit* window);
    void CommitPending();
    void ForgetCommit(DeferredCommit* window);

    // Dispatches the compositor's events until `done` holds or `limit` passed; false then.
    bool AwaitEvents(const bool& done, std::chrono::milliseconds limit);

private:
    Connection() = default;
    ~Connection() = default;
    void ChoosePrimary();
    std::unordered_map<wl_surface*, PointerTarget*> targets_;
    std::vector<DeferredCommit*> toCommit_;
};

} // namespace forms::wayland
