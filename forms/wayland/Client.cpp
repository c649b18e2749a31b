// The functions of libwayland-client this realization calls, as forwarders to the library's own,
// which LoadClientLibrary resolves. A function called here but missing from the list fails to
// compile; one the realization calls without a forwarder fails to link.
#include "Client.h"

#include "forms/Upcalls.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

// The list: every function of the library that is called, in one place.
#define FORMS_WAYLAND_CLIENT_FUNCTIONS(F)                                                          \
    F(wl_display_connect)                                                                          \
    F(wl_display_disconnect)                                                                       \
    F(wl_display_get_fd)                                                                           \
    F(wl_display_get_error)                                                                        \
    F(wl_display_get_protocol_error)                                                               \
    F(wl_display_flush)                                                                            \
    F(wl_display_roundtrip)                                                                        \
    F(wl_display_dispatch_pending)                                                                 \
    F(wl_display_prepare_read)                                                                     \
    F(wl_display_read_events)                                                                      \
    F(wl_display_cancel_read)                                                                      \
    F(wl_proxy_marshal_array_flags)                                                                \
    F(wl_proxy_add_listener)                                                                       \
    F(wl_proxy_get_version)                                                                        \
    F(wl_proxy_destroy)

namespace forms::wayland {
namespace {

constexpr const char* ClientSoname = "libwayland-client.so.0"; // the .deb depends on its package

// The list expands to one pointer per function, typed by the header's own declaration, so a
// signature cannot drift from the library's. The leading :: in the decltype means the global
// function, not the member of the same name.
struct ClientFunctions {
#define FORMS_WAYLAND_CLIENT_SLOT(name) decltype(&::name) name = nullptr;
    FORMS_WAYLAND_CLIENT_FUNCTIONS(FORMS_WAYLAND_CLIENT_SLOT)
#undef FORMS_WAYLAND_CLIENT_SLOT
};

// Filled before the first call; emptied only by UnloadClientLibrary, after the last.
ClientFunctions client;
void* library = nullptr; // the library's handle while it is loaded
std::string failure;     // why it cannot be had, once that is known

} // namespace

// Resolves the whole list into a local table and copies it to `client` only when complete. The
// first failure is kept and given again on later calls, without another search for the library.
bool ClientLibraryLoads(std::string& why) {
    if (library || !failure.empty()) {
        why = failure;
        return library != nullptr;
    }
    // RTLD_NOW makes a library with unresolved symbols fail here, not in the middle of a later
    // call. RTLD_LOCAL keeps its functions, named like the forwarders below, out of other
    // libraries' symbol lookup.
    library = dlopen(ClientSoname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Copied at once, because the text dlerror returns may be overwritten by the next dl call.
        failure = dlerror();
        why = failure;
        return false;
    }
    ClientFunctions resolved;
// Runs once per function in the list. The name serves as the member, as the string for dlsym and
// in the message: without wl_proxy_destroy the reason reads "it has no wl_proxy_destroy". The
// handle is cleared as the library is closed, so later calls take the failure path.
#define FORMS_WAYLAND_CLIENT_RESOLVE(name)                                                         \
    resolved.name = reinterpret_cast<decltype(resolved.name)>(dlsym(library, #name));              \
    if (!resolved.name) {                                                                          \
        failure = "it has no " #name;                                                              \
        why = failure;                                                                             \
        dlclose(std::exchange(library, nullptr));                                                  \
        return false;                                                                              \
    }
    FORMS_WAYLAND_CLIENT_FUNCTIONS(FORMS_WAYLAND_CLIENT_RESOLVE)
#undef FORMS_WAYLAND_CLIENT_RESOLVE
    client = resolved;
    return true;
}

// Proxies and displays must be gone by now, since destroying them goes through the pointers
// cleared here. `failure` stays empty, which is what lets a later load try again.
void UnloadClientLibrary() {
    if (!library) return;
    client = {};
    dlclose(std::exchange(library, nullptr));
}

// Returns only with the table filled, so its caller may use the forwarders right away.
void LoadClientLibrary() {
    std::string why;
    if (ClientLibraryLoads(why)) return;
    std::fprintf(stderr, "%s: %s cannot be loaded (%s): the native Wayland realization needs it\n",
                 upcalls::ExecutableName(), ClientSoname, why.c_str());
    std::exit(EXIT_FAILURE);
}

} // namespace forms::wayland

using forms::wayland::client;

// The forwarders, with the library's own names and the signatures its header declares.
extern "C" {

// Like the other forwarders, this calls through a pointer that is null until a load has succeeded
// and again after an unload.
wl_display* wl_display_connect(const char* name) {
    return client.wl_display_connect(name);
}
void wl_display_disconnect(wl_display* display) {
    client.wl_display_disconnect(display);
}
int wl_display_get_fd(wl_display* display) {
    return client.wl_display_get_fd(display);
}
int wl_display_get_error(wl_display* display) {
    return client.wl_display_get_error(display);
}
uint32_t wl_display_get_protocol_error(wl_display* display, const wl_interface** interface,
                                       uint32_t* id) {
    return client.wl_display_get_protocol_error(display, interface, id);
}
// Nothing runs after the library's call, so callers can read the errno it set: EAGAIN means the
// socket has no room just now and the rest must be flushed later.
int wl_display_flush(wl_display* display) {
    return client.wl_display_flush(display);
}
int wl_display_roundtrip(wl_display* display) {
    return client.wl_display_roundtrip(display);
}
int wl_display_dispatch_pending(wl_display* display) {
    return client.wl_display_dispatch_pending(display);
}
// Zero announces a read, which must end in wl_display_read_events or wl_display_cancel_read. Any
// other result means that events are already queued and must be dispatched first.
int wl_display_prepare_read(wl_display* display) {
    return client.wl_display_prepare_read(display);
}
int wl_display_read_events(wl_display* display) {
    return client.wl_display_read_events(display);
}
void wl_display_cancel_read(wl_display* display) {
    client.wl_display_cancel_read(display);
}
// MarshalFlags ends here: with the arguments packed in an array, the call can be passed on, which
// a variadic one could not.
wl_proxy* wl_proxy_marshal_array_flags(wl_proxy* proxy, uint32_t opcode,
                                       const wl_interface* interface, uint32_t version,
                                       uint32_t flags, wl_argument* args) {
    return client.wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}
// The library keeps both pointers and uses them for each event, so the listener table and the data
// must live as long as the proxy does.
int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    return client.wl_proxy_add_listener(proxy, implementation, data);
}
uint32_t wl_proxy_get_version(wl_proxy* proxy) {
    return client.wl_proxy_get_version(proxy);
}
void wl_proxy_destroy(wl_proxy* proxy) {
    client.wl_proxy_destroy(proxy);
}

} // extern "C"
