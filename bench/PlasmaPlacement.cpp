// Whether KWin lets an ordinary client place its own window through org_kde_plasma_shell while
// the window keeps its taskbar entry: an xdg_toplevel with a plasma surface that asks for a
// position with set_position, before its first map, once after it, and every 20 ms for a while
// (a shake). What KWin does is read as a taskbar reads it: through
// org_kde_plasma_window_management, whose windows tell their geometry and whether they skip the
// taskbar. KWin keeps that interface from ordinary clients, so the observation runs on a KWin
// without its permission checks; whether org_kde_plasma_shell itself is offered to an ordinary
// client is asked of a KWin with its checks, as a session has them.
//
//   bench_plasma_placement [--shake-seconds S]
//
// It is no test: it prints what happened and never fails on it.
#include "Compositors.h"
#include "ProcessStats.h"

#include <wayland-client.h>

#include "plasma-shell-client-protocol.h"
#include "plasma-window-management-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace bench {
namespace {

using namespace std::chrono_literals;
using harness::HarnessError;

// The probe sets this as its title and the taskbar looks the window up by it, so both sides must
// use the same text; it is the app id too.
constexpr const char* ProbeTitle = "placement-probe";
// Bit 12 has the value 4096: a state of 4097 has it set and reads as skipping the taskbar, a state
// of 1 does not.
constexpr std::uint32_t SkipTaskbar = 1u << 12; // org_kde_plasma_window_management.state

// One geometry event, stamped when this process dispatches it, not when KWin sent it; intervals
// between stamps therefore include any delay in Pump.
struct Geometry {
    Clock::time_point at;
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

// What a taskbar knows of one window.
struct Seen {
    org_kde_plasma_window* window = nullptr;
    std::string title;
    std::uint32_t state = 0;
    // Tells a state of 0 that KWin reported from the initial 0, so that main says nothing of the
    // taskbar entry before a state has come.
    bool stateKnown = false;
    // In order of arrival, the newest last. Nothing is removed, so a size noted earlier stays a
    // valid start index for the moves that follow.
    std::vector<Geometry> geometries;
};

// The caller owns the connection and must disconnect it. libwayland takes an absolute path as it
// stands, without looking at XDG_RUNTIME_DIR, so the harness's own session plays no part.
wl_display* Connect(const Compositor& compositor) {
    const std::string socket = compositor.Socket().string();
    wl_display* display = wl_display_connect(socket.c_str());
    if (!display) throw HarnessError("cannot connect to " + socket);
    return display;
}

// The globals a compositor offers to a client, by name and version.
std::map<std::string, std::uint32_t> Offered(wl_display* display) {
    // Keyed by interface name: a global announced twice under one interface keeps the version of
    // the later announcement.
    std::map<std::string, std::uint32_t> offered;
    static const wl_registry_listener listener = {
        .global =
            [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
                (*static_cast<std::map<std::string, std::uint32_t>*>(data))[interface] = version;
            },
        .global_remove = [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &offered);
    // The compositor answers requests in order, so when the roundtrip returns, the globals present
    // at get_registry have been announced and the map is filled.
    wl_display_roundtrip(display);
    // The listener writes into the local map, so the registry goes before the function returns.
    wl_registry_destroy(registry);
    return offered;
}

// The taskbar's view: every window KWin announces, its title, state and geometry, through a
// dispatcher that reads each event by its name.
class Taskbar {
public:
    // Takes two roundtrips: the first brings the globals and binds the management interface, the
    // second sends that bind and handles what KWin announces in reply.
    explicit Taskbar(const Compositor& compositor) : display_(Connect(compositor)) {
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
                    // A client may not bind a higher version than the one offered, hence the
                    // smaller of the two: an offer of 18 would bind 16, an offer of 9 would bind
                    // 9.
                    auto* self = static_cast<Taskbar*>(data);
                    if (std::string_view(interface) ==
                        org_kde_plasma_window_management_interface.name)
                        self->management_ =
                            static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
                                registry, name, &org_kde_plasma_window_management_interface,
                                std::min(version, 16u)));
                },
            .global_remove = [](void*, wl_registry*, uint32_t) {},
        };
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &listener, this);
        wl_display_roundtrip(display_);
        if (!management_)
            throw HarnessError("KWin offers no org_kde_plasma_window_management to look with");
        // `this` goes in as the implementation argument, which libwayland hands to the dispatcher
        // as its first parameter. The dispatcher has to be in place before the next roundtrip, or
        // the first announcements would find no handler.
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(management_), &ManagementEvent, this,
                                nullptr);
        wl_display_roundtrip(display_);
    }
    ~Taskbar() { wl_display_disconnect(display_); }

    wl_display* Display() const { return display_; }
    // Gives null until a title_changed event with this title has been dispatched, so pump first.
    // The pointer stays good as long as the Taskbar: map nodes do not move and no entry is erased,
    // and later events update the same entry.
    const Seen* Find(std::string_view title) const {
        for (const auto& [uuid, seen] : windows_)
            if (seen.title == title) return &seen;
        return nullptr;
    }

