#include "AppearancePortal.h"

#include "SessionBus.h"
#include "TextRenderingNames.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace forms::desktop {
namespace {

using dbus::BusAddress;

// Long enough for a bus on a loaded machine, short enough not to keep a socket of a bus that
// hangs for the program's lifetime.
constexpr std::chrono::milliseconds HandshakeLimit{2000};
// The portal's messages take a few hundred bytes; larger ones (other signals) are skipped
// rather than kept.
constexpr std::size_t LargestKeptMessage = 64 * 1024;
constexpr std::size_t LongestAuthLine = 512;

constexpr std::uint32_t HelloSerial = 1;
constexpr std::uint32_t AddMatchSerial = 2;
constexpr std::uint32_t ReadSerial = 3;
constexpr std::uint32_t AddTextMatchSerial = 4;
constexpr std::uint32_t FirstTextReadSerial = 5; // one for each of TextKeys

constexpr const char* BusName = "org.freedesktop.DBus";
constexpr const char* BusPath = "/org/freedesktop/DBus";
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* SettingsInterface = "org.freedesktop.portal.Settings";
// Only the portal's broadcasts are routed here: the bus matches the name for whoever owns it,
// not another client's SettingChanged.
constexpr const char* ColourSchemeMatch =
    "type='signal',sender='org.freedesktop.portal.Desktop',"
    "interface='org.freedesktop.portal.Settings',member='SettingChanged',"
    "path='/org/freedesktop/portal/desktop',arg0='org.freedesktop.appearance',"
    "arg1='color-scheme'";

// How GNOME asks text to be rendered, which its portals (and GTK's, on any desktop with GNOME's
// settings installed) relay from GSettings; KDE's and wlroots' portals answer that they have no
// such setting.
constexpr const char* GnomeInterface = "org.gnome.desktop.interface";
constexpr const char* TextKeys[] = {"font-antialiasing", "font-hinting", "font-rgba-order"};
constexpr std::size_t TextKeyCount = std::size(TextKeys);
constexpr const char* TextMatch =
    "type='signal',sender='org.freedesktop.portal.Desktop',"
    "interface='org.freedesktop.portal.Settings',member='SettingChanged',"
    "path='/org/freedesktop/portal/desktop',arg0='org.gnome.desktop.interface'";

std::string Hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

ColourScheme SchemeOf(std::uint32_t value) {
    switch (value) {
    case 1:
        return ColourScheme::PreferDark;
    case 2:
        return ColourScheme::PreferLight;
    default:
        return ColourScheme::NoPreference;
    }
}

// A socket of `address` whose connect has begun (or ended at once); -1 where none could begin.
// `connected` says whether it has ended.
int StartConnect(const BusAddress& address, bool& connected) {
    connected = false;
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNIX;
    if (address.kind == BusAddress::Kind::Tcp) {
        // A numeric host only (localhost as the loopback): no name service, which may block.
        const bool ipv6 = address.family == "ipv6" ||
                          (address.family.empty() && address.host.find(':') != std::string::npos);
        const std::string host = address.host != "localhost" ? address.host
                                 : ipv6                      ? "::1"
                                                             : "127.0.0.1";
        std::uint16_t number = 0; // digits only, at most 65535 (UsableBusAddresses)
        for (char c : address.port)
            number = static_cast<std::uint16_t>(number * 10 + (c - '0'));
        const auto port = htons(number);
        // Both keep the family and the port where sockaddr has them; the address follows.
        family = ipv6 ? AF_INET6 : AF_INET;
        storage.ss_family = sa_family_t(family);
        auto& inet = reinterpret_cast<sockaddr_in&>(storage);
        auto& inet6 = reinterpret_cast<sockaddr_in6&>(storage);
        inet.sin_port = port;
        void* where = ipv6 ? static_cast<void*>(&inet6.sin6_addr) : &inet.sin_addr;
        if (inet_pton(family, host.c_str(), where) != 1) return -1;
        length = ipv6 ? sizeof inet6 : sizeof inet;
    } else {
        sockaddr_un unix{};
        unix.sun_family = AF_UNIX;
        const bool abstract = address.kind == BusAddress::Kind::UnixAbstract;
        // An abstract name follows a NUL and has no end of its own; a path ends with one.
        if (address.path.size() + 1 > sizeof unix.sun_path) return -1;
        std::memcpy(unix.sun_path + (abstract ? 1 : 0), address.path.data(), address.path.size());
        length = socklen_t(offsetof(sockaddr_un, sun_path) + address.path.size() + 1);
        std::memcpy(&storage, &unix, sizeof unix);
    }
    const int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) == 0) {
        connected = true;
        return fd;
    }
    // A unix socket whose backlog is full answers EAGAIN: a bus that does not accept.
    if (errno == EINPROGRESS) return fd;
    close(fd);
    return -1;
}

