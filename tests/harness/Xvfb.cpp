/*
 * Starts a private X server and finds out which display it took. The constructor makes a pipe,
 * starts the server with the write end as its descriptor 3, then blocks in the reading loop until
 * a whole line with the number has arrived. A timeout, an early end or a closed pipe becomes a
 * HarnessError carrying what the server wrote.
 */
#include "harness/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace harness {
namespace {

// Reads the display number Xvfb writes on the -displayfd pipe once it accepts connections.
std::string ReadDisplayNumber(int fd, Process& server) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + DefaultTimeout;
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            throw HarnessError("Xvfb did not tell its display number in time: " + server.Stderr());
        pollfd ready{fd, POLLIN, 0};
        // Waits in slices of at most 100 ms, so that the server's state is looked at between them:
        // with 2500 ms left it waits 100, with 40 left 40. An interrupted poll counts as an empty
        // slice.
        int n = poll(&ready, 1, int(std::min<long long>(left.count(), 100)));
        if (n < 0 && errno != EINTR) throw HarnessError("poll on Xvfb's pipe failed");
        if (n <= 0) {
            if (!server.Running())
                throw HarnessError("Xvfb ended (" + DescribeExit(server.WaitForExit(0ms)) +
                                   "): " + server.Stderr());
            continue;
        }
        // The line may come in pieces: "1" and then "7\n" give ":17".
        char buffer[32];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            throw HarnessError("Xvfb closed its pipe without a display number: " + server.Stderr());
        text.append(buffer, std::size_t(got));
    }
    return ":" + text.substr(0, text.find('\n'));
}

} // namespace

Xvfb::Xvfb(XvfbOptions options) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw HarnessError("cannot make a pipe for Xvfb");
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    // -noreset: what a client leaves on the server (atoms, the root's properties) stays even when
    // it was the last one connected.
    std::vector<std::string> argv = {
        "Xvfb",      "-displayfd",
        "3",         "-screen",
        "0",         std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
        "-nolisten", "tcp",
        "-noreset"};
    // Replaces the whole command line, so the size and depth above do not apply.
    if (options.dummyXorgConfig)
        argv = {"Xorg",      "-displayfd",
                "3",         "-noreset",
                "-config",   options.dummyXorgConfig->string(),
                "-logfile",  (options.dummyXorgConfig->parent_path() / "log").string(),
                "-nolisten", "tcp"};
    if (!options.shapeExtension) argv.insert(argv.end(), {"-extension", "SHAPE"});
    // The 3 here must match the number after -displayfd.
    server_ = Process::Start(argv, {.environment = {},
                                    .passedFds = {{writeEnd.Get(), 3}},
                                    .output = options.output,
                                    .spawn = Spawn::Isolated});
    // While the harness kept a copy, read could not report the end of the pipe.
    writeEnd = UniqueFd(); // the server holds the only write end now
    displayName_ = ReadDisplayNumber(readEnd.Get(), server_);
}

Xvfb::~Xvfb() {
    server_.Terminate();
}

} // namespace harness
