#include "harness/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace harness {
namespace {

// wlroots' XWayland (sway's) looks for a free display among :0 to :32 only, and the other
// compositors of the desktops suite look from :0 up too: the harness's own servers take numbers
// above those, so that a parallel suite leaves them free. Each server still refuses a number
// that is taken (by its lock file or its socket), and the next is tried; runs side by side
// start apart.
constexpr int FirstDisplay = 33;
constexpr int DisplayNumbers = 1000;

// Whether the server ended because its display number is taken.
bool DisplayTaken(const std::string& log) {
    return log.find("server already running") != std::string::npos ||
           log.find("Server is already active") != std::string::npos;
}

// Reads the display number Xvfb writes on the -displayfd pipe once it accepts connections;
// nothing when the server ended first because the number is taken.
std::optional<std::string> ReadDisplayNumber(int fd, Process& server) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + DefaultTimeout;
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            throw HarnessError("Xvfb did not tell its display number in time: " + server.Stderr());
        pollfd ready{fd, POLLIN, 0};
        int n = poll(&ready, 1, int(std::min<long long>(left.count(), 100)));
        if (n < 0 && errno != EINTR) throw HarnessError("poll on Xvfb's pipe failed");
        if (n <= 0) {
            if (!server.Running()) {
                const auto status = server.WaitForExit(0ms);
                if (DisplayTaken(server.Stderr())) return std::nullopt;
                throw HarnessError("Xvfb ended (" + DescribeExit(status) + "): " + server.Stderr());
            }
            continue;
        }
        char buffer[32];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            server.WaitForExit(); // it closes the pipe as it ends
            if (DisplayTaken(server.Stderr())) return std::nullopt;
            throw HarnessError("Xvfb closed its pipe without a display number: " + server.Stderr());
        }
        text.append(buffer, std::size_t(got));
    }
    return ":" + text.substr(0, text.find('\n'));
}

} // namespace

Xvfb::Xvfb(XvfbOptions options) {
    const int start = int(getpid() % 64);
    for (int i = 0; i < DisplayNumbers; ++i)
        if (auto name = TryDisplay(options, FirstDisplay + (start + i) % DisplayNumbers)) {
            displayName_ = *name;
            return;
        }
    throw HarnessError("no free X display number from :" + std::to_string(FirstDisplay));
}

std::optional<std::string> Xvfb::TryDisplay(const XvfbOptions& options, int number) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) throw HarnessError("cannot make a pipe for Xvfb");
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    const std::string display = ":" + std::to_string(number);

    // -noreset: what a client leaves on the server (atoms, the root's properties) stays even when
    // it was the last one connected.
    std::vector<std::string> argv = {"Xvfb",
                                     display,
                                     "-displayfd",
                                     "3",
                                     "-screen",
                                     "0",
                                     std::to_string(options.width) + "x" +
                                         std::to_string(options.height) + "x24",
                                     "-nolisten",
                                     "tcp",
                                     "-noreset"};
    if (options.dummyXorgConfig)
        argv = {"Xorg",
                display,
                "-displayfd",
                "3",
                "-noreset",
                "-config",
                options.dummyXorgConfig->string(),
                "-logfile",
                (options.dummyXorgConfig->parent_path() / "log").string(),
                "-nolisten",
                "tcp"};
    if (!options.shapeExtension) argv.insert(argv.end(), {"-extension", "SHAPE"});
    server_ = Process::Start(argv, {.environment = {},
                                    .passedFds = {{writeEnd.Get(), 3}},
                                    .output = options.output,
                                    .spawn = Spawn::Isolated});
    writeEnd = UniqueFd(); // the server holds the only write end now
    return ReadDisplayNumber(readEnd.Get(), server_);
}

Xvfb::~Xvfb() {
    server_.Terminate();
}

} // namespace harness