// The conversation with the session bus: connect, authenticate, then Hello, the subscription
// to the colour scheme's changes and the question, in that order, so that no change falls
// between the answer and the subscription.
class PortalFollower final : public FdTarget {
public:
    void Start(const LoopHooks& loop) {
        loop_ = &loop;
        const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!value) return; // libdbus would autolaunch a bus: no portal without one
        addresses_ = dbus::UsableBusAddresses(value);
        ConnectToNext();
    }

    std::optional<ColourScheme> Scheme() const { return scheme_; }

    drawn::TextRendering Text() const {
        auto heard = [this](std::size_t key) -> std::optional<std::string_view> {
            if (!text_[key]) return std::nullopt;
            return *text_[key];
        };
        return GnomeTextRendering(heard(0), heard(1), heard(2));
    }

    void FdReady(short revents) override {
        if (state_ == State::Connecting) {
            int error = 0;
            socklen_t size = sizeof error;
            if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
                GiveUpOnAddress();
                return;
            }
            Connected();
            return;
        }
        if (revents & POLLOUT) Flush();
        if (fd_ >= 0 && (revents & (POLLIN | POLLHUP | POLLERR))) Receive();
    }

private:
    enum class State { Idle, Connecting, Authenticating, Running };

    void ConnectToNext() {
        while (next_ < addresses_.size()) {
            bool connected = false;
            fd_ = StartConnect(addresses_[next_++], connected);
            if (fd_ < 0) continue;
            limit_ = loop_->Timers().Start(
                HandshakeLimit, [this] { GiveUpOnAddress(); }, TimerQueue::Clock::now());
            if (connected) {
                Connected();
            } else {
                state_ = State::Connecting;
                Watch(POLLOUT);
            }
            return;
        }
    }

    void Connected() {
        state_ = State::Authenticating;
        // The uid in decimal, hex-coded, as the EXTERNAL mechanism takes it.
        out_ += '\0';
        out_ += "AUTH EXTERNAL " + Hex(std::to_string(getuid())) + "\r\n";
        Flush();
    }

    void Watch(short events) {
        if (!loop_->WatchFd(fd_, events, this)) Close();
    }

    void Flush() {
        while (fd_ >= 0 && !out_.empty()) {
            const ssize_t sent = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (sent <= 0) {
                LostConnection();
                return;
            }
            out_.erase(0, std::size_t(sent));
        }
        if (fd_ >= 0) Watch(out_.empty() ? POLLIN : short(POLLIN | POLLOUT));
    }

    void Receive() {
        char chunk[4096];
        for (;;) {
            const ssize_t got = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (got <= 0) {
                LostConnection();
                return;
            }
            in_.append(chunk, std::size_t(got));
            if (state_ == State::Authenticating ? !TakeAuthLines() : !TakeMessages()) {
                LostConnection();
                return;
            }
            if (fd_ < 0) return;
        }
    }

    // The server's answers to AUTH; false for one that ends the conversation.
    bool TakeAuthLines() {
        while (state_ == State::Authenticating) {
            const std::size_t end = in_.find("\r\n");
            if (end == std::string::npos) return in_.size() <= LongestAuthLine;
            const std::string line = in_.substr(0, end);
            in_.erase(0, end + 2);
            if (line.starts_with("OK ")) {
                Authenticated();
            } else if (line.starts_with("REJECTED") && !triedAnonymous_ &&
                       line.find(" ANONYMOUS") != std::string::npos) {
                // A TCP bus cannot see who connects; some take anyone.
                triedAnonymous_ = true;
                out_ += "AUTH ANONYMOUS " + Hex("forms") + "\r\n";
                Flush();
            } else {
                return false;
            }
        }
        return TakeMessages(); // what follows OK in the same read
    }

    void Authenticated() {
        state_ = State::Running;
        loop_->Timers().Stop(limit_);
        limit_ = 0;
        out_ += "BEGIN\r\n";
        out_ += dbus::MethodCall(HelloSerial, BusName, BusPath, BusName, "Hello", {});
        out_ += dbus::MethodCall(AddMatchSerial, BusName, BusPath, BusName, "AddMatch",
                                 {ColourSchemeMatch}, false);
        out_ += dbus::MethodCall(ReadSerial, PortalName, PortalPath, SettingsInterface, "Read",
                                 {"org.freedesktop.appearance", "color-scheme"});
        out_ += dbus::MethodCall(AddTextMatchSerial, BusName, BusPath, BusName, "AddMatch",
                                 {TextMatch}, false);
        for (std::size_t key = 0; key < TextKeyCount; ++key)
            out_ +=
                dbus::MethodCall(FirstTextReadSerial + std::uint32_t(key), PortalName, PortalPath,
                                 SettingsInterface, "Read", {GnomeInterface, TextKeys[key]});
        Flush();
    }

    // Whole messages off the front of what came in; false for bytes no message begins with.
    bool TakeMessages() {
        for (;;) {
            if (skip_ > 0) {
                const std::size_t dropped = std::min(skip_, in_.size());
                in_.erase(0, dropped);
                skip_ -= dropped;
                if (skip_ > 0) return true;
            }
            const std::optional<std::size_t> length = dbus::MessageLength(in_);
            if (!length) return false;
            if (*length == 0) return true; // its header has not all come
            if (*length > LargestKeptMessage) {
                skip_ = *length;
                continue;
            }
            if (in_.size() < *length) return true;
            if (const std::optional<dbus::Message> message =
                    dbus::ParseMessage(std::string_view(in_).substr(0, *length)))
                Take(*message);
            in_.erase(0, *length);
        }
    }

    void Take(const dbus::Message& message) {
        std::optional<std::uint32_t> value;
        if (message.replySerial == ReadSerial)
            value = dbus::ColourSchemeOfReadReply(message);
        else if (message.type == dbus::MessageType::Signal)
            value = dbus::ColourSchemeOfSettingChanged(message);
        if (value) scheme_ = SchemeOf(*value);

        if (message.replySerial >= FirstTextReadSerial &&
            message.replySerial < FirstTextReadSerial + TextKeyCount)
            TakeText(message.replySerial - FirstTextReadSerial, dbus::ValueOfReadReply(message));
        if (message.type == dbus::MessageType::Signal)
            if (const auto changed = dbus::SettingOfSettingChanged(message);
                changed && changed->space == GnomeInterface)
                for (std::size_t key = 0; key < TextKeyCount; ++key)
                    if (changed->key == TextKeys[key]) TakeText(key, changed->value);
    }

    // GNOME's enumerations come as strings; anything else of that name is not theirs.
    void TakeText(std::size_t key, const std::optional<dbus::SettingValue>& value) {
        if (value && std::holds_alternative<std::string>(*value))
            text_[key] = std::get<std::string>(*value);
    }

    // Before the handshake ended: the next address; after it, the last answer stays.
    void GiveUpOnAddress() {
        Close();
        ConnectToNext();
    }
    void LostConnection() {
        const bool handshaking = state_ != State::Running;
        Close();
        if (handshaking) ConnectToNext();
    }

    void Close() {
        if (limit_) loop_->Timers().Stop(limit_);
        limit_ = 0;
        if (fd_ >= 0) {
            loop_->UnwatchFd(fd_);
            close(fd_);
        }
        fd_ = -1;
        state_ = State::Idle;
        in_.clear();
        out_.clear();
        skip_ = 0;
        triedAnonymous_ = false;
    }

    const LoopHooks* loop_ = nullptr;
    std::vector<BusAddress> addresses_;
    std::size_t next_ = 0;
    int fd_ = -1;
    State state_ = State::Idle;
    TimerQueue::Id limit_ = 0;
    std::string in_;
    std::string out_;
    std::size_t skip_ = 0;
    bool triedAnonymous_ = false;
    std::optional<ColourScheme> scheme_;
    std::optional<std::string> text_[TextKeyCount]; // each of TextKeys, as last heard
};

// Lives until the process ends, as the event loop that calls it does.
PortalFollower& Follower() {
    static auto* follower = new PortalFollower;
    return *follower;
}

} // namespace

void FollowPortalColourScheme(const LoopHooks& loop) {
    static bool started = false;
    if (started) return;
    started = true;
    Follower().Start(loop);
}

std::optional<ColourScheme> PortalColourScheme() {
    return Follower().Scheme();
}

drawn::TextRendering PortalTextRendering() {
    return Follower().Text();
}

DesktopLook FollowedLook(const LookSettings& settings) {
    DesktopLook look = LookOf(settings);
    look.text = FilledFrom(PortalTextRendering(), look.text);
    if (const auto scheme = PortalColourScheme(); scheme && *scheme != ColourScheme::NoPreference)
        look.dark = *scheme == ColourScheme::PreferDark;
    return look;
}

} // namespace forms::desktop
