/*
 * Holds the process's one connection to the Wayland compositor: its globals, its outputs, the
 * pointer input for the forms' surfaces and their postponed commits. OffersLayerShell can look at
 * the compositor beforehand and leaves its display for Open, which binds the globals, waits for
 * their first events and finds the primary output with a probe surface. The listeners run while
 * events are dispatched and write into the single instance. Pointer events are only queued there;
 * DeliverPointerInput hands them to the registered targets later.
 */
#include "Connection.h"

#include "forms/Upcalls.h"

#include "Client.h"
#include "SharedBuffer.h"
#include "fractional-scale-v1-client-protocol.h"
#include "kde-output-order-v1-client-protocol.h"
#include "plasma-shell-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace forms::wayland {
namespace {

Connection* instance = nullptr; // made by Open(), never destroyed

// For a compositor that cannot be used though the connection may still work; a broken connection
// goes through Connection::Lost instead.
[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "%s: %s\n", upcalls::ExecutableName(), why);
    std::exit(EXIT_FAILURE);
}

Output* OutputOf(void* data) {
    return static_cast<Output*>(data);
}

// An output's place and size come from xdg-output where the compositor offers it (its logical
// geometry, as the compositor lays the outputs out), else from wl_output's position and mode.
const wl_output_listener outputListener = {
    .geometry =
        [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t transform) {
            Output& output = *OutputOf(data);
            if (!output.described) output.position = {x, y};
            // The protocol numbers the quarter turns 1, 3, 5 and 7, so an odd value means that the
            // mode's width and height change places.
            output.turned = transform % 2 == 1; // 90 and 270 degrees, flipped or not
        },
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
            // A compositor may also list modes that are not in use.
            if (flags & WL_OUTPUT_MODE_CURRENT) OutputOf(data)->mode = {width, height};
        },
    .done = [](void* data, wl_output*) { OutputOf(data)->Settle(); },
    .scale = [](void* data, wl_output*,
                int32_t factor) { OutputOf(data)->outputScale = std::max(factor, 1); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener describedListener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
            OutputOf(data)->position = {x, y};
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
            Output& output = *OutputOf(data);
            output.size = {width, height};
            // An empty size does not count as told: Settle then works the size out from the mode,
            // and Fraction does not divide by a width of zero.
            output.sizeTold = width > 0 && height > 0;
        },
    .done = [](void* data, zxdg_output_v1*) { OutputOf(data)->Settle(); },
    .name = [](void* data, zxdg_output_v1*, const char* name) { OutputOf(data)->connector = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// The names gather in nextOrder and replace the order in one step at done, so Primary does not see
// half a list. The exchange also empties nextOrder for the next one.
const kde_output_order_v1_listener orderListener = {
    .output = [](void*, kde_output_order_v1*,
                 const char* name) { instance->nextOrder.emplace_back(name); },
    .done = [](void*,
               kde_output_order_v1*) { instance->order = std::exchange(instance->nextOrder, {}); },
};

// The registry may announce the description manager before or after an output, so this is called
// both for a new output and, when the manager comes, for those already there. Whichever call finds
// both makes the description; the `described` test stops a second one.
void Describe(Output& output) {
    Connection& c = Connection::Get();
    if (!c.outputDescriptions || output.described) return;
    output.described = zxdg_output_manager_v1_get_xdg_output(c.outputDescriptions, output.output);
    zxdg_output_v1_add_listener(output.described, &describedListener, &output);
}

void Queue(PointerInput input) {
    instance->pointerInput.push_back(input);
}

const wl_pointer_listener pointerListener = {
    .enter =
        [](void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
            // Motion and button events name no surface, so the one entered is remembered for them.
            instance->pointerFocus = surface;
            Queue({PointerInput::Enter, surface, wl_fixed_to_double(x), wl_fixed_to_double(y)});
        },
    .leave =
        [](void*, wl_pointer*, uint32_t, wl_surface* surface) {
            instance->pointerFocus = nullptr;
            Queue({PointerInput::Leave, surface});
        },
    .motion =
        [](void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
            // After Unregister has cleared the focus this queues a null surface, which finds no
            // target in DeliverPointerInput and is dropped.
            Queue({PointerInput::Motion, instance->pointerFocus, wl_fixed_to_double(x),
                   wl_fixed_to_double(y)});
        },
    .button =
        [](void*, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
            // Taken on press and release alike; a Wayland request that acts on a click has to
            // quote its serial.
            instance->buttonSerial = serial;
            Queue({PointerInput::Button, instance->pointerFocus, 0, 0, button,
                   state == WL_POINTER_BUTTON_STATE_PRESSED});
        },
    .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
    .frame = [](void*, wl_pointer*) {},
    .axis_source = [](void*, wl_pointer*, uint32_t) {},
    .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
    .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
    .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
};

const wl_seat_listener seatListener = {
    .capabilities =
        [](void*, wl_seat* seat, uint32_t capabilities) {
            Connection& c = *instance;
            c.seatCapabilities = capabilities;
            const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
            // Capabilities are sent again whenever they change, so a pointer is made only if there
            // is none yet, and is released when the seat loses its last one. No leave event can
            // follow that, so the focus is cleared by hand.
            if (hasPointer && !c.pointer) {
                c.pointer = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(c.pointer, &pointerListener, nullptr);
            } else if (!hasPointer && c.pointer) {
                wl_pointer_release(c.pointer);
                c.pointer = nullptr;
                c.pointerFocus = nullptr;
            }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

// The compositor asks whether we still answer; a client that does not is closed.
const xdg_wm_base_listener wmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

// Asking for more than is offered is a protocol error, and asking for more than `wanted` would
// bring events this code has no handlers for. Wanting 4, an offer of 1 binds 1 and an offer of 6
// binds 4.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t offered, std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

const wl_registry_listener registryListener = {
    .global =
        [](void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
            Connection& c = *instance;
            const std::string_view offered(interface);
            if (offered == wl_compositor_interface.name)
                c.compositor =
                    Bind<wl_compositor>(registry, name, wl_compositor_interface, version, 4);
            else if (offered == wl_shm_interface.name)
                c.shm = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
            else if (offered == zwlr_layer_shell_v1_interface.name)
                c.layerShell = Bind<zwlr_layer_shell_v1>(registry, name,
                                                         zwlr_layer_shell_v1_interface, version, 4);
            else if (offered == xdg_wm_base_interface.name) {
                // The listener is added together with the binding, so that the first ping already
                // gets its answer.
                c.wmBase = Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 2);
                xdg_wm_base_add_listener(c.wmBase, &wmBaseListener, nullptr);
            } else if (offered == zxdg_decoration_manager_v1_interface.name) {
                c.decorations = Bind<zxdg_decoration_manager_v1>(
                    registry, name, zxdg_decoration_manager_v1_interface, version, 1);
            } else if (offered == wl_subcompositor_interface.name)
                c.subcompositor =
                    Bind<wl_subcompositor>(registry, name, wl_subcompositor_interface, version, 1);
            else if (offered == wp_viewporter_interface.name)
                c.viewporter =
                    Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
            else if (offered == zxdg_output_manager_v1_interface.name) {
                c.outputDescriptions = Bind<zxdg_output_manager_v1>(
                    registry, name, zxdg_output_manager_v1_interface, version, 3);
                for (const auto& output : c.outputs)
                    Describe(*output);
            } else if (offered == kde_output_order_v1_interface.name) {
                c.outputOrder = Bind<kde_output_order_v1>(
                    registry, name, kde_output_order_v1_interface, version, 1);
                kde_output_order_v1_add_listener(c.outputOrder, &orderListener, nullptr);
            } else if (offered == org_kde_plasma_shell_interface.name) {
                // set_position is all it is used for: version 1's.
                c.plasmaShell = Bind<org_kde_plasma_shell>(
                    registry, name, org_kde_plasma_shell_interface, version, 1);
            } else if (offered == wp_fractional_scale_manager_v1_interface.name)
                c.fractionalScales = Bind<wp_fractional_scale_manager_v1>(
                    registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
            else if (offered == wl_seat_interface.name && !c.seat)
                c.seat = Bind<wl_seat>(registry, name, wl_seat_interface, version, 5);
            else if (offered == wl_output_interface.name) {
                // Allocated on its own, because the listeners keep its address: the vector may
                // move the unique_ptr as it grows, but the Output stays where it is.
                auto output = std::make_unique<Output>();
                output->name = name;
                output->output = Bind<wl_output>(registry, name, wl_output_interface, version, 2);
                wl_output_add_listener(output->output, &outputListener, output.get());
                Describe(*output);
                c.outputs.push_back(std::move(output));
            }
        },
    .global_remove =
        [](void*, wl_registry*, uint32_t name) {
            // The last output stays the monitor until another comes: forms need one.
            if (instance->outputs.size() == 1) return;
            // The name may be that of another kind of global, which matches no output and removes
            // nothing. If the primary output goes, its pointer is cleared, so that Primary does
            // not compare with a destroyed proxy.
            std::erase_if(instance->outputs, [name](const std::unique_ptr<Output>& output) {
                if (output->name != name) return false;
                if (output->described) zxdg_output_v1_destroy(output->described);
                if (instance->primaryOutput == output->output) instance->primaryOutput = nullptr;
                wl_output_destroy(output->output);
                return true;
            });
        },
};

// The connection OffersLayerShell made, until Open takes it.
wl_display* asked = nullptr;

// Long enough for a compositor on a loaded machine, short enough that one which takes the
// connection and never answers does not hold the start.
constexpr std::chrono::milliseconds AnswerLimit{3000};

enum class RoundTrip { Answered, Silent, Failed };

// Sends what is queued and dispatches the compositor's events until it has answered all of it,
// waiting at most AnswerLimit.
RoundTrip RoundTripWithin(wl_display* display) {
    static const wl_callback_listener listener = {
        .done = [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
    };
    bool answered = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &listener, &answered);
    // One deadline for the whole exchange, not for each poll: if the first wakes after 1000 ms,
    // the next may wait 2000. The steady clock keeps a change of the system's time out of it.
    const auto deadline = std::chrono::steady_clock::now() + AnswerLimit;
    RoundTrip outcome = RoundTrip::Answered;
    while (!answered) {
        if (wl_display_dispatch_pending(display) < 0) {
            outcome = RoundTrip::Failed;
            break;
        }
        // The dispatch just above may have brought the answer; polling on would wait for events
        // that need not come.
        if (answered) break;
        // Events are queued already and have to be dispatched before a new read may be announced.
        if (wl_display_prepare_read(display) != 0) continue;
        const bool flushed = wl_display_flush(display) >= 0;
        // EAGAIN only means that the socket is full. The poll below then waits for room as well,
        // and the next turn flushes again.
        if (!flushed && errno != EAGAIN) {
            wl_display_cancel_read(display);
            outcome = RoundTrip::Failed;
            break;
        }
        // Rounded up, so that a remaining 0.4 ms waits 1 ms instead of counting as run out. Once
        // nothing is left, the poll is skipped and the outcome is Silent.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        const int ready = left.count() > 0 ? poll(&fd, 1, int(left.count())) : 0;
        // The announced read has to be cancelled on each path that does not read. An interrupted
        // poll, or one that only found room to send, goes round again under the same deadline.
        if (ready <= 0 || !(fd.revents & (POLLIN | POLLHUP | POLLERR))) {
            wl_display_cancel_read(display);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0) continue; // room to send: the queue goes out at the next flush
            outcome = ready == 0 ? RoundTrip::Silent : RoundTrip::Failed;
            break;
        }
        if (wl_display_read_events(display) < 0) {
            outcome = RoundTrip::Failed;
            break;
        }
    }
    // The callback writes to `answered` on this stack frame, so it must not outlive the function,
    // least of all after a timeout.
    wl_callback_destroy(callback);
    return outcome;
}

} // namespace

// True means that a connection is at hand: the open one, or the display put in `asked` for Open to
// take. A further call then answers without connecting again. On a refusal the library is
// unloaded, and a later call looks afresh.
bool Connection::OffersLayerShell() {
    if (instance || asked) return true;
    std::string why;
    if (!ClientLibraryLoads(why)) return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        UnloadClientLibrary();
        return false;
    }
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
                if (std::string_view(interface) == zwlr_layer_shell_v1_interface.name)
                    *static_cast<bool*>(data) = true;
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    const bool answered = RoundTripWithin(display) == RoundTrip::Answered;
    // Its listener points at the local flag. Open can still get the globals from this display,
    // since each new registry is told all of them again.
    wl_registry_destroy(registry);
    // A compositor that named layer-shell but did not finish its answer in time counts as not
    // offering it.
    if (!answered || !offered) {
        // The X11 realization is taken: nothing of the client library is used from here on.
        wl_display_disconnect(display);
        // After the disconnect, which still goes through the library's function pointers.
        UnloadClientLibrary();
        return false;
    }
    asked = display;
    return true;
}

