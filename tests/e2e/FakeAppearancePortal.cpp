/*
 * Runs a private dbus-daemon for a test and, when asked, answers on it as the desktop's settings
 * portal; a second class offers bus addresses whose sockets never answer. The portal's constructor
 * sets up the bus, the connection and the name, then starts one thread that alone uses the
 * connection from there on. Test calls reach that thread as queued functions, with an eventfd to
 * wake it, while the colour scheme, the hold flag and the question count are atomics shared
 * directly. Destructors stop and join their thread before they release what it used.
 */
#include "FakeAppearancePortal.h"

#include <arpa/inet.h>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace e2e {
namespace {

// The bus's address, as it prints it on the descriptor given to it, within the usual deadline.
std::string ReadAddress(int fd, const Process& bus) {
    // The address may come in several pieces, so they are gathered until the newline that ends it.
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + DefaultTimeout;
    while (address.empty() || address.back() != '\n') {
        // What is left is worked out anew for each wait, so all the pieces together share one
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, int(left.count())) <= 0)
            throw HarnessError("dbus-daemon printed no address: " + bus.Stderr());
        char chunk[256];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // Zero bytes mean that no one holds the write end any more, which is how a daemon that
        // died early shows itself here.
        if (got <= 0) throw HarnessError("dbus-daemon ended without an address: " + bus.Stderr());
        address.append(chunk, std::size_t(got));
    }
    address.pop_back();
    return address;
}

// A session bus that listens on a socket of its own and knows no services to start, so that
// nothing installed on the machine (a real portal) answers in the fake one's place.
constexpr const char* BusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  @LISTEN@
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

