// libwayland-client, loaded by dlopen when the native Wayland realization starts rather than
// needed at exec: an X11 start then maps neither it nor the libffi it brings. Every file of this
// realization includes the client library's declarations through this header, before any
// protocol's client header.
//
// The core protocol's interface tables are our own (wayland-scanner's private code of Debian's
// wayland.xml), and the functions the realization and the protocols' inline requests call are
// forwarders (Client.cpp) to the library's, resolved by LoadClientLibrary. The inline requests
// call the variadic wl_proxy_marshal_flags, which no forwarder can pass on: the macro below turns
// those calls into MarshalFlags, which packs their arguments for wl_proxy_marshal_array_flags.
// (An overload would not do: for a request without arguments the C function is the better match.)
// The variadic function itself is defined nowhere, so a file that reaches it, having included a
// protocol header before this one, fails to link rather than at run time.
#pragma once

#include <wayland-client-core.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace forms::wayland {

// Loads the library and resolves its functions; where either fails, says so in one line on
// stderr and exits non-zero. Called first by Connection::Open; again, it does nothing.
void LoadClientLibrary();
// The same, without a word: false where it cannot be had, `why` saying why.
bool ClientLibraryLoads(std::string& why);
// Unloads the library (and the libffi it brought) where nothing of it is in use any more: after
// a look at a compositor that is not taken, so that an X11 start keeps none of it mapped. A
// later ClientLibraryLoads loads it again.
void UnloadClientLibrary();

namespace detail {

// One argument of a request, by its C type: the generated requests pass objects and arrays as
// pointers, strings as char pointers, int/fixed/fd as int32_t, uint/enum as uint32_t, and a
// new_id as NULL (an integer in C++), which the library fills in.
template <class T> wl_argument Argument(T value) {
    wl_argument argument{};
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        argument.s = value;
    else if constexpr (std::is_same_v<T, wl_array*>)
        argument.a = value;
    else if constexpr (std::is_pointer_v<T>)
        argument.o = reinterpret_cast<wl_object*>(value);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        argument.i = static_cast<std::int32_t>(value);
    else {
        static_assert(std::is_integral_v<T>, "a request argument of an unknown kind");
        argument.u = static_cast<std::uint32_t>(value);
    }
    return argument;
}

} // namespace detail

template <class... Arguments>
wl_proxy* MarshalFlags(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                       std::uint32_t version, std::uint32_t flags, Arguments... arguments) {
    wl_argument packed[sizeof...(Arguments) + 1] = {detail::Argument(arguments)...};
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, packed);
}

} // namespace forms::wayland

#define wl_proxy_marshal_flags(...) ::forms::wayland::MarshalFlags(__VA_ARGS__)

#include <wayland-client-protocol.h>
