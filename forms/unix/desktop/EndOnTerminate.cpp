/*
 * Carries SIGTERM from the signal handler into the event loop through a pipe: the handler writes a
 * byte, the loop sees the reading end ready, and FdReady empties it and asks the application to
 * end.
 */
#include "EndOnTerminate.h"

#include "forms/Upcalls.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace forms::desktop {
namespace {

int terminateWrite = -1;

extern "C" void OnTerminate(int) {
    // The signal may arrive between a failed call and the interrupted code's look at errno, so
    // write must not leave its own value there.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = write(terminateWrite, &byte, 1);
    errno = saved;
}

// The pipe's reading end, watched for the life of the process.
class TerminateRequests final : public FdTarget {
public:
    explicit TerminateRequests(int fd) : fd_(fd) {}
    void FdReady(short) override {
        char bytes[16];
        // Several signals may have left several bytes. The pipe is emptied so that poll does not
        // report it again, and as it does not block, the read on the empty pipe fails and ends the
        // loop.
        while (read(fd_, bytes, sizeof bytes) > 0) {
        }
        upcalls::RequestEnd();
    }

private:
    int fd_;
};

} // namespace

void EndOnTerminate(const LoopHooks& loop) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    static auto* requests = new TerminateRequests(fds[0]); // read until the process ends
    if (!loop.WatchFd(fds[0], POLLIN, requests)) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    // Set before the handler is installed, so that the handler finds a descriptor to write to.
    terminateWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace forms::desktop
