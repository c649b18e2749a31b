#include "AppearancePortal.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

namespace forms::x11 {
namespace {

constexpr const char* DbusSoname = "libdbus-1.so.3";
// Long enough for a portal that is started on demand, short enough for a menu that waits on it.
constexpr int ReplyTimeoutMs = 250;

// The functions of libdbus called here, typed as its header declares them.
struct DbusLibrary {
    decltype(&::dbus_error_init) error_init;
    decltype(&::dbus_error_free) error_free;
    decltype(&::dbus_connection_open_private) connection_open_private;
    decltype(&::dbus_connection_set_exit_on_disconnect) connection_set_exit_on_disconnect;
    decltype(&::dbus_connection_close) connection_close;
    decltype(&::dbus_connection_unref) connection_unref;
    decltype(&::dbus_connection_read_write_dispatch) connection_read_write_dispatch;
    decltype(&::dbus_connection_send_with_reply) connection_send_with_reply;
    decltype(&::dbus_pending_call_get_completed) pending_call_get_completed;
    decltype(&::dbus_pending_call_steal_reply) pending_call_steal_reply;
    decltype(&::dbus_pending_call_cancel) pending_call_cancel;
    decltype(&::dbus_pending_call_unref) pending_call_unref;
    decltype(&::dbus_message_new_method_call) message_new_method_call;
    decltype(&::dbus_message_append_args) message_append_args;
    decltype(&::dbus_message_unref) message_unref;
    decltype(&::dbus_message_iter_init) message_iter_init;
    decltype(&::dbus_message_iter_get_arg_type) message_iter_get_arg_type;
    decltype(&::dbus_message_iter_recurse) message_iter_recurse;
    decltype(&::dbus_message_iter_get_basic) message_iter_get_basic;
};

template <class Function> bool Resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

std::optional<DbusLibrary> LoadDbus() {
    // Never closed: the connection made with it lives until the process ends.
    void* library = dlopen(DbusSoname, RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    DbusLibrary d{};
    const bool found =
        Resolve(library, "dbus_error_init", d.error_init) &&
        Resolve(library, "dbus_error_free", d.error_free) &&
        Resolve(library, "dbus_connection_open_private", d.connection_open_private) &&
        Resolve(library, "dbus_connection_set_exit_on_disconnect",
                d.connection_set_exit_on_disconnect) &&
        Resolve(library, "dbus_connection_close", d.connection_close) &&
        Resolve(library, "dbus_connection_unref", d.connection_unref) &&
        Resolve(library, "dbus_connection_read_write_dispatch", d.connection_read_write_dispatch) &&
        Resolve(library, "dbus_connection_send_with_reply", d.connection_send_with_reply) &&
        Resolve(library, "dbus_pending_call_get_completed", d.pending_call_get_completed) &&
        Resolve(library, "dbus_pending_call_steal_reply", d.pending_call_steal_reply) &&
        Resolve(library, "dbus_pending_call_cancel", d.pending_call_cancel) &&
        Resolve(library, "dbus_pending_call_unref", d.pending_call_unref) &&
        Resolve(library, "dbus_message_new_method_call", d.message_new_method_call) &&
        Resolve(library, "dbus_message_append_args", d.message_append_args) &&
        Resolve(library, "dbus_message_unref", d.message_unref) &&
        Resolve(library, "dbus_message_iter_init", d.message_iter_init) &&
        Resolve(library, "dbus_message_iter_get_arg_type", d.message_iter_get_arg_type) &&
        Resolve(library, "dbus_message_iter_recurse", d.message_iter_recurse) &&
        Resolve(library, "dbus_message_iter_get_basic", d.message_iter_get_basic);
    if (!found) return std::nullopt;
    return d;
}

// Where the session bus listens: as its address variable says, else the per-user socket that
// systemd and dbus-broker sessions keep. Never an address that would start a bus.
std::string SessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat info {};
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + socket;
    }
    return {};
}

// A private connection to the session bus, closed with the process's statics. Private, so that
// nothing else in the process shares it or its state.
class PortalConnection {
public:
    PortalConnection() {
        const std::string address = SessionBusAddress();
        if (address.empty()) return;
        static const std::optional<DbusLibrary> library = LoadDbus();
        if (!library) return;
        d_ = &*library;
        DBusError error;
        d_->error_init(&error);
        connection_ = d_->connection_open_private(address.c_str(), &error);
        d_->error_free(&error);
        if (!connection_) return;
        d_->connection_set_exit_on_disconnect(connection_, FALSE); // a lost bus ends nothing
        // The bus's greeting, bounded like every call here: libdbus's own registration would
        // wait 25 s on a bus that does not answer.
        if (!Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello",
                  {}))
            Close();
    }
    ~PortalConnection() { Close(); }
    PortalConnection(const PortalConnection&) = delete;
    PortalConnection& operator=(const PortalConnection&) = delete;

