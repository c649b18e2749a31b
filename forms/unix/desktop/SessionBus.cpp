/*
 * Turns session bus address text into candidate addresses, and builds and takes apart D-Bus
 * messages, all in memory with no socket opened. Outgoing calls go through Writer, which pads from
 * the start of its buffer. For incoming bytes, MessageLength tells how many make up the next
 * message, ParseMessage copies that message into a Message, and the Setting and ColourScheme
 * functions read its body with a Reader. Nothing is kept between calls, so buffering the stream
 * and pairing replies with calls by serial rest with the caller. Malformed input yields nullopt.
 */
#include "SessionBus.h"

#include <algorithm>

namespace forms::desktop::dbus {
namespace {

// ---- addresses

std::optional<std::string> Unescaped(std::string_view text) {
    // Undoes the percent escapes of an address value: "%2f" gives 2 << 4 | 15 = 47, a slash. One
    // bad escape voids the whole value, as a half-decoded path would name another socket.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Both digits must lie inside the text, so a value that ends in "%" or "%2" is refused
        // before text[i + 2] is read.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex(text[i + 1]);
        const int low = hex(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        // Steps over the two digits; the loop's own ++i steps over the percent sign.
        i += 2;
    }
    return out;
}

bool IsNumericHost(std::string_view host) {
    // all_of is true of an empty range, so emptiness needs its own test.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == '.' || c == ':';
    });
}

// Judges one entry of the list, "method:key=value,key=value". The pairs are gathered first and
// weighed by method afterwards, so their order does not matter; a key given twice keeps its last
// value.
std::optional<BusAddress> UsableAddress(std::string_view entry) {
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view method = entry.substr(0, colon);
    std::string path;
    std::string abstract;
    BusAddress address;
    for (std::string_view rest = entry.substr(colon + 1); !rest.empty();) {
        // find gives npos at the last pair; taking the smaller of it and the size makes that pair
        // run to the end, and the same bound below lets `rest` become empty and end the loop.
        const std::size_t comma = std::min(rest.find(','), rest.size());
        const std::string_view pair = rest.substr(0, comma);
        rest.remove_prefix(std::min(comma + 1, rest.size()));
        // Only the first equals sign splits the pair, so a value may hold more of them.
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::optional<std::string> value = Unescaped(pair.substr(equals + 1));
        if (!value) return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        // An unknown key rules out a unix address, except guid, which does not affect how to
        // connect. For other methods unknown keys are passed over.
        if (key == "path")
            path = *value;
        else if (key == "abstract")
            abstract = *value;
        else if (key == "host")
            address.host = *value;
        else if (key == "port")
            address.port = *value;
        else if (key == "family")
            address.family = *value;
        else if (method == "unix" && key != "guid")
            return std::nullopt; // dir=, tmpdir=, runtime=
    }
    if (method == "unix") {
        if (path.empty() == abstract.empty()) return std::nullopt; // exactly one of the two
        address.kind = path.empty() ? BusAddress::Kind::UnixAbstract : BusAddress::Kind::UnixPath;
        address.path = path.empty() ? abstract : path;
        return address;
    }
    if (method == "tcp") {
        if (address.host.empty()) address.host = "localhost";
        unsigned port = 0;
        // 65536 marks a bad port and sticks: once there, the range test fails for each later
        // character. "080" gives 80; "70000" ends at 70000 and "8x" at 65536, both refused below.
        // Stopping at the first value above 65535 also keeps the product from overflowing.
        for (char c : address.port)
            port = c >= '0' && c <= '9' && port <= 65535 ? port * 10 + unsigned(c - '0') : 65536;
        // Zero stands both for a port of 0 and for one that was not given.
        if (port == 0 || port > 65535) return std::nullopt;
        address.port = std::to_string(port); // without leading zeros
        if (address.host != "localhost" && !IsNumericHost(address.host)) return std::nullopt;
        if (!address.family.empty() && address.family != "ipv4" && address.family != "ipv6")
            return std::nullopt;
        address.kind = BusAddress::Kind::Tcp;
        return address;
    }
    return std::nullopt; // autolaunch:, launchd:, systemd:, unixexec:, nonce-tcp: ...
}

// ---- the wire format