private:
    // Handles the announcement of a window and ignores the interface's other events. The window's
    // uuid is the second argument; with it a proxy for that window is requested, whose events then
    // go to WindowEvent.
    static int ManagementEvent(const void* data, void*, uint32_t, const wl_message* message,
                               wl_argument* arguments) {
        auto* self = const_cast<Taskbar*>(static_cast<const Taskbar*>(data));
        if (std::strcmp(message->name, "window_with_uuid") != 0) return 0;
        const std::string uuid = arguments[1].s;
        // The entry's address is given to the window's dispatcher below, which relies on std::map
        // keeping its nodes in place; a vector or a hash map with open addressing would not do.
        Seen& seen = self->windows_[uuid];
        seen.window =
            org_kde_plasma_window_management_get_window_by_uuid(self->management_, uuid.c_str());
        // Set within the same callback that creates the proxy: no event for the new window can be
        // dispatched before its handler is there.
        wl_proxy_add_dispatcher(reinterpret_cast<wl_proxy*>(seen.window), &WindowEvent, &seen,
                                nullptr);
        return 0;
    }
    static int WindowEvent(const void* data, void*, uint32_t, const wl_message* message,
                           wl_argument* arguments) {
        auto* seen = const_cast<Seen*>(static_cast<const Seen*>(data));
        // The argument union carries no type, so the member read must match the event's signature:
        // s for a string, u for unsigned, i for signed. A position may be negative, a size may
        // not.
        const std::string_view name = message->name;
        if (name == "title_changed")
            seen->title = arguments[0].s;
        else if (name == "state_changed")
            seen->state = arguments[0].u, seen->stateKnown = true;
        else if (name == "geometry")
            seen->geometries.push_back(
                {Clock::now(), arguments[0].i, arguments[1].i, arguments[2].u, arguments[3].u});
        return 0;
    }

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    org_kde_plasma_window_management* management_ = nullptr;
    std::map<std::string, Seen> windows_;
};