    std::optional<ColourScheme> Ask() {
        if (!connection_) return std::nullopt;
        std::optional<ColourScheme> scheme;
        Call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
             "org.freedesktop.portal.Settings", "Read",
             [&](DBusMessage* reply) { scheme = SchemeOf(reply); },
             {"org.freedesktop.appearance", "color-scheme"});
        if (!scheme) Close(); // no portal, or not one that knows the setting: not asked again
        return scheme;
    }

private:
    // Reads, writes and dispatches on the connection until `done`, for at most ReplyTimeoutMs.
    // libdbus's own blocking calls bound the wait for a reply but not the handshake before it,
    // which would wait for good on a bus that takes the connection and never speaks; each step
    // here waits at most for what is left of the time. Dispatching completes the pending call a
    // reply belongs to and drops whatever else the bus sends (its greeting signals).
    bool Pump(const std::function<bool()>& done) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeoutMs);
        for (;;) {
            if (done()) return true;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (!d_->connection_read_write_dispatch(connection_, static_cast<int>(left.count())))
                return false; // the bus went away
        }
    }

    // A method call with string arguments that waits at most ReplyTimeoutMs for its reply,
    // handed to `take`; false without a reply.
    bool Call(const char* destination, const char* path, const char* interface, const char* method,
              const std::function<void(DBusMessage*)>& take,
              std::initializer_list<const char*> arguments = {}) {
        DBusMessage* call = d_->message_new_method_call(destination, path, interface, method);
        if (!call) return false;
        bool appended = true;
        for (const char* argument : arguments)
            appended = appended && d_->message_append_args(call, DBUS_TYPE_STRING, &argument,
                                                           DBUS_TYPE_INVALID);
        DBusMessage* reply = nullptr;
        DBusPendingCall* pending = nullptr;
        if (appended &&
            d_->connection_send_with_reply(connection_, call, &pending, ReplyTimeoutMs) &&
            pending) {
            if (Pump([&] { return d_->pending_call_get_completed(pending) != 0; }))
                reply = d_->pending_call_steal_reply(pending);
            else
                d_->pending_call_cancel(pending);
            d_->pending_call_unref(pending);
        }
        d_->message_unref(call);
        if (reply) {
            if (take) take(reply);
            d_->message_unref(reply);
        }
        return reply != nullptr;
    }

    // The value is a variant, which portals wrap in a second variant; an unsigned 32-bit inside.
    std::optional<ColourScheme> SchemeOf(DBusMessage* reply) const {
        DBusMessageIter at;
        if (!d_->message_iter_init(reply, &at)) return std::nullopt;
        for (int depth = 0; depth < 4 && d_->message_iter_get_arg_type(&at) == DBUS_TYPE_VARIANT;
             ++depth) {
            DBusMessageIter inner;
            d_->message_iter_recurse(&at, &inner);
            at = inner;
        }
        if (d_->message_iter_get_arg_type(&at) != DBUS_TYPE_UINT32) return std::nullopt;
        dbus_uint32_t value = 0;
        d_->message_iter_get_basic(&at, &value);
        switch (value) {
        case 1:
            return ColourScheme::PreferDark;
        case 2:
            return ColourScheme::PreferLight;
        default:
            return ColourScheme::NoPreference;
        }
    }

    void Close() {
        if (!connection_) return;
        d_->connection_close(connection_);
        d_->connection_unref(connection_);
        connection_ = nullptr;
    }

    const DbusLibrary* d_ = nullptr;
    DBusConnection* connection_ = nullptr;
};

} // namespace

std::optional<ColourScheme> PortalColourScheme() {
    static PortalConnection portal;
    return portal.Ask();
}

} // namespace forms::x11