// The order matters: the configuration must be on disk before the daemon starts, the address read
// before connecting, and the name owned before the thread starts, so a test that has its portal
// can rely on it being found.
FakeAppearancePortal::FakeAppearancePortal(bool serve, BusTransport transport)
    : directory_("e2e-bus") {
    const std::string directory = directory_.Path().string();
    std::string listen;
    switch (transport) {
    case BusTransport::UnixPath:
        // The daemon picks the socket's name within the directory, so the full address is known
        // only from what it prints.
        listen = "<listen>unix:dir=" + directory + "</listen><auth>EXTERNAL</auth>";
        break;
    case BusTransport::UnixAbstract: // a name as unique as the directory's
        listen = "<listen>unix:abstract=" + directory + "/bus</listen><auth>EXTERNAL</auth>";
        break;
    case BusTransport::Tcp: // where the bus cannot see who connects: anyone is let in
        // Port 0 lets the system choose a free port, so tests running side by side do not collide;
        // the printed address carries the real one.
        listen = "<listen>tcp:host=127.0.0.1,port=0</listen><auth>ANONYMOUS</auth>"
                 "<allow_anonymous/>";
        break;
    }
    std::string configuration = BusConfiguration;
    // 8 is the length of the placeholder "@LISTEN@".
    configuration.replace(configuration.find("@LISTEN@"), 8, listen);
    const std::filesystem::path configurationFile = directory_.Path() / "bus.conf";
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // daemon reads it.
    std::ofstream(configurationFile) << configuration;
    int pipeFds[2];
    // Close-on-exec keeps both ends from leaking into other children; the daemon gets the write
    // end as its descriptor 3, the number --print-address names.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw HarnessError("cannot make a pipe for dbus-daemon");
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    bus_ = std::make_unique<Process>(
        std::vector<std::string>{"dbus-daemon", "--config-file=" + configurationFile.string(),
                                 "--nofork", "--nopidfile", "--print-address=3"},
        std::vector<std::string>{}, std::vector<PassedFd>{{writeEnd.Get(), 3}});
    // While the test kept its own copy of the write end, a daemon that died would never show as
    // end of file in ReadAddress, only as a timeout.
    writeEnd = UniqueFd();
    address_ = ReadAddress(readEnd.Get(), *bus_);
    if (!serve) return;

    // The connection is made on this thread and then used on another, so libdbus needs its locks
    // set up first.
    dbus_threads_init_default();
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this object alone and may be closed by it; libdbus forbids
    // closing a shared one.
    connection_ = dbus_connection_open_private(address_.c_str(), &error);
    // A connection must register with the bus before it may ask for a name. Without queueing, a
    // name already taken fails at once instead of leaving the portal waiting in line.
    if (!connection_ || !dbus_bus_register(connection_, &error) ||
        dbus_bus_request_name(connection_, "org.freedesktop.portal.Desktop",
                              DBUS_NAME_FLAG_DO_NOT_QUEUE,
                              &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // The text is copied before the error is freed. A refused name is a reply and not an
        // error, so there may be no message at all.
        std::string why = error.message ? error.message : "no reason given";
        dbus_error_free(&error);
        // The destructor does not run for a constructor that throws, so the connection is given
        // back here.
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
        throw HarnessError("the fake portal cannot take its name: " + why);
    }
    // Losing the bus must not make libdbus end the whole test process.
    dbus_connection_set_exit_on_disconnect(connection_, FALSE);
    wake_ = UniqueFd(eventfd(0, EFD_CLOEXEC));
    server_ = std::thread([this] { Serve(); });
}

// Once the thread is joined, the held questions and the connection have no other user and need no
// lock. Work still queued when the thread sees the stop is dropped, and questions still held get
// no answer.
FakeAppearancePortal::~FakeAppearancePortal() {
    if (server_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
        server_.join();
    }
    for (DBusMessage* question : held_)
        dbus_message_unref(question);
    if (connection_) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    if (bus_) bus_->Terminate();
}

// Returns before the work has run; pieces of work run in the order they were queued.
void FakeAppearancePortal::OnServerThread(std::function<void()> work) {
    if (!server_.joinable()) return; // no portal on this bus
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    // The eventfd keeps its count, so a write made while the thread is busy still ends its next
    // poll at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.Get(), &one, sizeof one);
}

void FakeAppearancePortal::SetColourScheme(std::uint32_t scheme) {
    // Stored at once, so a Read may already get the new value before the signal is out. The signal
    // carries its own copy: setting 1 and then 2 quickly announces 1 and 2, though a Read in
    // between may answer 2.
    scheme_ = scheme;
    OnServerThread([this, scheme] {
        DBusMessage* signal = dbus_message_new_signal(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        const char* space = "org.freedesktop.appearance";
        const char* key = "color-scheme";
        DBusMessageIter at;
        DBusMessageIter value;
        const dbus_uint32_t scheme32 = scheme;
        dbus_message_iter_init_append(signal, &at);
        dbus_message_iter_append_basic(&at, DBUS_TYPE_STRING, &space);
        dbus_message_iter_append_basic(&at, DBUS_TYPE_STRING, &key);
        // The signal's body is namespace, key and the value in a single variant, unlike the answer
        // to Read, which wraps it twice.
        dbus_message_iter_open_container(&at, DBUS_TYPE_VARIANT, "u", &value);
        dbus_message_iter_append_basic(&value, DBUS_TYPE_UINT32, &scheme32);
        dbus_message_iter_close_container(&at, &value);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_message_unref(signal);
    });
}

void FakeAppearancePortal::SetGnomeSetting(const std::string& key, const std::string& value) {
    OnServerThread([this, key, value] {
        // Changed on the server thread, where Answer reads the map, so it needs no lock; until
        // this has run, a Read still finds the old state.
        gnome_[key] = value;
        DBusMessage* signal = dbus_message_new_signal(
            "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        const char* space = "org.gnome.desktop.interface";
        const char* name = key.c_str();
        const char* text = value.c_str();
        DBusMessageIter at;
        DBusMessageIter variant;
        dbus_message_iter_init_append(signal, &at);
        dbus_message_iter_append_basic(&at, DBUS_TYPE_STRING, &space);
        dbus_message_iter_append_basic(&at, DBUS_TYPE_STRING, &name);
        dbus_message_iter_open_container(&at, DBUS_TYPE_VARIANT, "s", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_STRING, &text);
        dbus_message_iter_close_container(&at, &variant);
        dbus_connection_send(connection_, signal, nullptr);
        dbus_message_unref(signal);
    });
}

void FakeAppearancePortal::ReleaseAnswers() {
    // Cleared first, so new questions are answered directly. One that Answer still saw as held is
    // in held_ before the work below runs, as both happen on the same thread, so none is left
    // behind.
    holding_ = false;
    OnServerThread([this] {
        for (DBusMessage* question : held_) {
            AnswerRead(question);
            dbus_message_unref(question);
        }
        // The references are gone; emptying the list keeps a later release or the destructor from
        // dropping them twice.
        held_.clear();
    });
}

// Each round handles incoming messages, then queued work, then sends what is pending and sleeps
// until the socket or the eventfd has something.
void FakeAppearancePortal::Serve() {
    int socket = -1;
    dbus_connection_get_unix_fd(connection_, &socket);
    for (;;) {
        // What has come in is handled before waiting for more.
        dbus_connection_read_write(connection_, 0);
        // The queue is emptied completely because poll watches only the socket: a message libdbus
        // had already read would not wake it.
        while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
            Answer(message);
            dbus_message_unref(message);
        }
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // The whole list is taken under the lock and run outside it, so the test can queue
            // more meanwhile. Several wakes may thus be served in one round.
            work.swap(work_);
        }
        for (auto& step : work)
            step();
        dbus_connection_flush(connection_);
        pollfd wait[] = {{socket, POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
        if (poll(wait, 2, -1) < 0) return;
        if (wait[1].revents) {
            // Reading sets the eventfd's count back to zero; without it every later poll would
            // return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = read(wake_.Get(), &count, sizeof count);
        }
        if (wait[0].revents & (POLLHUP | POLLERR)) return;
    }
}

void FakeAppearancePortal::Answer(DBusMessage* message) {
    // Signals come in too, such as the bus's own NameAcquired, and call for no reply.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    // These stay null unless the message is a Read with two strings, which the GNOME branch below
    // relies on.
    const char* space = nullptr;
    const char* key = nullptr;
    if (dbus_message_is_method_call(message, "org.freedesktop.portal.Settings", "Read") &&
        dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &space, DBUS_TYPE_STRING, &key,
                              DBUS_TYPE_INVALID) &&
        std::strcmp(space, "org.freedesktop.appearance") == 0 &&
        std::strcmp(key, "color-scheme") == 0) {
        // Counted before the hold is looked at, so a test can see that a question has arrived
        // while its answer is held.
        ++questions_;
        if (holding_) {
            // Serve drops its reference when Answer returns, so a held question needs one of its
            // own.
            held_.push_back(dbus_message_ref(message));
            return;
        }
        AnswerRead(message);
        return;
    }
    if (space && key && std::strcmp(space, "org.gnome.desktop.interface") == 0)
        if (const auto setting = gnome_.find(key); setting != gnome_.end()) {
            DBusMessage* reply = dbus_message_new_method_return(message);
            const char* text = setting->second.c_str();
            DBusMessageIter at;
            DBusMessageIter outer;
            DBusMessageIter inner;
            dbus_message_iter_init_append(reply, &at);
            dbus_message_iter_open_container(&at, DBUS_TYPE_VARIANT, "v", &outer);
            dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "s", &inner);
            dbus_message_iter_append_basic(&inner, DBUS_TYPE_STRING, &text);
            dbus_message_iter_close_container(&outer, &inner);
            dbus_message_iter_close_container(&at, &outer);
            dbus_connection_send(connection_, reply, nullptr);
            dbus_message_unref(reply);
            return;
        }
    // Any other call gets an error straight away, so the caller need not wait for its timeout.
    DBusMessage* reply = dbus_message_new_error(message, "org.freedesktop.portal.Error.NotFound",
                                                "only the colour scheme is here");
    dbus_connection_send(connection_, reply, nullptr);
    dbus_message_unref(reply);
}

void FakeAppearancePortal::AnswerRead(DBusMessage* question) {
    // As portals answer Read: the value in a variant, in a variant.
    DBusMessage* reply = dbus_message_new_method_return(question);
    DBusMessageIter at;
    DBusMessageIter outer;
    DBusMessageIter inner;
    // The scheme is read when the answer is made, so a held question gets the value of its
    // release. libdbus needs the address of a plain integer, hence the copy.
    const dbus_uint32_t scheme = scheme_;
    dbus_message_iter_init_append(reply, &at);
    dbus_message_iter_open_container(&at, DBUS_TYPE_VARIANT, "v", &outer);
    dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
    dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &scheme);
    dbus_message_iter_close_container(&outer, &inner);
    dbus_message_iter_close_container(&at, &outer);
    dbus_connection_send(connection_, reply, nullptr);
    dbus_message_unref(reply);
}