class Writer {
public:
    // Pads with zero bytes up to a multiple of `n`, counted from the start of `bytes`. The buffer
    // must therefore hold the message from its very first byte.
    void Align(std::size_t n) {
        while (bytes.size() % n)
            bytes += '\0';
    }
    void U8(std::uint8_t value) { bytes += static_cast<char>(value); }
    void U32(std::uint32_t value) {
        Align(4);
        // Lowest byte first, which must agree with the 'l' that MethodCall writes as byte order.
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>(value >> shift & 0xFF);
    }
    // The length leaves out the closing zero byte, which is written all the same; Reader::Text
    // expects both.
    void String(std::string_view text) {
        U32(static_cast<std::uint32_t>(text.size()));
        bytes += text;
        bytes += '\0';
    }
    void Signature(std::string_view text) {
        U8(static_cast<std::uint8_t>(text.size()));
        bytes += text;
        bytes += '\0';
    }
    // Overwrites four bytes already written, for lengths known only once what they measure is
    // complete. `at` must be the offset of an earlier U32.
    void PatchU32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + std::size_t(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
    std::string bytes;
};

// Reads from a message whose first byte is at offset 0 of `data`, so that alignment is the
// message's own. Every read is bounds-checked; a failed one leaves the reader failed.
class Reader {
public:
    Reader(std::string_view data, bool bigEndian, std::size_t at = 0)
        : data_(data), big_(bigEndian), at_(at) {}

    bool Align(std::size_t n) {
        // Rounds up to a multiple of `n`: from 13 with n = 8, (13 + 7) / 8 * 8 = 16. The position
        // may land past the end, and then the reads that follow fail on their own bounds checks.
        at_ = (at_ + n - 1) / n * n;
        return at_ <= data_.size();
    }
    std::optional<std::uint8_t> U8() {
        if (at_ + 1 > data_.size()) return std::nullopt;
        return static_cast<std::uint8_t>(data_[at_++]);
    }
    std::optional<std::uint32_t> U32() {
        if (!Align(4) || at_ + 4 > data_.size()) return std::nullopt;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<std::uint8_t>(data_[at_ + std::size_t(i)]);
            // The bytes 00 00 01 00 give 256 when big-endian and 65536 when little-endian.
            value |= std::uint32_t(byte) << (big_ ? 8 * (3 - i) : 8 * i);
        }
        at_ += 4;
        return value;
    }
    std::optional<std::string_view> String() {
        const auto length = U32();
        return length ? Text(*length) : std::nullopt;
    }
    std::optional<std::string_view> Signature() {
        const auto length = U8();
        return length ? Text(*length) : std::nullopt;
    }
    bool Skip(std::size_t align, std::size_t size) {
        if (!Align(align) || at_ + size > data_.size()) return false;
        at_ += size;
        return true;
    }
    std::size_t At() const { return at_; }

private:
    std::optional<std::string_view> Text(std::size_t length) {
        // The closing zero byte is counted in the bounds and must be there, so a wrong length is
        // mostly caught here. The result is a view into the reader's data and must be copied to
        // outlive it.
        if (at_ + length + 1 > data_.size() || data_[at_ + length] != '\0') return std::nullopt;
        const std::string_view text = data_.substr(at_, length);
        at_ += length + 1;
        return text;
    }

    std::string_view data_;
    bool big_;
    std::size_t at_;
};

// Byte order, type, flags and version take a byte each, then come the body's length at 4, the
// serial at 8 and the header fields' length at 12.
constexpr std::size_t FixedHeader = 16;
constexpr std::uint32_t LargestMessage = 128u << 20; // as the D-Bus wire format allows

std::uint32_t U32At(std::string_view bytes, std::size_t at, bool big) {
    Reader reader(bytes, big, at);
    return reader.U32().value_or(0);
}

