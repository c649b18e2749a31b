#include "Connection.h"

#include "forms/Upcalls.h"

#include "Client.h"
#include "relative-pointer-unstable-v1-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace forms::wayland {
namespace {

Connection* instance = nullptr; // made by Open(), never destroyed

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "%s: %s\n", upcalls::ExecutableName(), why);
    std::exit(EXIT_FAILURE);
}

Output* OutputOf(void* data) {
    return static_cast<Output*>(data);
}

const wl_output_listener outputListener = {
    .geometry =
        [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t) {
            OutputOf(data)->position = {x, y};
        },
    .mode =
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
            if (flags & WL_OUTPUT_MODE_CURRENT) OutputOf(data)->mode = {width, height};
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*,
                int32_t factor) { OutputOf(data)->scale = std::max(factor, 1); },
    .name = [](void*, wl_output*, const char*) {},
    .description = [](void*, wl_output*, const char*) {},
};

void Queue(PointerInput input) {
    instance->pointerInput.push_back(input);
}

const wl_pointer_listener pointerListener = {
    .enter =
        [](void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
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
            Queue({PointerInput::Motion, instance->pointerFocus, wl_fixed_to_double(x),
                   wl_fixed_to_double(y)});
        },
    .button =
        [](void*, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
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

const zwp_relative_pointer_v1_listener relativeListener = {
    .relative_motion =
        [](void*, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t dx, wl_fixed_t dy,
           wl_fixed_t, wl_fixed_t) {
            Queue({PointerInput::Relative, instance->pointerFocus, wl_fixed_to_double(dx),
                   wl_fixed_to_double(dy)});
        },
};

const wl_seat_listener seatListener = {
    .capabilities =
        [](void*, wl_seat* seat, uint32_t capabilities) {
            Connection& c = *instance;
            c.seatCapabilities = capabilities;
            const bool hasPointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
            if (hasPointer && !c.pointer) {
                c.pointer = wl_seat_get_pointer(seat);
                wl_pointer_add_listener(c.pointer, &pointerListener, nullptr);
                if (c.relativePointers) {
                    c.relativePointer = zwp_relative_pointer_manager_v1_get_relative_pointer(
                        c.relativePointers, c.pointer);
                    zwp_relative_pointer_v1_add_listener(c.relativePointer, &relativeListener,
                                                         nullptr);
                }
            } else if (!hasPointer && c.pointer) {
                if (c.relativePointer) zwp_relative_pointer_v1_destroy(c.relativePointer);
                c.relativePointer = nullptr;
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
                c.wmBase = Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 2);
                xdg_wm_base_add_listener(c.wmBase, &wmBaseListener, nullptr);
            } else if (offered == zxdg_decoration_manager_v1_interface.name) {
                c.decorations = Bind<zxdg_decoration_manager_v1>(
                    registry, name, zxdg_decoration_manager_v1_interface, version, 1);
            } else if (offered == zwp_relative_pointer_manager_v1_interface.name)
                c.relativePointers = Bind<zwp_relative_pointer_manager_v1>(
                    registry, name, zwp_relative_pointer_manager_v1_interface, version, 1);
            else if (offered == wl_seat_interface.name && !c.seat)
                c.seat = Bind<wl_seat>(registry, name, wl_seat_interface, version, 5);
            else if (offered == wl_output_interface.name) {
                auto output = std::make_unique<Output>();
                output->name = name;
                output->output = Bind<wl_output>(registry, name, wl_output_interface, version, 2);
                wl_output_add_listener(output->output, &outputListener, output.get());
                c.outputs.push_back(std::move(output));
            }
        },
    .global_remove =
        [](void*, wl_registry*, uint32_t name) {
            // The last output stays the monitor until another comes: forms need one.
            if (instance->outputs.size() == 1) return;
            std::erase_if(instance->outputs, [name](const std::unique_ptr<Output>& output) {
                if (output->name != name) return false;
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
    const auto deadline = std::chrono::steady_clock::now() + AnswerLimit;
    RoundTrip outcome = RoundTrip::Answered;
    while (!answered) {
        if (wl_display_dispatch_pending(display) < 0) {
            outcome = RoundTrip::Failed;
            break;
        }
        if (answered) break;
        if (wl_display_prepare_read(display) != 0) continue;
        const bool flushed = wl_display_flush(display) >= 0;
        if (!flushed && errno != EAGAIN) {
            wl_display_cancel_read(display);
            outcome = RoundTrip::Failed;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{wl_display_get_fd(display), short(POLLIN | (flushed ? 0 : POLLOUT)), 0};
        const int ready = left.count() > 0 ? poll(&fd, 1, int(left.count())) : 0;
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
    wl_callback_destroy(callback);
    return outcome;
}

} // namespace

bool Connection::OffersLayerShell() {
    if (instance || asked) return true;
    std::string why;
    if (!ClientLibraryLoads(why)) return false;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return false;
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
    wl_registry_destroy(registry);
    if (!answered || !offered) {
        wl_display_disconnect(display);
        return false;
    }
    asked = display;
    return true;
}

namespace {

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

void Connection::Open() {
    if (instance) return;
    LoadClientLibrary();
    wl_display* display = asked ? std::exchange(asked, nullptr) : wl_display_connect(nullptr);
    if (!display) {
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
    AwaitAnswer(c);
    if (!c.compositor || !c.shm)
        Fail("the Wayland compositor offers no wl_compositor or wl_shm to show a picture with");
    if (!c.layerShell)
        Fail("the Wayland compositor offers no layer-shell (zwlr_layer_shell_v1), which a "
             "window needs to place itself: use X11 (XWayland) instead");
    if (c.seat) wl_seat_add_listener(c.seat, &seatListener, nullptr);
    AwaitAnswer(c);
    if (c.outputs.empty()) Fail("the Wayland compositor shows no output");
}

bool Connection::IsOpen() {
    return instance != nullptr;
}

Connection& Connection::Get() {
    return *instance;
}

void Connection::Lost() const {
    const int error = wl_display_get_error(display);
    std::uint32_t id = 0;
    const wl_interface* interface = nullptr;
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

const Output& Connection::Primary() const {
    return *outputs.front();
}

// Monitors are told in device pixels: the compositor's logical pixels times the pixel scale of
// the forms (the primary output's).
TMonitors Connection::Monitors() const {
    const int scale = Primary().scale;
    std::vector<TRect> monitors;
    int right = 0;
    int bottom = 0;
    for (const auto& output : outputs) {
        const TRect rect{output->position.X * scale, output->position.Y * scale,
                         output->mode.Width * scale / output->scale,
                         output->mode.Height * scale / output->scale};
        monitors.push_back(rect);
        right = std::max(right, rect.Left + rect.Width);
        bottom = std::max(bottom, rect.Top + rect.Height);
    }
    return TMonitors(std::move(monitors), 0, {right, bottom});
}

void Connection::Register(wl_surface* surface, PointerTarget* target) {
    targets_[surface] = target;
}

void Connection::Unregister(wl_surface* surface) {
    targets_.erase(surface);
    if (pointerFocus == surface) pointerFocus = nullptr;
    std::erase_if(pointerInput, [surface](const PointerInput& i) { return i.surface == surface; });
}

void Connection::DeliverPointerInput() {
    while (!pointerInput.empty()) {
        const PointerInput input = pointerInput.front();
        pointerInput.pop_front();
        auto found = targets_.find(input.surface);
        if (found == targets_.end()) continue;
        try {
            found->second->Pointer(input);
        } catch (...) {
            upcalls::HandleException(std::current_exception());
        }
    }
}

} // namespace forms::wayland
