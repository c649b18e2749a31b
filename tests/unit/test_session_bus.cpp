// The session bus as the appearance portal's follower speaks to it: which addresses it uses
// (only those of a bus that runs already), the messages it writes, and the answers it reads,
// in either byte order.
#include "forms/unix/desktop/SessionBus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace forms::desktop::dbus;

namespace {

// The five members are kind, path, host, port and family in that order. A Unix address leaves the
// last three empty, so an equal comparison also proves that no TCP part was filled in.
BusAddress UnixPath(std::string path) {
    return {BusAddress::Kind::UnixPath, std::move(path), {}, {}, {}};
}
// An abstract name sits in the same member as a file path, so only the kind tells the two apart.
BusAddress UnixAbstract(std::string name) {
    return {BusAddress::Kind::UnixAbstract, std::move(name), {}, {}, {}};
}
// The port is text, compared character by character: "065535" in an address is expected back as
// "65535". The family stays empty unless the address names one.
BusAddress Tcp(std::string host, std::string port, std::string family = {}) {
    return {BusAddress::Kind::Tcp, {}, std::move(host), std::move(port), std::move(family)};
}

TEST(SessionBus, UsesOnlyAddressesOfABusThatRunsAlready) {
    struct Case {
        const char* value;
        // Empty where nothing in the value may be used; otherwise the order counts, as the list
        // case at the end of the table shows.
        std::vector<BusAddress> expected;
    };
    const Case cases[] = {
        {"unix:path=/run/user/1000/bus", {UnixPath("/run/user/1000/bus")}},
        {"unix:path=/tmp/a%20b,guid=0123abcd", {UnixPath("/tmp/a b")}},
        {"unix:abstract=/tmp/dbus-XYZ,guid=ff", {UnixAbstract("/tmp/dbus-XYZ")}},
        {"tcp:host=127.0.0.1,port=4000", {Tcp("127.0.0.1", "4000")}},
        {"tcp:host=::1,port=4000,family=ipv6", {Tcp("::1", "4000", "ipv6")}},
        {"tcp:port=4000", {Tcp("localhost", "4000")}},
        // Each of these would start something, or is only for a server to listen on.
        {"autolaunch:", {}},
        {"autolaunch:scope=*user", {}},
        {"launchd:env=DBUS_LAUNCHD_SESSION_BUS_SOCKET", {}},
        {"systemd:", {}},
        {"unixexec:path=/bin/sh,argv1=-c", {}},
        {"unix:tmpdir=/tmp", {}},
        {"unix:dir=/tmp", {}},
        {"unix:runtime=yes", {}},
        {"nonce-tcp:host=127.0.0.1,port=4000,noncefile=/tmp/n", {}},
        // A name would need the name service, which may block; a port must be a port.
        {"tcp:host=bus.example.org,port=4000", {}},
        {"tcp:host=127.0.0.1", {}},
        {"tcp:host=127.0.0.1,port=http", {}},
        {"tcp:host=127.0.0.1,port=65536", {}},
        {"tcp:host=127.0.0.1,port=0", {}},
        {"tcp:host=127.0.0.1,port=065535", {Tcp("127.0.0.1", "65535")}},
        {"tcp:host=127.0.0.1,port=4000,family=ipx", {}},
        // Malformed: both or neither of path and abstract, a broken escape, no method.
        {"unix:path=/a,abstract=b", {}},
        {"unix:guid=ff", {}},
        {"unix:path=/a%2", {}},
        {"unix:path=/a%zz", {}},
        {"/run/user/1000/bus", {}},
        {"", {}},
        // Of a list, the usable ones in order.
        {"autolaunch:;unix:path=/a;tcp:host=127.0.0.1,port=1;unix:abstract=b",
         {UnixPath("/a"), Tcp("127.0.0.1", "1"), UnixAbstract("b")}},
    };
    // EXPECT rather than ASSERT, so one wrong address does not hide the results of those after it.
    for (const Case& c : cases)
        EXPECT_EQ(UsableBusAddresses(c.value), c.expected) << c.value;
}

TEST(SessionBus, WritesMethodCallsThatReadBack) {
    const std::string call = MethodCall(
        3, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read", {"org.freedesktop.appearance", "color-scheme"});
    // The length worked out from the header must equal the bytes written, or a reader would cut
    // the stream in the wrong place.
    ASSERT_EQ(MessageLength(call), call.size());
    const auto message = ParseMessage(call);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, MessageType::MethodCall);
    EXPECT_EQ(message->path, "/org/freedesktop/portal/desktop");
    EXPECT_EQ(message->interface, "org.freedesktop.portal.Settings");
    EXPECT_EQ(message->member, "Read");
    EXPECT_EQ(message->signature, "ss");
    // Each string is a four-byte length without its NUL, the text, then the NUL. The first takes 4
    // + 26 + 1 = 31 bytes, so one zero pads it to 32, where the next length must be aligned. The
    // size is given explicitly because the literal contains NULs.
    EXPECT_EQ(message->body, std::string("\x1A\0\0\0org.freedesktop.appearance\0\0"
                                         "\x0C\0\0\0color-scheme\0",
                                         4 + 26 + 2 + 4 + 13));
    // Byte 2 of the fixed header holds the flags; bit 0 set tells the receiver not to answer.
    EXPECT_EQ(call[2], '\0') << "a reply is expected";

    const std::string hello = MethodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "Hello", {}, false);
    EXPECT_EQ(hello[2], '\1') << "NO_REPLY_EXPECTED";
    const auto parsedHello = ParseMessage(hello);
    ASSERT_TRUE(parsedHello);
    // A call without arguments has neither a signature nor a body, and must still parse.
    EXPECT_EQ(parsedHello->signature, "");
    EXPECT_EQ(parsedHello->body, "");
}

