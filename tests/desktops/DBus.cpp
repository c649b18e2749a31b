/*
 * Opens a private libdbus connection to the bus at a given address, registers on it and makes
 * blocking method calls there. Call builds the message, lets the caller's function write the
 * arguments through an iterator, then sends it and waits; HasOwner is such a call to the bus
 * itself. The Append helpers are meant for use inside that function, while the message is still
 * being built. Failed connects and calls surface as HarnessError.
 */
#include "DBus.h"

#include "Harness.h"

namespace e2e {
namespace {

// Text may be read only after a libdbus call has failed and filled the error: until then name and
// message are null.
struct ErrorScope {
    DBusError error;
    ErrorScope() { dbus_error_init(&error); }
    ~ErrorScope() { dbus_error_free(&error); }
    bool Set() const { return dbus_error_is_set(&error); }
    std::string Text() const { return std::string(error.name) + ": " + error.message; }
};

} // namespace

DBusConnection::DBusConnection(const std::string& address) {
    ErrorScope error;
    connection_ = dbus_connection_open_private(address.c_str(), &error.error);
    if (!connection_)
        throw HarnessError("cannot connect to the bus " + address + ": " + error.Text());
    // With this flag on, libdbus ends the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    if (!dbus_bus_register(connection_, &error.error)) {
        // A throwing constructor runs no destructor, so the connection is released here; a private
        // one must be closed before its last unref.
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        throw HarnessError("cannot register on the bus " + address + ": " + error.Text());
    }
}

DBusConnection::~DBusConnection() {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

DBusMessagePointer DBusConnection::Call(const std::string& destination, const std::string& path,
                                        const std::string& interface, const std::string& method,
                                        const std::function<void(DBusMessageIter&)>& arguments) {
    DBusMessagePointer call(dbus_message_new_method_call(destination.c_str(), path.c_str(),
                                                         interface.c_str(), method.c_str()));
    if (!call) throw HarnessError("out of memory for a D-Bus call");
    if (arguments) {
        DBusMessageIter iter;
        dbus_message_iter_init_append(call.get(), &iter);
        arguments(iter);
    }
    ErrorScope error;
    constexpr int TimeoutMs = int(DefaultTimeout.count());
    // An error reply also comes back as null, with its name and message in `error`, so a non-null
    // reply is a successful return.
    DBusMessagePointer reply(dbus_connection_send_with_reply_and_block(connection_, call.get(),
                                                                       TimeoutMs, &error.error));
    if (!reply) throw HarnessError(interface + "." + method + " failed: " + error.Text());
    return reply;
}

// dbus_bus_name_has_owner waits libdbus's default 25 s: asked with the calls' own limit.
bool DBusConnection::HasOwner(const std::string& name) {
    auto reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", [&](DBusMessageIter& iter) {
                          // libdbus takes the address of the value, for a string the address of a
                          // char pointer, hence the named variable.
                          const char* text = name.c_str();
                          AppendBasic(iter, DBUS_TYPE_STRING, &text);
                      });
    dbus_bool_t owned = false;
    return dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &owned,
                                 DBUS_TYPE_INVALID) &&
           owned;
}

void AppendBasic(DBusMessageIter& iter, int type, const void* value) {
    dbus_message_iter_append_basic(&iter, type, value);
}

void AppendFlags(DBusMessageIter& iter, std::initializer_list<std::pair<const char*, bool>> flags) {
    DBusMessageIter dictionary;
    // The signature is that of one element, so the argument as a whole is a{sv}; empty `flags`
    // still append a valid empty array.
    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &dictionary);
    for (const auto& [key, on] : flags) {
        DBusMessageIter entry, variant;
        dbus_message_iter_open_container(&dictionary, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
        // D-Bus booleans are read as a 32-bit dbus_bool_t, wider than a C++ bool.
        const dbus_bool_t value = on;
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&dictionary, &entry);
    }
    dbus_message_iter_close_container(&iter, &dictionary);
}

} // namespace e2e
