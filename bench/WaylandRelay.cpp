/*
 * Sits between one Wayland client and the compositor, passing bytes and descriptors both ways
 * while noting when the client's first request arrived and when its first commit with a buffer had
 * been forwarded. The constructor makes the sockets and starts a thread running Run, which polls
 * both sides and a stop pipe. Client bytes go through Pass first and only then to RequestReader,
 * so parsing never holds them back. The thread shares the two times with the getters under mutex_,
 * and AwaitFirstFrame sleeps on frameCame_ until the second is set. The destructor stops the
 * thread through the pipe.
 */
#include "WaylandRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {
namespace {

using harness::HarnessError;
using harness::UniqueFd;

// Opcodes are numbered per interface: 0 is bind, create_surface or destroy depending on the object
// it is sent to, so Request settles what the object is before it looks at the opcode.
constexpr std::uint32_t DisplayObject = 1;
constexpr std::uint32_t GetRegistry = 1;   // wl_display
constexpr std::uint32_t Bind = 0;          // wl_registry
constexpr std::uint32_t CreateSurface = 0; // wl_compositor
constexpr std::uint32_t Destroy = 0;       // wl_surface
constexpr std::uint32_t Attach = 1;
constexpr std::uint32_t Commit = 6;

constexpr int MaxFds = 28; // libwayland's own limit per message batch

// The client's requests, read only for its registries, compositors and surfaces.
class RequestReader {
public:
    // Takes the next bytes; true once a commit with a buffer attached has been among them.
    bool Take(const char* data, std::size_t size) {
        pending_.append(data, size);
        bool frame = false;
        std::size_t at = 0;
        // A message is an 8-byte header, the object id and then length << 16 | opcode, followed by
        // its arguments. The length includes the header: 0x000C0001 is opcode 1 in 12 bytes, 4 of
        // them arguments.
        while (pending_.size() - at >= 8) {
            const std::uint32_t object = Word(at);
            const std::uint32_t header = Word(at + 4);
            const std::size_t length = header >> 16;
            const std::uint32_t opcode = header & 0xFFFF;
            if (length < 8) { // not the protocol: stop reading, keep relaying
                broken_ = true;
                break;
            }
            // The rest of this message has not come yet; its start stays in pending_ and is parsed
            // again on the next call.
            if (pending_.size() - at < length) break;
            frame |= Request(object, opcode, at + 8, length - 8);
            at += length;
        }
        pending_.erase(0, at);
        if (broken_) pending_.clear();
        return frame;
    }

private:
    // Copied, since a message need not start at an aligned address. The caller has checked that 4
    // bytes are there.
    std::uint32_t Word(std::size_t at) const {
        std::uint32_t word;
        std::memcpy(&word, pending_.data() + at, 4);
        return word;
    }

    // Learns object ids as the client creates them, registry, then compositor, then surface, and
    // returns true only for a commit on a surface that has a buffer.
    bool Request(std::uint32_t object, std::uint32_t opcode, std::size_t args, std::size_t size) {
        if (object == DisplayObject && opcode == GetRegistry && size >= 4) {
            registries_.insert(Word(args));
        } else if (registries_.count(object) && opcode == Bind && size >= 8) {
            // name, then the new_id without a fixed interface: its interface's name, version, id
            const std::uint32_t nameLength = Word(args + 4);
            // Strings are padded to 4 bytes. "wl_compositor" has length 14 with its terminating
            // zero, padded to 16, so the arguments take 8 + 16 + 8 = 32 bytes and the new id is at
            // offset 28. Widening before the addition keeps a huge length from wrapping round to a
            // small one.
            const std::size_t padded = (std::size_t(nameLength) + 3) / 4 * 4;
            if (size < 8 + padded + 8 || nameLength == 0) return false;
            const std::string interface(pending_.data() + args + 8, nameLength - 1);
            if (interface == "wl_compositor") compositors_.insert(Word(args + 8 + padded + 4));
        } else if (compositors_.count(object) && opcode == CreateSurface && size >= 4) {
            surfaces_[Word(args)] = false;
        } else if (auto surface = surfaces_.find(object); surface != surfaces_.end()) {
            // The flag outlives a commit and is cleared by attaching buffer 0.
            if (opcode == Destroy)
                surfaces_.erase(surface);
            else if (opcode == Attach && size >= 4)
                surface->second = Word(args) != 0;
            else if (opcode == Commit && surface->second)
                return true;
        }
        return false;
    }