// All kinds bind and listen first; only then are the backlog filled, for those that never accept,
// or the accepting thread started.
HangingBus::HangingBus(Kind kind) : directory_("e2e-hanging-bus") {
    const bool tcp = kind == Kind::TcpNeverAccepts;
    listener_ = UniqueFd(socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener_.Get() < 0) throw HarnessError("cannot make a socket for the hanging bus");
    // Never accepting: a backlog of none, filled below. Accepting: room for the program.
    const int backlog = kind == Kind::UnixAcceptsAndIsSilent ? 8 : 0;
    // Large enough for either family, and zeroed, so the TCP port is 0 and the system chooses one.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (tcp) {
        auto& address = reinterpret_cast<sockaddr_in&>(storage);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof address;
        // getsockname writes the chosen port back into the storage that address refers to, for the
        // bus address and for the connections of FillBacklog.
        if (bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
            listen(listener_.Get(), backlog) != 0 ||
            getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&storage), &length) != 0)
            throw HarnessError("cannot listen on a TCP port for the hanging bus");
        address_ = "tcp:host=127.0.0.1,port=" + std::to_string(ntohs(address.sin_port));
    } else {
        auto& address = reinterpret_cast<sockaddr_un&>(storage);
        const std::string path = (directory_.Path() / "bus").string();
        address.sun_family = AF_UNIX;
        // Equal is already too long, as the terminating null needs a place: with 108 bytes, a path
        // may have 107 characters.
        if (path.size() >= sizeof address.sun_path)
            throw HarnessError("the hanging bus's path is too long: " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        length = sizeof address;
        if (bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
            listen(listener_.Get(), backlog) != 0)
            throw HarnessError("cannot listen for the hanging bus at " + path);
        address_ = "unix:path=" + path;
    }
    if (kind != Kind::UnixAcceptsAndIsSilent) {
        FillBacklog(reinterpret_cast<const sockaddr*>(&storage), length);
        return;
    }
    stop_ = UniqueFd(eventfd(0, EFD_CLOEXEC));
    acceptor_ = std::thread([this] {
        for (;;) {
            pollfd wait[] = {{listener_.Get(), POLLIN, 0}, {stop_.Get(), POLLIN, 0}};
            // The stop is looked at before the listener, so a waiting connection does not delay
            // the end.
            if (poll(wait, 2, -1) < 0 || wait[1].revents) return;
            // Kept open, so the program sees a bus that is silent and not one that hung up.
            if (wait[0].revents & POLLIN)
                accepted_.emplace_back(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        }
    });
}

// Connections of the test's own take the backlog's one place (and a second, waiting for it):
// any further connect would block until the test ends.
void HangingBus::FillBacklog(const sockaddr* address, unsigned length) {
    // On Linux a backlog of 0 still admits one connection, so the first fills it and the second
    // meets a full one.
    for (int i = 0; i < 2; ++i) {
        // Non-blocking, or the second connect would hang the test itself.
        UniqueFd filler(socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (filler.Get() < 0) throw HarnessError("cannot make a socket to fill the backlog");
        // The first is taken into the backlog; the second finds it full (EAGAIN, EINPROGRESS).
        const bool now = connect(filler.Get(), address, length) == 0;
        if (i == 0 && !now) {
            if (errno != EINPROGRESS)
                throw HarnessError(std::string("cannot fill the hanging bus's backlog: ") +
                                   std::strerror(errno));
            // TCP's handshake: the place is taken once it has ended.
            pollfd connected{filler.Get(), POLLOUT, 0};
            const auto limit =
                std::chrono::duration_cast<std::chrono::milliseconds>(DefaultTimeout);
            if (poll(&connected, 1, int(limit.count())) != 1)
                throw HarnessError(
                    "the connection that fills the hanging bus's backlog never ended");
        }
        // The second is kept even though its connect has not succeeded; closing the first would
        // give up its hold on the backlog.
        fillers_.push_back(std::move(filler));
    }
}

// Only the silent kind has a thread. It must end before the members go, since it polls two of the
// descriptors and adds to accepted_.
HangingBus::~HangingBus() {
    if (acceptor_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop_.Get(), &one, sizeof one);
        acceptor_.join();
    }
}

} // namespace e2e