namespace {

// Returns only when the compositor has answered: both other outcomes end the process.
void AwaitAnswer(const Connection& c) {
    switch (RoundTripWithin(c.display)) {
    case RoundTrip::Answered:
        return;
    case RoundTrip::Silent:
        Fail("the Wayland compositor does not answer");
    case RoundTrip::Failed:
        c.Lost();
    }
}

} // namespace

// The order matters: the library before any of its calls, the instance before the listeners that
// write to it, and the required globals checked before ChoosePrimary, which uses them unchecked.
void Connection::Open() {
    if (instance) return;
    LoadClientLibrary();
    wl_display* display = asked ? std::exchange(asked, nullptr) : wl_display_connect(nullptr);
    if (!display) {
        // Without WAYLAND_DISPLAY libwayland-client tries wayland-0, so the message names that
        // one.
        const char* name = std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "%s: cannot connect to the Wayland compositor \"%s\"%s\n",
                     upcalls::ExecutableName(), name ? name : "wayland-0",
                     name && *name ? "" : " (WAYLAND_DISPLAY is not set)");
        std::exit(EXIT_FAILURE);
    }
    instance = new Connection;
    Connection& c = *instance;
    c.display = display;
    c.registry = wl_display_get_registry(display);
    wl_registry_add_listener(c.registry, &registryListener, nullptr);
    // Brings the globals, which the registry's listener binds as they are announced.
    AwaitAnswer(c);
    if (!c.compositor || !c.shm)
        Fail("the Wayland compositor offers no wl_compositor or wl_shm to show a picture with");
    if (!c.layerShell)
        Fail("the Wayland compositor offers no layer-shell (zwlr_layer_shell_v1), which a "
             "window needs to place itself: use X11 (XWayland) instead");
    if (c.seat) wl_seat_add_listener(c.seat, &seatListener, nullptr);
    // Sent after the bindings, so its answer comes behind the first events of the outputs bound
    // above: their places, modes and scales are known from here on.
    AwaitAnswer(c);
    if (c.outputs.empty()) Fail("the Wayland compositor shows no output");
    if (!c.subcompositor)
        Fail("the Wayland compositor offers no wl_subcompositor to draw a picture with");
    c.ChoosePrimary();
}

