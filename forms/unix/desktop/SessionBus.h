// What this library says on the session bus, written and read here rather than through libdbus:
// libdbus's connect and handshake block (a bus that listens and never accepts holds them for
// good), and its "autolaunch:" starts a bus and a dozen desktop services that outlive the
// program. Pure: the addresses a session may give, and the few messages of the appearance
// portal's conversation, in the D-Bus wire format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace forms::desktop::dbus {

// One way to a bus that runs already: a unix socket by path or abstract name, or TCP to a
// numeric host (or localhost), so that finding it needs no name service, which may block.
struct BusAddress {
    enum class Kind { UnixPath, UnixAbstract, Tcp };
    Kind kind = Kind::UnixPath;
    std::string path;   // the socket's path or abstract name
    std::string host;   // TCP
    std::string port;   // TCP: 1-65535, in decimal
    std::string family; // TCP: "ipv4", "ipv6" or empty
    friend bool operator==(const BusAddress&, const BusAddress&) = default;
};

// The addresses of a DBUS_SESSION_BUS_ADDRESS value that reach a running bus, in its order.
// Addresses that start something to reach one (autolaunch:, launchd:, systemd:, unixexec:)
// and those only a server listens on (unix:dir=, unix:tmpdir=, unix:runtime=) are left out.
std::vector<BusAddress> UsableBusAddresses(std::string_view value);

enum class MessageType : std::uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

// A method call with string arguments, little-endian. `expectReply` false sets
// NO_REPLY_EXPECTED.
std::string MethodCall(std::uint32_t serial, std::string_view destination, std::string_view path,
                       std::string_view interface, std::string_view member,
                       std::initializer_list<std::string_view> arguments, bool expectReply = true);

// The length of the message that begins `bytes`, from its fixed header and the length of its
// header fields (the first 16 bytes); 0 while fewer have come, nullopt for bytes no message
// begins with.
std::optional<std::size_t> MessageLength(std::string_view bytes);

// A whole message as the portal's conversation needs it.
struct Message {
    MessageType type = MessageType::MethodCall;
    std::uint32_t replySerial = 0;
    std::string path;
    std::string interface;
    std::string member;
    std::string signature;
    std::string body;
    bool bigEndian = false;
};
std::optional<Message> ParseMessage(std::string_view bytes);

// A setting's value as the Settings portal gives it, through the variants it is wrapped in: an
// unsigned 32-bit number (the appearance's "color-scheme") or a string (GNOME's enumerations,
// such as "font-antialiasing"); nullopt for any other type.
using SettingValue = std::variant<std::uint32_t, std::string>;

// The value of a Read reply (a variant, which portals wrap in a second one); nullopt for
// anything else, such as the error of a setting the portal does not have.
std::optional<SettingValue> ValueOfReadReply(const Message& reply);

// A SettingChanged signal's namespace, key and value; nullopt for anything else.
struct ChangedSetting {
    std::string space;
    std::string key;
    SettingValue value;
};
std::optional<ChangedSetting> SettingOfSettingChanged(const Message& signal);

// The value of the appearance portal's "color-scheme": in a Read reply, or in a SettingChanged
// signal for that key. nullopt for anything else.
std::optional<std::uint32_t> ColourSchemeOfReadReply(const Message& reply);
std::optional<std::uint32_t> ColourSchemeOfSettingChanged(const Message& signal);

} // namespace forms::desktop::dbus