// An ordinary client: one xdg_toplevel with a plasma surface, a plain 120 × 80 picture.
class Probe {
public:
    // One roundtrip gathers the globals, and the probe goes on only with all four, as Show uses
    // each of them.
    explicit Probe(const Compositor& compositor) : display_(Connect(compositor)) {
        static const wl_registry_listener listener = {
            .global =
                [](void* data, wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t) {
                    auto* self = static_cast<Probe*>(data);
                    // wl_compositor is bound at version 4 because AttachPicture uses wl_surface's
                    // damage_buffer, which came with that version; version 1 of the others has the
                    // requests used here.
                    const std::string_view offered(interface);
                    if (offered == wl_compositor_interface.name)
                        self->compositor_ = static_cast<wl_compositor*>(
                            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
                    else if (offered == wl_shm_interface.name)
                        self->shm_ = static_cast<wl_shm*>(
                            wl_registry_bind(registry, name, &wl_shm_interface, 1));
                    else if (offered == xdg_wm_base_interface.name)
                        self->wmBase_ = static_cast<xdg_wm_base*>(
                            wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
                    else if (offered == org_kde_plasma_shell_interface.name)
                        self->shell_ = static_cast<org_kde_plasma_shell*>(
                            wl_registry_bind(registry, name, &org_kde_plasma_shell_interface, 1));
                },
            .global_remove = [](void*, wl_registry*, uint32_t) {},
        };
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &listener, this);
        wl_display_roundtrip(display_);
        if (!compositor_ || !shm_ || !wmBase_ || !shell_)
            throw HarnessError("KWin offers no wl_compositor, wl_shm, xdg_wm_base or "
                               "org_kde_plasma_shell to the probe");
        // A client that leaves pings unanswered can be taken for hung. The pong is made only while
        // this connection is dispatched, and so depends on Pump.
        static const xdg_wm_base_listener ping = {
            .ping = [](void*, xdg_wm_base* base, uint32_t serial) {
                xdg_wm_base_pong(base, serial);
            }};
        xdg_wm_base_add_listener(wmBase_, &ping, nullptr);
    }
    ~Probe() { wl_display_disconnect(display_); }

    wl_display* Display() const { return display_; }

    // The window, asked for at `place` before its first map; returns once it is mapped.
    void Show(int x, int y) {
        // To be called once, before MoveTo: configured_ is not reset, so a second call would not
        // wait for its configure event.
        surface_ = wl_compositor_create_surface(compositor_);
        xdgSurface_ = xdg_wm_base_get_xdg_surface(wmBase_, surface_);
        static const xdg_surface_listener surfaceListener = {
            .configure =
                [](void* data, xdg_surface* surface, uint32_t serial) {
                    // xdg-shell wants the configure acknowledged before the commit that answers
                    // it, here the one with the picture.
                    xdg_surface_ack_configure(surface, serial);
                    static_cast<Probe*>(data)->configured_ = true;
                },
        };
        xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
        toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
        // The size KWin suggests is ignored, and the picture stays 120 × 80. The last two events
        // belong to later versions than the 1 bound here and are not sent.
        static const xdg_toplevel_listener toplevelListener = {
            .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
            .close = [](void*, xdg_toplevel*) {},
            .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
            .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
        };
        xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
        xdg_toplevel_set_title(toplevel_, ProbeTitle);
        xdg_toplevel_set_app_id(toplevel_, ProbeTitle);
        // The position is requested ahead of the first commit, so that KWin knows it before there
        // is a window to place.
        plasma_ = org_kde_plasma_shell_get_surface(shell_, surface_);
        org_kde_plasma_surface_set_position(plasma_, x, y);
        // xdg-shell requires this first commit to have no buffer: it asks for the configure event,
        // and attaching a picture before that event is a protocol error.
        wl_surface_commit(surface_);
        // wl_display_dispatch also sends the queued requests before it blocks, so no flush is
        // needed first.
        while (!configured_)
            if (wl_display_dispatch(display_) < 0) throw HarnessError("the probe lost KWin");
        AttachPicture();
        // This commit, with the buffer, is what maps the window. The flush only sends it; main
        // pumps both connections before it looks at the result.
        wl_surface_commit(surface_);
        wl_display_flush(display_);
    }

    // The same request on the mapped window, with a commit.
    void MoveTo(int x, int y) {
        // Needs plasma_, which Show creates. It waits for no answer: where the window went is
        // learnt from the taskbar's geometry events.
        org_kde_plasma_surface_set_position(plasma_, x, y);
        wl_surface_commit(surface_);
        wl_display_flush(display_);
    }

private:
    // Attaches and damages but does not commit; the caller's commit makes the picture current. The
    // sizes are 120 × 4 = 480 bytes a row and 480 × 80 = 38400 bytes in all.
    void AttachPicture() {
        const int width = 120, height = 80;
        const std::size_t bytes = std::size_t(width) * height * 4;
        const int fd = memfd_create("probe", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) throw HarnessError("no shared memory");
        void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels == MAP_FAILED) throw HarnessError("no shared memory");
        // ARGB8888 with an alpha of FF, so the window is opaque.
        std::fill_n(static_cast<std::uint32_t*>(pixels), std::size_t(width) * height, 0xFF3060C0u);
        // Only this process's view goes; the memory lives on through the descriptor, which the
        // pool request passes to KWin.
        munmap(pixels, bytes);
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int(bytes));
        wl_buffer* buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_ARGB8888);
        // The buffer keeps the pool's memory alive after the pool object is destroyed, and
        // libwayland has duplicated the descriptor for sending, so both can go before the flush.
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_surface_attach(surface_, buffer, 0, 0);
        wl_surface_damage_buffer(surface_, 0, 0, width, height);
    }

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wmBase_ = nullptr;
    org_kde_plasma_shell* shell_ = nullptr;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    org_kde_plasma_surface* plasma_ = nullptr;
    bool configured_ = false;
};