bool Connection::IsOpen() {
    return instance != nullptr;
}

// Open must have returned before this is called; IsOpen is the test for it.
Connection& Connection::Get() {
    return *instance;
}

void Connection::Lost() const {
    const int error = wl_display_get_error(display);
    std::uint32_t id = 0;
    const wl_interface* interface = nullptr;
    // EPROTO means that the compositor raised a protocol error, and only then is there an object
    // and a code to report. With no error recorded at all, the message below speaks of a broken
    // pipe.
    const std::uint32_t code =
        error == EPROTO ? wl_display_get_protocol_error(display, &interface, &id) : 0;
    if (error == EPROTO)
        std::fprintf(stderr, "%s: the Wayland compositor refused a request (%s %u, error %u)\n",
                     upcalls::ExecutableName(), interface ? interface->name : "?", id, code);
    else
        std::fprintf(stderr, "%s: lost the connection to the Wayland compositor (%s)\n",
                     upcalls::ExecutableName(), std::strerror(error ? error : EPIPE));
    std::_Exit(EXIT_FAILURE); // nothing of ours can be cleaned up on a closed connection
}

// The best source first. The preferred scale counts in 120ths, so 180 is 1.5. Next comes the ratio
// of device to logical width: 3840 over 2560 is 1.5, and for a turned 3840x2160 output the height
// is used, 2160 over 1440. The whole-number scale of wl_output is the last resort.
double Output::Fraction() const {
    if (preferred > 0) return preferred / 120.0;
    const int across = turned ? mode.Height : mode.Width;
    if (sizeTold && across > 0) return double(across) / size.Width;
    return outputScale;
}

