/*
 * Two Wayland clients for tests on a KDE desktop: one follows the compositor's window list and can
 * close a window by title, the other puts up a window of one flat colour at a chosen place. Each
 * holds its own connection, opened in its constructor and dropped in its destructor. Replies
 * arrive as events, and handlers store them in the object while a Roundtrip call dispatches them.
 * What a caller reads is therefore as fresh as the last round trip, and an object left alone
 * answers nothing.
 */
#include "KdeWindows.h"

#include "WaylandPointer.h"

#include "plasma-shell-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace e2e {

namespace {

// Throws before either constructor body starts, so a failed connection leaves nothing to
// disconnect.
wl_display* Connect(const std::filesystem::path& socket) {
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display) throw HarnessError("cannot connect to the compositor at " + socket.string());
    return display;
}

// The window's events, read by their names: the interface grows events with every version,
// and a taskbar needs only these.
int WindowEvent(const void* data, void*, std::uint32_t, const wl_message* message,
                wl_argument* arguments) {
    // The dispatcher's data is the Window given to wl_proxy_add_dispatcher, which passes it back
    // as const although it is written to here.
    auto& entry = static_cast<KdeTaskbar::Window*>(const_cast<void*>(data))->entry;
    const std::string_view name = message->name;
    // Each branch must read the union member that its event's signature carries. A geometry of
    // -20, 40, 800, 600 has a signed position and an unsigned size. stateKnown tells a reported
    // state of 0 from one that has not arrived yet.
    if (name == "title_changed")
        entry.title = arguments[0].s;
    else if (name == "app_id_changed")
        entry.appId = arguments[0].s;
    else if (name == "state_changed")
        entry.state = arguments[0].u, entry.stateKnown = true;
    else if (name == "themed_icon_name_changed")
        entry.iconName = arguments[0].s;
    else if (name == "pid_changed")
        entry.pid = arguments[0].u;
    else if (name == "geometry")
        entry.geometry =
            Rect{arguments[0].i, arguments[1].i, int(arguments[2].u), int(arguments[3].u)};
    else if (name == "unmapped")
        entry.unmapped = true;
    return 0;
}

} // namespace

std::filesystem::path WaylandSocketOf(const Desktop& desktop) {
    // The prefix is 16 characters long with its equals sign, so "WAYLAND_DISPLAY=wayland-1" gives
    // "wayland-1".
    for (const std::string& setting : desktop.WaylandClientEnvironment())
        if (setting.starts_with("WAYLAND_DISPLAY=")) return setting.substr(16);
    throw HarnessError("the desktop has no Wayland socket");
}

KdeTaskbar::KdeTaskbar(const std::filesystem::path& socket) : display_(Connect(socket)) {
    // Static because libwayland keeps the pointer to a listener instead of copying it.
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
                // data is the address of management_, so binding fills the member directly. The
                // version is the lower of both sides: an offer of 20 is bound as 16, an offer of
                // 12 as 12, since asking for more than is offered is a protocol error.
                if (std::string_view(interface) == org_kde_plasma_window_management_interface.name)
                    *static_cast<org_kde_plasma_window_management**>(data) =
                        static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
                            registry, name, &org_kde_plasma_window_management_interface,
                            std::min(version, 16u)));
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, &management_);
    Roundtrip(display_, "its list of globals");
    // A constructor that throws gets no destructor call, so the connection is closed by hand here.
    if (!management_) {
        wl_display_disconnect(display_);
        throw DesktopUnavailable("the compositor offers no org_kde_plasma_window_management");
    }
    static const auto managementEvent = [](const void* data, void*, std::uint32_t,
                                           const wl_message* message, wl_argument* arguments) {
        auto* self = static_cast<KdeTaskbar*>(const_cast<void*>(data));
        if (std::strcmp(message->name, "window_with_uuid") != 0) return 0;
        // Windows are keyed by uuid, the event's second argument. Indexing makes an empty slot for
        // a new one; a repeated announcement finds the slot filled and keeps the existing proxy
        // and its collected state.
        auto& window = self->windows_[arguments[1].s];
        if (window) return 0;
        // On the heap, so the address handed to the dispatcher stays valid while the map changes.
        window = std::make_unique<Window>();
        window->window =
            org_kde_plasma_window_management_get_window_by_uuid(self->management_, arguments[1].s);
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(window->window), &WindowEvent,
                                window.get(), nullptr);
        return 0;
    };
    // The dispatcher keeps this, so the object must stay at its address for as long as events are
    // dispatched.
    wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(management_), managementEvent, this,
                            nullptr);
}

KdeTaskbar::~KdeTaskbar() {
    wl_display_disconnect(display_);
}

std::vector<KdeTaskbar::Entry> KdeTaskbar::Entries() {
    // The windows' ids come first, their states with the next answer.
    Roundtrip(display_, "the windows");
    Roundtrip(display_, "the windows' states");
    std::vector<Entry> entries;
    // Unmapped windows stay in the map and are only skipped here. The result is a copy that later
    // events do not change.
    for (const auto& [id, window] : windows_)
        if (!window->entry.unmapped) entries.push_back(window->entry);
    return entries;
}

void KdeTaskbar::Close(const std::string& title) {
    // Searches the entries as last received, without refreshing them first. If several windows
    // share the title, the first in map order is asked to close.
    for (const auto& [id, window] : windows_)
        if (!window->entry.unmapped && window->entry.title == title) {
            org_kde_plasma_window_close(window->window);
            // Sends the request and waits until the compositor has handled it; the window itself
            // may still take time to go. Dispatching can also change windows_, so the loop must
            // not continue after this.
            Roundtrip(display_, "the close");
            return;
        }
    throw HarnessError("no window titled " + title + " to close");
}

