// A connection to a D-Bus bus of a desktop's, for the few method calls the tests make.
#pragma once

#include <initializer_list>
#include <utility>

#include <dbus/dbus.h>

#include <functional>
#include <memory>
#include <string>

namespace e2e {

struct DBusMessageRelease {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using DBusMessagePointer = std::unique_ptr<DBusMessage, DBusMessageRelease>;

class DBusConnection {
public:
    // A private connection to the bus at `address`; throws HarnessError when it cannot be had.
    explicit DBusConnection(const std::string& address);
    ~DBusConnection();
    DBusConnection(const DBusConnection&) = delete;
    DBusConnection& operator=(const DBusConnection&) = delete;

    // Calls `method` and waits for the reply; `arguments` appends the call's arguments. Throws
    // HarnessError with the error's text when the call fails.
    DBusMessagePointer Call(const std::string& destination, const std::string& path,
                            const std::string& interface, const std::string& method,
                            const std::function<void(DBusMessageIter&)>& arguments = {});
    // Whether some connection owns `name` on the bus.
    bool HasOwner(const std::string& name);

private:
    ::DBusConnection* connection_ = nullptr;
};

// Appending arguments of the basic types (`type` a DBUS_TYPE_* code).
void AppendBasic(DBusMessageIter& iter, int type, const void* value);
// A dictionary of strings to variants that holds `flags`, each a boolean.
void AppendFlags(DBusMessageIter& iter, std::initializer_list<std::pair<const char*, bool>> flags);

} // namespace e2e