void Output::Settle() {
    // The forms draw at whole scales: 1.5 becomes 2, 1.25 becomes 1, and nothing goes below 1.
    scale = std::max(1, int(std::lround(Fraction())));
    // Without a logical size, the mode is divided by the output's scale: 3840x2160 at 2 gives
    // 1920x1080. sizeTold stays false, so the next mode or scale is worked out anew.
    if (!sizeTold) {
        const TSize across = turned ? TSize{mode.Height, mode.Width} : mode;
        size = {across.Width / outputScale, across.Height / outputScale};
    }
}

// Wayland names no primary output: where a surface goes that names none is the compositor's
// choice (sway's focused output, KWin's active one). A probe surface, a transparent pixel that
// takes no input, is shown for as long as the compositor takes to say which output it entered,
// and the scale it prefers there; the forms' surfaces then name that output.
void Connection::ChoosePrimary() {
    struct Probe {
        wl_output* entered = nullptr;
        int preferred = 0;
        bool configured = false;
        bool answered = false; // entered, or presented without entering
    } probe;
    static const wl_surface_listener enterListener = {
        .enter =
            [](void* data, wl_surface*, wl_output* output) {
                static_cast<Probe*>(data)->entered = output;
                static_cast<Probe*>(data)->answered = true;
            },
        .leave = [](void*, wl_surface*, wl_output*) {},
    };
    static const zwlr_layer_surface_v1_listener layerListener = {
        .configure =
            [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
                // A layer surface must acknowledge its configure before a picture is attached to
                // it.
                zwlr_layer_surface_v1_ack_configure(layer, serial);
                static_cast<Probe*>(data)->configured = true;
            },
        .closed = [](void*, zwlr_layer_surface_v1*) {},
    };
    static const wp_fractional_scale_v1_listener scaleListener = {
        .preferred_scale =
            [](void* data, wp_fractional_scale_v1*, uint32_t scale) {
                static_cast<Probe*>(data)->preferred = int(scale);
            },
    };
    static const wl_callback_listener presentedListener = {
        .done = [](void* data, wl_callback*,
                   uint32_t) { static_cast<Probe*>(data)->answered = true; },
    };
    wl_surface* surface = wl_compositor_create_surface(compositor);
    wl_surface_add_listener(surface, &enterListener, &probe);
    wp_fractional_scale_v1* fraction = nullptr;
    if (fractionalScales) {
        fraction = wp_fractional_scale_manager_v1_get_fractional_scale(fractionalScales, surface);
        wp_fractional_scale_v1_add_listener(fraction, &scaleListener, &probe);
    }
    // The null output leaves the choice to the compositor, which is the very thing asked here.
    zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
        layerShell, surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, upcalls::ExecutableName());
    zwlr_layer_surface_v1_add_listener(layer, &layerListener, &probe);
    zwlr_layer_surface_v1_set_size(layer, 1, 1);
    zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    // With -1 the probe is not moved aside for the space that panels reserve.
    zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
    wl_region* nothing = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(surface, nothing);
    wl_region_destroy(nothing);
    // This first commit has no buffer, as layer-shell demands: it asks for the configure event
    // that must come before any picture.
    wl_surface_commit(surface);
    // A compositor that does not configure the probe, or neither lets it enter an output nor
    // presents it (its outputs off), within a few seconds shows the picture on the first output.
    constexpr std::chrono::seconds limit{5};
    wl_buffer* pixel = nullptr;
    wl_callback* presented = nullptr;
    if (AwaitEvents(probe.configured, limit)) {
        const std::uint32_t clear = 0;
        pixel = SharedBuffer({&clear, 1}, 1);
        wl_surface_attach(surface, pixel, 0, 0);
        wl_surface_damage_buffer(surface, 0, 0, 1, 1);
        // The frame callback ends the wait where the pixel is presented but no enter event comes;
        // `entered` then stays null.
        presented = wl_surface_frame(surface);
        wl_callback_add_listener(presented, &presentedListener, &probe);
        wl_surface_commit(surface);
        AwaitEvents(probe.answered, limit);
        // The preferred scale for the output follows the entry.
        if (wl_display_roundtrip(display) < 0) Lost();
    }
    // All of these go before the function returns, because the listeners point at `probe` on its
    // stack. The role and scale objects go before the surface they belong to.
    if (presented) wl_callback_destroy(presented);
    if (fraction) wp_fractional_scale_v1_destroy(fraction);
    zwlr_layer_surface_v1_destroy(layer);
    wl_surface_destroy(surface);
    if (pixel) wl_buffer_destroy(pixel);
    // Null if the probe entered nothing, in which case Primary falls back to the first output.
    primaryOutput = probe.entered;
    for (const auto& output : outputs)
        if (output->output == primaryOutput && probe.preferred > 0) {
            output->preferred = probe.preferred;
            output->Settle();
        }
}

