// Loaded into a Wayland client by the harness (LD_PRELOAD), it tells when the client's requests
// reach the compositor's socket: the first of them, and the first commit with a buffer (its first
// frame). libwayland-client sends with sendmsg; this one passes every call on to the C library's
// and reads what went. The moments go, as CLOCK_MONOTONIC nanoseconds after a one-byte tag ('R'
// the first request, 'F' the first frame), to the descriptor BENCH_FRAME_STAMP_FD names. The
// client connects to the compositor itself, so the compositor sees the client's own process.
#include "WaylandRequests.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using SendMessage = ssize_t (*)(int, const msghdr*, int);

struct Stamps {
    SendMessage send = nullptr;
    int fd = -1;
    bool requested = false;
    bool framed = false;
    bench::RequestReader reader;
};

Stamps& State() {
    static Stamps stamps = [] {
        Stamps s;
        s.send = reinterpret_cast<SendMessage>(dlsym(RTLD_NEXT, "sendmsg"));
        if (const char* fd = std::getenv("BENCH_FRAME_STAMP_FD")) s.fd = std::atoi(fd);
        return s;
    }();
    return stamps;
}

void Stamp(int fd, char tag) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char record[9];
    record[0] = tag;
    const std::int64_t ns = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    std::memcpy(record + 1, &ns, sizeof ns);
    [[maybe_unused]] const auto written = write(fd, record, sizeof record);
}

} // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    Stamps& s = State();
    const ssize_t sent = s.send(fd, message, flags);
    if (sent <= 0 || s.fd < 0 || s.framed) return sent;
    if (!s.requested) {
        s.requested = true;
        Stamp(s.fd, 'R');
    }
    std::size_t left = std::size_t(sent);
    bool frame = false;
    for (std::size_t i = 0; i < std::size_t(message->msg_iovlen) && left > 0; ++i) {
        const iovec& part = message->msg_iov[i];
        const std::size_t taken = part.iov_len < left ? part.iov_len : left;
        frame |= s.reader.Take(static_cast<const char*>(part.iov_base), taken);
        left -= taken;
    }
    if (frame) {
        s.framed = true;
        Stamp(s.fd, 'F');
    }
    return sent;
}