// Reads and dispatches what both connections get until `deadline`.
void Pump(const std::vector<wl_display*>& displays, Clock::time_point deadline) {
    for (;;) {
        std::vector<pollfd> fds;
        for (wl_display* display : displays) {
            // Events already read into the queue would not make the descriptor readable, so they
            // are handled before poll. The flush follows because handlers make requests
            // themselves, such as the pong or the request for a window by its uuid.
            wl_display_dispatch_pending(display);
            wl_display_flush(display);
            fds.push_back({wl_display_get_fd(display), POLLIN, 0});
        }
        // Rounded up, since poll counts whole milliseconds: with 0.4 ms left it waits 1 ms instead
        // of returning early. The check comes after the dispatch and flush, so a deadline already
        // past still gets one pass.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        // Nothing came in time, or a signal interrupted the wait; the next pass checks the
        // deadline again.
        if (poll(fds.data(), fds.size(), int(left.count())) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) {
                // Readable data is taken before a hang-up is considered, so that events sent just
                // before the connection closed are still dispatched.
                if (wl_display_dispatch(displays[i]) < 0) throw HarnessError("lost KWin");
            } else if (fds[i].revents & (POLLHUP | POLLERR)) {
                throw HarnessError("lost KWin");
            }
    }
}

// The last reported geometry, or "not seen" both for a window the taskbar never found and for one
// without a geometry yet.
std::string Describe(const Seen* seen) {
    if (!seen || seen->geometries.empty()) return "not seen";
    const Geometry& g = seen->geometries.back();
    std::ostringstream text;
    text << g.x << "," << g.y << " (" << g.width << " × " << g.height << ")";
    return text.str();
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    using namespace bench;
    double shakeSeconds = 2;
    for (int i = 1; i < argc; ++i) {
        // atof gives 0 for text that is no number, so "abc", "0" and "-1" all end in the usage
        // message, while "0.5" is taken.
        if (std::string(argv[i]) == "--shake-seconds" && i + 1 < argc &&
            std::atof(argv[i + 1]) > 0) {
            shakeSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--shake-seconds S]\n", argv[0]);
            return 2;
        }
    }
    // Gathered here and printed at the end, so that the findings made before a HarnessError still
    // appear, followed by its reason.
    std::ostringstream out;
    try {
        {
            // The inner block ends this KWin, through its destructor, before the second one
            // starts.
            const auto kwin = StartKWin(/*permissionChecks=*/true);
            out << "# org_kde_plasma_shell on " << kwin->Version() << ", headless\n\n";
            wl_display* display = Connect(*kwin);
            const auto offered = Offered(display);
            wl_display_disconnect(display);
            for (const char* name : {"org_kde_plasma_shell", "org_kde_plasma_window_management"}) {
                const auto found = offered.find(name);
                out << "- with KWin's permission checks, an ordinary client is offered " << name
                    << ": "
                    << (found == offered.end()
                            ? std::string("no")
                            : "yes (version " + std::to_string(found->second) + ")")
                    << "\n";
            }
        }
        // Declared first and so destroyed last: probe and taskbar disconnect while KWin still
        // runs. The taskbar precedes the probe in order to be listening when the window is
        // announced.
        const auto kwin = StartKWin(/*permissionChecks=*/false);
        Taskbar taskbar(*kwin);
        Probe probe(*kwin);
        const std::vector<wl_display*> both{taskbar.Display(), probe.Display()};

        probe.Show(100, 150);
        // The taskbar needs several exchanges here: KWin announces the window, the taskbar asks
        // for it by uuid, then title, state and geometry arrive.
        Pump(both, Clock::now() + 500ms);
        // Looked up once and used to the end, as later pumps update the same entry. If it is null
        // here, the lines below report "not seen" and the shake's summary is left out.
        const Seen* seen = taskbar.Find(ProbeTitle);
        out << "- set_position(100, 150) before the first map: the window is at " << Describe(seen);
        if (seen && seen->stateKnown)
            out << "; it " << (seen->state & SkipTaskbar ? "skips" : "has")
                << " a taskbar entry (state " << seen->state << ")";
        out << "\n";

        probe.MoveTo(400, 300);
        Pump(both, Clock::now() + 500ms);
        out << "- set_position(400, 300) and a commit on the mapped window: it is at "
            << Describe(seen) << "\n";
        // A second look, to tell a position that lasts from one KWin corrects after a moment.
        Pump(both, Clock::now() + 1s);
        out << "- 1 s later: " << Describe(seen) << "\n";

        // The shake: every 20 ms the next place, 5 left and 15 down or back.
        const std::size_t before = seen ? seen->geometries.size() : 0;
        const auto began = Clock::now();
        int steps = 0;
        // Each step's time is counted from `began`, not from the end of the last one, so delays do
        // not add up. The default 2 s gives steps at 0, 20, ... 1980 ms, 100 in all; the last is
        // odd and leaves the window asked back to (400, 300). With 0.5 s there are 25, and the
        // last asks for (395, 315).
        for (auto next = began; next < began + std::chrono::duration<double>(shakeSeconds);
             next += 20ms, ++steps) {
            if (steps % 2 == 0)
                probe.MoveTo(395, 315);
            else
                probe.MoveTo(400, 300);
            Pump(both, next + 20ms);
        }
        // Lets the geometry events of the last steps arrive before they are counted.
        Pump(both, Clock::now() + 500ms);
        if (seen) {
            std::vector<double> intervals;
            int atShaken = 0;
            // Starts at the first geometry reported since the shake began. That one gets no
            // interval, as its predecessor belongs to the time before: three moves give two
            // intervals.
            for (std::size_t i = before; i < seen->geometries.size(); ++i) {
                const Geometry& g = seen->geometries[i];
                // Half of the requests name this place, 50 of 100, so the count is to be held
                // against half the steps.
                if (g.x == 395 && g.y == 315) ++atShaken;
                if (i > before)
                    intervals.push_back(Milliseconds(g.at - seen->geometries[i - 1].at));
            }
            // The median is read by index and needs the order; for an even number it is the upper
            // of the middle two, the third of four.
            std::sort(intervals.begin(), intervals.end());
            out << "- a shake of " << steps << " set_position requests, one every 20 ms: the "
                << "taskbar saw " << seen->geometries.size() - before << " moves (" << atShaken
                << " at the shaken place)";
            if (!intervals.empty())
                out << ", median interval " << intervals[intervals.size() / 2] << " ms";
            out << "; afterwards at " << Describe(seen);
            if (seen->stateKnown)
                out << ", " << (seen->state & SkipTaskbar ? "skipping" : "keeping")
                    << " its taskbar entry";
            out << "\n";
        }
    } catch (const HarnessError& error) {
        out << "\nNot measured to the end: " << error.what() << "\n";
    }
    std::cout << out.str();
    // Also after a HarnessError: the exit status tells only of wrong arguments, which give 2.
    return 0;
}