// A variant's value where it is an unsigned 32-bit integer or a string, through variants nested
// in it.
std::optional<SettingValue> ValueInVariant(Reader& reader) {
    // The portal's double wrapping takes two rounds: signature "v" at bytes 0-2, "u" at 3-5, then
    // the number, aligned, at 8-11. The limit of four signatures keeps a hostile or broken nesting
    // from being followed further.
    for (int depth = 0; depth < 4; ++depth) {
        const auto signature = reader.Signature();
        if (!signature) return std::nullopt;
        if (*signature == "u") {
            if (const auto number = reader.U32()) return SettingValue(*number);
            return std::nullopt;
        }
        if (*signature == "s") {
            if (const auto text = reader.String()) return SettingValue(std::string(*text));
            return std::nullopt;
        }
        if (*signature != "v") return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Number(const std::optional<SettingValue>& value) {
    if (!value || !std::holds_alternative<std::uint32_t>(*value)) return std::nullopt;
    return std::get<std::uint32_t>(*value);
}

constexpr std::string_view AppearanceNamespace = "org.freedesktop.appearance";
constexpr std::string_view ColourSchemeKey = "color-scheme";

} // namespace

std::vector<BusAddress> UsableBusAddresses(std::string_view value) {
    std::vector<BusAddress> addresses;
    for (std::string_view rest = value; !rest.empty();) {
        const std::size_t semicolon = std::min(rest.find(';'), rest.size());
        // An unusable or empty entry is dropped alone; those after it are still tried.
        if (auto address = UsableAddress(rest.substr(0, semicolon)))
            addresses.push_back(std::move(*address));
        rest.remove_prefix(std::min(semicolon + 1, rest.size()));
    }
    return addresses;
}

std::string MethodCall(std::uint32_t serial, std::string_view destination, std::string_view path,
                       std::string_view interface, std::string_view member,
                       std::initializer_list<std::string_view> arguments, bool expectReply) {
    Writer w;
    w.U8('l');
    w.U8(static_cast<std::uint8_t>(MessageType::MethodCall));
    w.U8(expectReply ? 0 : 1); // NO_REPLY_EXPECTED
    w.U8(1);                   // the protocol's version
    w.U32(0);                  // the body's length, patched below
    w.U32(serial);
    w.U32(0); // the header fields' length, patched below
    // Each header field is a structure that starts at a multiple of 8: a code byte, the value's
    // signature, the value. Type "g" has a one-byte length, the other types used here a four-byte
    // one.
    auto field = [&](std::uint8_t code, std::string_view type, std::string_view value) {
        w.Align(8);
        w.U8(code);
        w.Signature(type);
        if (type == "g")
            w.Signature(value);
        else
            w.String(value);
    };
    field(1, "o", path);
    field(2, "s", interface);
    field(3, "s", member);
    field(6, "s", destination);
    // The body's signature has one 's' for each argument, and is left out when there is no body.
    if (arguments.size() > 0) field(8, "g", std::string(arguments.size(), 's'));
    // Must come before the padding below: the fields' length does not count the bytes that align
    // the body.
    w.PatchU32(12, static_cast<std::uint32_t>(w.bytes.size() - FixedHeader));
    w.Align(8);
    const std::size_t bodyStart = w.bytes.size();
    for (std::string_view argument : arguments)
        w.String(argument);
    w.PatchU32(4, static_cast<std::uint32_t>(w.bytes.size() - bodyStart));
    return w.bytes;
}

std::optional<std::size_t> MessageLength(std::string_view bytes) {
    // Zero means "read more", unlike nullopt, after which the stream cannot be followed. A length
    // returned may also exceed what has arrived so far.
    if (bytes.size() < FixedHeader) return 0;
    if (bytes[0] != 'l' && bytes[0] != 'B') return std::nullopt;
    const bool big = bytes[0] == 'B';
    const std::uint32_t body = U32At(bytes, 4, big);
    const std::uint32_t fields = U32At(bytes, 12, big);
    // Bounding each length first keeps the sums below small enough not to wrap.
    if (body > LargestMessage || fields > LargestMessage) return std::nullopt;
    // The body starts at the next multiple of 8: with 109 bytes of fields, 16 + 109 = 125 becomes
    // 128.
    const std::size_t headerEnd = (FixedHeader + fields + 7) / 8 * 8;
    if (headerEnd + body > LargestMessage) return std::nullopt;
    return headerEnd + body;
}

std::optional<Message> ParseMessage(std::string_view bytes) {
    const std::optional<std::size_t> length = MessageLength(bytes);
    if (!length || *length == 0 || *length > bytes.size()) return std::nullopt;
    // Bytes after this message belong to the next one; cutting them off makes the reader's bounds
    // those of the message.
    bytes = bytes.substr(0, *length);
    Message message;
    message.bigEndian = bytes[0] == 'B';
    const auto type = static_cast<std::uint8_t>(bytes[1]);
    if (type < 1 || type > 4) return std::nullopt;
    message.type = static_cast<MessageType>(type);
    const std::size_t fieldsEnd = FixedHeader + U32At(bytes, 12, message.bigEndian);
    Reader reader(bytes, message.bigEndian, FixedHeader);
    while (reader.At() < fieldsEnd) {
        if (!reader.Align(8) || reader.At() >= fieldsEnd) break;
        const auto code = reader.U8();
        const auto signature = reader.Signature();
        if (!code || !signature || signature->size() != 1) return std::nullopt;
        std::optional<std::string_view> text;
        std::optional<std::uint32_t> number;
        // The value is read or skipped by its type before the code is looked at, so that fields of
        // no interest still leave the reader at the next one.
        switch ((*signature)[0]) {
        case 's':
        case 'o':
            if (!(text = reader.String())) return std::nullopt;
            break;
        case 'g':
            if (!(text = reader.Signature())) return std::nullopt;
            break;
        case 'u':
        case 'i':
        case 'b':
        case 'h':
            if (!(number = reader.U32())) return std::nullopt;
            break;
        case 'y':
            if (!reader.Skip(1, 1)) return std::nullopt;
            break;
        case 'n':
        case 'q':
            if (!reader.Skip(2, 2)) return std::nullopt;
            break;
        case 'x':
        case 't':
        case 'd':
            if (!reader.Skip(8, 8)) return std::nullopt;
            break;
        default:
            return std::nullopt; // no header field holds a container
        }
        // A known code whose value has an unexpected type leaves an empty text or a zero here
        // rather than failing the message.
        switch (*code) {
        case 1:
            message.path = text.value_or("");
            break;
        case 2:
            message.interface = text.value_or("");
            break;
        case 3:
            message.member = text.value_or("");
            break;
        case 5:
            message.replySerial = number.value_or(0);
            break;
        case 8:
            message.signature = text.value_or("");
            break;
        default:
            break;
        }
    }
    // The last field, or the padding after it, ran beyond the length the header declared.
    if (reader.At() > fieldsEnd) return std::nullopt;
    // The body keeps the message's alignment: it begins at a multiple of 8.
    message.body = std::string(bytes.substr((fieldsEnd + 7) / 8 * 8));
    return message;
}

std::optional<SettingValue> ValueOfReadReply(const Message& reply) {
    // A reply does not say which setting it answers; the caller has to match replySerial with the
    // serial of its call.
    if (reply.type != MessageType::MethodReturn || reply.signature != "v") return std::nullopt;
    // Offsets can count from 0 although the body is cut from its message, because it began at a
    // multiple of 8.
    Reader reader(reply.body, reply.bigEndian);
    return ValueInVariant(reader);
}

std::optional<ChangedSetting> SettingOfSettingChanged(const Message& signal) {
    // The signature is checked along with the names, since the reads below rely on two strings and
    // a variant in that order.
    if (signal.type != MessageType::Signal ||
        signal.interface != "org.freedesktop.portal.Settings" ||
        signal.member != "SettingChanged" || signal.signature != "ssv")
        return std::nullopt;
    Reader reader(signal.body, signal.bigEndian);
    const auto space = reader.String();
    const auto key = reader.String();
    if (!space || !key) return std::nullopt;
    auto value = ValueInVariant(reader);
    if (!value) return std::nullopt;
    return ChangedSetting{std::string(*space), std::string(*key), std::move(*value)};
}

std::optional<std::uint32_t> ColourSchemeOfReadReply(const Message& reply) {
    return Number(ValueOfReadReply(reply));
}

std::optional<std::uint32_t> ColourSchemeOfSettingChanged(const Message& signal) {
    const auto changed = SettingOfSettingChanged(signal);
    // The signal is sent for other settings too, so both namespace and key must match before the
    // number counts.
    if (!changed || changed->space != AppearanceNamespace || changed->key != ColourSchemeKey)
        return std::nullopt;
    return Number(changed->value);
}

} // namespace forms::desktop::dbus