// Takes the flag by reference because listeners set it during the dispatch in the loop. Unlike
// RoundTripWithin it sends no request of its own, and a broken connection ends the process; false
// only says that the time ran out.
bool Connection::AwaitEvents(const bool& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0) Lost();
        if (done) break;
        if (wl_display_prepare_read(display) != 0) continue;
        if (wl_display_flush(display) < 0 && errno != EAGAIN) Lost();
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(display);
            return false;
        }
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        // A poll that timed out or was interrupted just gives up its read; the deadline check on
        // the next turn decides whether to go on.
        if (poll(&fd, 1, int(left.count())) > 0) {
            if (wl_display_read_events(display) < 0) Lost();
        } else {
            wl_display_cancel_read(display);
        }
    }
    return true;
}

// The first name in KDE's order wins if an output has that connector, then the output the probe
// entered, then the first in the list. There is one to return: Open refuses an empty list, and the
// last output is not removed.
const Output& Connection::Primary() const {
    if (!order.empty())
        for (const auto& output : outputs)
            if (output->connector == order.front()) return *output;
    for (const auto& output : outputs)
        if (output->output == primaryOutput) return *output;
    return *outputs.front();
}

// Monitors are told in device pixels: the compositor's logical pixels times the pixel scale of
// the forms (the primary output's).
TMonitors Connection::Monitors() const {
    const Output& primary = Primary();
    // One scale for all monitors keeps them adjoining: at 2, an output at logical x 1920 starts at
    // 3840, even if its own scale is 1.
    const int scale = primary.scale;
    std::vector<TRect> monitors;
    std::size_t primaryIndex = 0;
    int right = 0;
    int bottom = 0;
    for (const auto& output : outputs) {
        if (output.get() == &primary) primaryIndex = monitors.size();
        const TRect rect{output->position.X * scale, output->position.Y * scale,
                         output->size.Width * scale, output->size.Height * scale};
        monitors.push_back(rect);
        // The far edges give the size of the whole desktop: two 1920x1080 outputs side by side at
        // a scale of 2 make 7680x2160.
        right = std::max(right, rect.Left + rect.Width);
        bottom = std::max(bottom, rect.Top + rect.Height);
    }
    return TMonitors(std::move(monitors), primaryIndex, {right, bottom});
}