    std::string pending_;
    bool broken_ = false;
    std::set<std::uint32_t> registries_;
    std::set<std::uint32_t> compositors_;
    std::map<std::uint32_t, bool> surfaces_; // whether a buffer is attached
};

// Moves what `from` has (bytes and descriptors) to `to`. False once `from` has closed or either
// side failed; `sent` says how many bytes went.
bool Pass(int from, int to, std::vector<char>& buffer, std::size_t& sent) {
    sent = 0;
    iovec in{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MaxFds)];
    msghdr message{};
    message.msg_iov = &in;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Descriptors arrive close-on-exec, so a process started meanwhile does not inherit them. If
    // there is nothing to read after all, this returns true with `sent` at 0.
    const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    std::vector<int> fds;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            // The payload is what remains after the control header: with a 16-byte header, a
            // cmsg_len of 24 means two descriptors.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* data = reinterpret_cast<const int*>(CMSG_DATA(c));
            fds.insert(fds.end(), data, data + count);
        }
    iovec out{buffer.data(), std::size_t(got)};
    msghdr forward{};
    forward.msg_iov = &out;
    forward.msg_iovlen = 1;
    alignas(cmsghdr) char outControl[CMSG_SPACE(sizeof(int) * MaxFds)];
    if (!fds.empty()) {
        forward.msg_control = outControl;
        // The buffer length counts the trailing padding, while cmsg_len below does not.
        forward.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&forward);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    // Blocking: the other side reads as fast as it can, and a partial write would split the
    // descriptors from their bytes.
    ssize_t put;
    do
        put = sendmsg(to, &forward, MSG_NOSIGNAL);
    while (put < 0 && errno == EINTR);
    // sendmsg gave the receiver its own references, so our copies are closed whether or not it
    // succeeded; otherwise each relayed buffer would leave a descriptor open here.
    for (int fd : fds)
        close(fd);
    if (put != got) return false;
    sent = std::size_t(got);
    return true;
}

} // namespace

WaylandRelay::WaylandRelay(const std::filesystem::path& socket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw HarnessError("no socket pair for the Wayland relay");
    client_ = UniqueFd(pair[0]);
    clientEnd_ = UniqueFd(pair[1]);
    compositor_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused too, as strcpy also writes the terminating zero.
    if (socket.string().size() >= sizeof address.sun_path)
        throw HarnessError("the compositor's socket path is too long");
    std::strcpy(address.sun_path, socket.c_str());
    if (compositor_.Get() < 0 ||
        connect(compositor_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw HarnessError("cannot connect to the compositor at " + socket.string() + ": " +
                           std::strerror(errno));
    int stop[2];
    if (pipe2(stop, O_CLOEXEC) != 0) throw HarnessError("no pipe for the Wayland relay");
    stopRead_ = UniqueFd(stop[0]);
    stopWrite_ = UniqueFd(stop[1]);
    // Started last: Run uses the descriptors set above, and a throw before this point leaves no
    // thread to join.
    thread_ = std::thread([this] { Run(); });
}

WaylandRelay::~WaylandRelay() {
    // The byte wakes the thread from a poll without timeout; the join must come before the members
    // it uses are destroyed.
    const char byte = 1;
    [[maybe_unused]] const auto written = write(stopWrite_.Get(), &byte, 1);
    thread_.join();
}

void WaylandRelay::Run() {
    RequestReader reader;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        pollfd fds[3] = {{client_.Get(), POLLIN, 0},
                         {compositor_.Get(), POLLIN, 0},
                         {stopRead_.Get(), POLLIN, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[2].revents) return;
        std::size_t sent = 0;
        if (fds[0].revents) {
            // Taken before forwarding, so the time of the send is not counted in the first
            // request.
            const auto came = Clock::now();
            if (!Pass(client_.Get(), compositor_.Get(), buffer, sent)) break;
            if (sent) {
                std::lock_guard lock(mutex_);
                if (!firstRequest_) firstRequest_ = came;
            }
            // `buffer` still holds the bytes just sent. The time is taken after the send, when the
            // commit is already in the compositor's socket.
            if (sent && reader.Take(buffer.data(), sent)) {
                const auto now = Clock::now();
                std::lock_guard lock(mutex_);
                if (!firstFrame_) {
                    firstFrame_ = now;
                    frameCame_.notify_all();
                }
            }
        }
        // Events from the compositor are relayed without being parsed.
        if (fds[1].revents && !Pass(compositor_.Get(), client_.Get(), buffer, sent)) break;
    }
    // One side closed: so does the other, and the thread waits for the destructor.
    client_ = UniqueFd();
    compositor_ = UniqueFd();
    pollfd stop{stopRead_.Get(), POLLIN, 0};
    while (poll(&stop, 1, -1) < 0 && errno == EINTR) {
    }
}

std::optional<Clock::time_point> WaylandRelay::FirstRequest() const {
    std::lock_guard lock(mutex_);
    return firstRequest_;
}

std::optional<Clock::time_point> WaylandRelay::FirstFrame() const {
    std::lock_guard lock(mutex_);
    return firstFrame_;
}

std::optional<Clock::time_point> WaylandRelay::AwaitFirstFrame(Clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    // Returns at once if the frame has already come; the predicate also guards against spurious
    // wake-ups. The result is empty when the deadline passes first.
    frameCame_.wait_until(lock, deadline, [&] { return firstFrame_.has_value(); });
    return firstFrame_;
}

} // namespace bench