struct ColourWindow::Objects {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wmBase = nullptr;
    org_kde_plasma_shell* shell = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    org_kde_plasma_surface* placement = nullptr;
    wl_buffer* buffer = nullptr;
    bool configured = false;
};

ColourWindow::ColourWindow(const std::filesystem::path& socket, Rect place, std::uint32_t colour)
    : display_(Connect(socket)), objects_(std::make_unique<Objects>()) {
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
                auto& o = *static_cast<Objects*>(data);
                const std::string_view offered(interface);
                if (offered == wl_compositor_interface.name)
                    o.compositor = static_cast<wl_compositor*>(
                        wl_registry_bind(registry, name, &wl_compositor_interface, 4));
                else if (offered == wl_shm_interface.name)
                    o.shm = static_cast<wl_shm*>(
                        wl_registry_bind(registry, name, &wl_shm_interface, 1));
                else if (offered == xdg_wm_base_interface.name)
                    o.wmBase = static_cast<xdg_wm_base*>(
                        wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
                else if (offered == org_kde_plasma_shell_interface.name)
                    o.shell = static_cast<org_kde_plasma_shell*>(
                        wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, 1));
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    // Objects lives on the heap, so the listeners' pointers to it hold for the window's whole
    // life.
    Objects& o = *objects_;
    wl_registry* registry = wl_display_get_registry(display_);
    wl_registry_add_listener(registry, &listener, &o);
    Roundtrip(display_, "its list of globals");
    wl_registry_destroy(registry);
    if (!o.compositor || !o.shm || !o.wmBase || !o.shell) {
        wl_display_disconnect(display_);
        throw DesktopUnavailable("the compositor offers no plasma shell to place a window with");
    }
    static const xdg_wm_base_listener ping = {
        .ping = [](void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); },
    };
    xdg_wm_base_add_listener(o.wmBase, &ping, nullptr);
    o.surface = wl_compositor_create_surface(o.compositor);
    o.xdgSurface = xdg_wm_base_get_xdg_surface(o.wmBase, o.surface);
    static const xdg_surface_listener surfaceListener = {
        .configure =
            [](void* data, xdg_surface* surface, uint32_t serial) {
                // The configure must be acknowledged before the commit that brings the first
                // buffer.
                xdg_surface_ack_configure(surface, serial);
                static_cast<Objects*>(data)->configured = true;
            },
    };
    xdg_surface_add_listener(o.xdgSurface, &surfaceListener, &o);
    o.toplevel = xdg_surface_get_toplevel(o.xdgSurface);
    // The suggested sizes are ignored, as the window takes its size from place. Empty handlers are
    // still needed, because libwayland aborts on an event whose listener entry is null.
    static const xdg_toplevel_listener toplevelListener = {
        .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
        .close = [](void*, xdg_toplevel*) {},
        .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
        .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
    };
    xdg_toplevel_add_listener(o.toplevel, &toplevelListener, &o);
    xdg_toplevel_set_title(o.toplevel, "e2e-colour-window");
    o.placement = org_kde_plasma_shell_get_surface(o.shell, o.surface);
    org_kde_plasma_surface_set_position(o.placement, place.x, place.y);
    // This commit carries no buffer on purpose: it asks for the first configure, and xdg-shell
    // forbids attaching a buffer before that.
    wl_surface_commit(o.surface);
    // The compositor may send the configure later than its answer to one round trip, hence the
    // loop.
    while (!o.configured)
        Roundtrip(display_, "the window's configure");

    // Four bytes a pixel, so 200 by 100 needs 80000. The cast comes first so that the product is
    // computed in size_t, not int.
    const std::size_t bytes = std::size_t(place.width) * place.height * 4;
    const int fd = memfd_create("e2e-colour-window", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) throw HarnessError("no shared memory");
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) throw HarnessError("no shared memory");
    // The top byte is alpha, forced to opaque: 0x3366CC is stored as 0xFF3366CC.
    std::fill_n(static_cast<std::uint32_t*>(pixels), std::size_t(place.width) * place.height,
                0xFF000000u | colour);
    // The mapping was shared, so the pixels remain in the memory behind fd.
    munmap(pixels, bytes);
    wl_shm_pool* pool = wl_shm_create_pool(o.shm, fd, int(bytes));
    o.buffer = wl_shm_pool_create_buffer(pool, 0, place.width, place.height, place.width * 4,
                                         WL_SHM_FORMAT_ARGB8888);
    // The buffer keeps the pool's memory alive, and libwayland sends a duplicate of fd, so both
    // can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    // Attach and damage are only pending until the commit applies them together.
    wl_surface_attach(o.surface, o.buffer, 0, 0);
    wl_surface_damage_buffer(o.surface, 0, 0, place.width, place.height);
    wl_surface_commit(o.surface);
    Roundtrip(display_, "the window's picture");
}

ColourWindow::~ColourWindow() {
    wl_display_disconnect(display_); // the compositor lets go of all of it
}

void ColourWindow::Serve() {
    // Pings are answered only while events are dispatched, so a test that keeps the window open
    // for long has to call this now and then.
    Roundtrip(display_, "its pings");
}

} // namespace e2e