// The target is not owned, so it has to be unregistered before it goes. A second registration of a
// surface replaces the first.
void Connection::Register(wl_surface* surface, PointerTarget* target) {
    targets_[surface] = target;
}

// However often a window asks, it is committed once, at the place of its first request.
void Connection::CommitLater(DeferredCommit* window) {
    if (std::find(toCommit_.begin(), toCommit_.end(), window) == toCommit_.end())
        toCommit_.push_back(window);
}

void Connection::CommitPending() {
    // The list is emptied before the loop, so a window that asks again from CommitNow lands in the
    // next round and does not disturb this one.
    for (DeferredCommit* window : std::exchange(toCommit_, {}))
        window->CommitNow();
}

// For a window that goes away while its commit is pending; one that is not waiting changes
// nothing.
void Connection::ForgetCommit(DeferredCommit* window) {
    std::erase(toCommit_, window);
}

void Connection::Unregister(wl_surface* surface) {
    targets_.erase(surface);
    if (pointerFocus == surface) pointerFocus = nullptr;
    // Queued input goes too, or it could reach a later surface created at the same address.
    std::erase_if(pointerInput, [surface](const PointerInput& i) { return i.surface == surface; });
}

void Connection::DeliverPointerInput() {
    while (!pointerInput.empty()) {
        // Copied and removed before the call, since the target may unregister surfaces and so
        // change the queue. The target is looked up anew for each event for the same reason.
        const PointerInput input = pointerInput.front();
        pointerInput.pop_front();
        auto found = targets_.find(input.surface);
        if (found == targets_.end()) continue;
        try {
            found->second->Pointer(input);
        } catch (...) {
            // An exception from one target does not keep the remaining input from being delivered.
            upcalls::HandleException(std::current_exception());
        }
    }
}

} // namespace forms::wayland