std::string U32(bool big, std::uint32_t v) {
    std::string out(4, '\0');
    // Builds the bytes by shifting, so the result does not depend on the machine's own byte order:
    // 12 becomes 00 00 00 0C when big and 0C 00 00 00 when little.
    for (int i = 0; i < 4; ++i)
        out[std::size_t(i)] = char(v >> (big ? 8 * (3 - i) : 8 * i) & 0xFF);
    return out;
}

// A Read reply (reply serial 3, signature "v", the value in a variant in a variant) as a bus
// writes it, and a SettingChanged signal: little- and big-endian.
std::string ReadReply(bool big, std::uint32_t scheme) {
    auto u32 = [big](std::uint32_t v) { return U32(big, v); };
    std::string m;
    m += big ? 'B' : 'l';
    m += std::string("\x02\x01\x01", 3);         // method return, no reply expected, version 1
    // The fields take 8 bytes for the reply serial and 7 for the signature, 15 in all; the padding
    // after them is not counted. The body is 8 bytes of signatures and padding plus the 4-byte
    // number, 12.
    m += u32(12) + u32(7) + u32(15);             // body length, serial, header fields' length
    m += std::string("\x05\x01u\0", 4) + u32(3); // REPLY_SERIAL 3
    // The fields end at byte 16 + 15 = 31, and the body has to start on a multiple of 8, hence one
    // zero.
    m += std::string("\x08\x01g\0\x01v\0", 7) + std::string(1, '\0'); // SIGNATURE "v", padding
    // Two nested signatures, "v" and then "u", take 3 bytes each; two zeros bring the number to
    // offset 8, as a 32-bit value needs a multiple of 4.
    m += std::string("\x01v\0\x01u\0\0\0", 8) + u32(scheme);
    return m;
}

std::string SettingChanged(bool big, std::string_view space, std::string_view key,
                           const SettingValue& setting) {
    auto u32 = [big](std::uint32_t v) { return U32(big, v); };
    // Rounds the size up to a multiple of n, adding nothing if it is one already: 31 becomes 32
    // for n = 4. It counts from the start of the string, which matches the message only if that
    // string begins on a multiple of 8 there.
    auto pad = [](std::string& s, std::size_t n) { s.resize((s.size() + n - 1) / n * n, '\0'); };
    auto text = [&](std::string& s, std::string_view t) {
        pad(s, 4);
        s += u32(std::uint32_t(t.size()));
        s += t;
        s += '\0';
    };
    std::string fields;
    auto field = [&](char code, char type, std::string_view value) {
        // Each header field is a struct and starts on a multiple of 8. Padding before a field
        // rather than after it keeps the last field's padding out of the length written in the
        // header.
        pad(fields, 8);
        fields += code;
        fields += std::string{'\x01', type, '\0'};
        // A signature's length is a single byte and needs no alignment, unlike the four-byte
        // length of a string or object path.
        if (type == 'g') {
            fields += char(value.size());
            fields += value;
            fields += '\0';
        } else {
            // The 16 zeros stand for the fixed header in front of the fields; they and the copied
            // size serve only for alignment and are cut off again below.
            std::string s(16 + fields.size(), '\0'); // aligned as in the message
            const std::size_t before = s.size();
            text(s, value);
            fields += s.substr(before);
        }
    };
    field(1, 'o', "/org/freedesktop/portal/desktop");
    field(2, 's', "org.freedesktop.portal.Settings");
    field(3, 's', "SettingChanged");
    field(8, 'g', "ssv");
    std::string body;
    text(body, space);
    text(body, key);
    if (const auto* number = std::get_if<std::uint32_t>(&setting)) {
        body += std::string("\x01u\0", 3);
        // For the appearance namespace and "color-scheme" the body is 49 bytes before the variant
        // and 52 after its signature, so nothing is added here; names of other lengths can need
        // padding.
        pad(body, 4);
        body += u32(*number);
    } else {
        body += std::string("\x01s\0", 3);
        text(body, std::get<std::string>(setting));
    }
    std::string m;
    m += big ? 'B' : 'l';
    m += std::string("\x04\x01\x01", 3);
    m += u32(std::uint32_t(body.size())) + u32(9) + u32(std::uint32_t(fields.size()));
    m += fields;
    // Must come after the field length has been written, and before the body, whose own padding
    // was counted from zero.
    pad(m, 8);
    return m + body;
}

TEST(SessionBus, ReadsTheColourSchemeFromAReplyAndASignal) {
    for (bool big : {false, true}) {
        const std::string reply = ReadReply(big, 1);
        ASSERT_EQ(MessageLength(reply), reply.size()) << big;
        const auto parsed = ParseMessage(reply);
        ASSERT_TRUE(parsed) << big;
        EXPECT_EQ(parsed->replySerial, 3u);
        EXPECT_EQ(ColourSchemeOfReadReply(*parsed), 1u) << big;
        // The same number is in the message, but a reply must not pass for a signal, nor a signal
        // for a reply further down.
        EXPECT_EQ(ColourSchemeOfSettingChanged(*parsed), std::nullopt);

        const std::string signal =
            SettingChanged(big, "org.freedesktop.appearance", "color-scheme", 2u);
        const auto changed = ParseMessage(signal);
        ASSERT_TRUE(changed) << big;
        EXPECT_EQ(ColourSchemeOfSettingChanged(*changed), 2u) << big;
        EXPECT_EQ(ColourSchemeOfReadReply(*changed), std::nullopt);

        // "accent-color" is as long as "color-scheme", so this message differs from the last one
        // in the key's text alone.
        const auto otherKey =
            ParseMessage(SettingChanged(big, "org.freedesktop.appearance", "accent-color", 2u));
        ASSERT_TRUE(otherKey);
        EXPECT_EQ(ColourSchemeOfSettingChanged(*otherKey), std::nullopt);
    }
}

// GNOME's settings come as strings, in the namespace and key the signal names.
TEST(SessionBus, ReadsAStringSettingFromASignal) {
    // Here the variant's signature ends at byte 55 of the body, so the string's length is preceded
    // by a real padding byte, which the reader has to skip.
    for (bool big : {false, true}) {
        const auto changed = ParseMessage(
            SettingChanged(big, "org.gnome.desktop.interface", "font-rgba-order", "bgr"));
        ASSERT_TRUE(changed) << big;
        const auto setting = SettingOfSettingChanged(*changed);
        ASSERT_TRUE(setting) << big;
        EXPECT_EQ(setting->space, "org.gnome.desktop.interface");
        EXPECT_EQ(setting->key, "font-rgba-order");
        EXPECT_EQ(setting->value, SettingValue(std::string("bgr"))) << big;
        EXPECT_EQ(ColourSchemeOfSettingChanged(*changed), std::nullopt) << "no number";
        EXPECT_EQ(ValueOfReadReply(*changed), std::nullopt) << "no reply";
    }
    const auto number =
        ParseMessage(SettingChanged(false, "org.freedesktop.appearance", "color-scheme", 1u));
    ASSERT_TRUE(number);
    EXPECT_EQ(SettingOfSettingChanged(*number)->value, SettingValue(1u));
}

TEST(SessionBus, TakesNoBytesForAMessageThatAreNotOne) {
    const std::string reply = ReadReply(false, 1);
    // Zero means that more bytes are needed, while nullopt means that no further bytes could make
    // this a message. The fixed header is 16 bytes, one more than given.
    EXPECT_EQ(MessageLength(reply.substr(0, 15)), 0u) << "the fixed header is not all there";
    EXPECT_EQ(ParseMessage(reply.substr(0, reply.size() - 1)), std::nullopt) << "cut short";
    EXPECT_EQ(MessageLength("X" + reply.substr(1)), std::nullopt) << "no byte order";
    std::string huge = reply;
    // Bytes 4 to 7 hold the body length, and in little-endian order byte 7 is the highest: 12
    // becomes 0x7F00000C, beyond the protocol's limit of 128 MiB for a message.
    huge[7] = '\x7F'; // a body of two gigabytes
    EXPECT_EQ(MessageLength(huge), std::nullopt);
    std::string brokenField = reply;
    // The first field starts at byte 16 with its code; byte 17 is the length of its signature and
    // byte 18 the type itself.
    brokenField[18] = 'a'; // REPLY_SERIAL typed as an array
    EXPECT_EQ(ParseMessage(brokenField), std::nullopt);
    std::string noNul = reply;
    // The body starts at byte 32, so byte 34 is the third of "\x01v\0".
    noNul[34] = 'x'; // the body's signature "v" without its end
    const auto parsed = ParseMessage(noNul);
    // The header is intact, so parsing succeeds; the damage shows only when the value is read out
    // of the body.
    ASSERT_TRUE(parsed);
    EXPECT_EQ(ColourSchemeOfReadReply(*parsed), std::nullopt);
}

} // namespace
