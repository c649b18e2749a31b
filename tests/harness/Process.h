// Child processes and what the harness holds for them: descriptors, temporary files and
// directories, and waiting on another process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace harness {

using namespace std::chrono_literals;

// The deadline for whatever the harness waits on; only a failure ever reaches it.
inline constexpr std::chrono::milliseconds DefaultTimeout = 10s;

// The harness could not set something up: a server that does not start, a program that cannot
// be spawned. Thrown; a GoogleTest test reports it as a failure with this text.
class HarnessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Polls `condition` every few milliseconds until it holds (true) or `timeout` has passed
// (false, after one line on stderr naming `what`, unless it is empty). This is how a test waits
// on another process.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::string_view what);

// A limit for a wait that cannot be given one of its own: an Xlib round trip to a server that
// hangs (an XWayland whose compositor is stuck, a server another client grabbed), a whole test.
// When the scope has not ended within `limit`, the test process writes on stderr what it waited
// for (and every other such wait still open), ends its children and exits with code 124, instead
// of waiting until ctest kills it without a word.
class WaitLimit {
public:
    WaitLimit(std::string what, std::chrono::milliseconds limit);
    ~WaitLimit();
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

private:
    std::uint64_t id_;
};

// Reads `fd` until its end, or until `enough` holds for what has come; throws HarnessError,
// naming `what` and what came, when neither happens within `timeout`.
struct ReadOutcome {
    std::string data;
    bool ended = false; // the writers closed it
};
ReadOutcome ReadWithLimit(int fd, std::chrono::milliseconds timeout, std::string_view what,
                          const std::function<bool(const std::string&)>& enough = {});

// Whether `program` is an executable in one of PATH's directories.
bool InPath(std::string_view program);

// A file descriptor, closed once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();
    int Get() const { return fd_; }
    int Release();

private:
    int fd_ = -1;
};

// A fresh directory under the system's temporary directory, removed with all it holds.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "e2e");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A descriptor of the harness handed to a child under another number (say, a pipe as fd 3).
struct PassedFd {
    int parentFd;
    int childFd;
};

// How a child is started.
enum class Spawn {
    // fork, and in the child a process group of its own and default signal handling; the child
    // dies with the harness even when the harness dies without its destructors (a test's
    // timeout), by PR_SET_PDEATHSIG.
    Isolated,
    // posix_spawn (a vfork): nothing of ours runs in the child before the exec and the cost does
    // not grow with the harness's memory, so a start timed from just before it is the program's
    // own. The child stays in the harness's process group (a terminal's ^C ends both), inherits
    // the harness's ignored signals, and outlives a harness that dies without its destructors.
    Timed,
};

struct ProcessOptions {
    // Edits of the harness's own environment for the child: "NAME=VALUE" sets NAME, a bare
    // "NAME" removes it.
    std::vector<std::string> environment = {};
    std::vector<PassedFd> passedFds = {};
    // Where stdout and stderr both go; without it each goes into an unlinked temporary file of
    // its own, for Stdout() and Stderr().
    std::optional<int> output = std::nullopt;
    Spawn spawn = Spawn::Isolated;
};

// A child process, stdin from /dev/null. The destructor kills its group (SIGKILL) if the child
// has not been reaped, and reaps it. argv[0] is looked up in PATH. Moving one hands the child
// over; a default-constructed or moved-from Process has none.
class Process {
public:
    Process() = default; // no child yet: a place for one that is moved in later
    explicit Process(std::vector<std::string> argv, std::vector<std::string> environment = {},
                     std::vector<PassedFd> passedFds = {});
    static Process Start(std::vector<std::string> argv, ProcessOptions options);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t Pid() const { return pid_; }
    const std::vector<std::string>& Argv() const { return argv_; }
    bool Running();
    // The exit code once the child has ended, within `timeout`; nullopt while it still runs.
    // A child ended by a signal gives minus the signal's number, never a valid exit code.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = DefaultTimeout);
    // SIGTERM (and SIGCONT, so that a stopped child acts on it), and SIGKILL if it has not ended
    // within `grace`; returns the status as above.
    int Terminate(std::chrono::milliseconds grace = 5s);
    // SIGKILL to the whole group, and waits for the child.
    void Kill();
    // SIGSTOP, returning once the child has stopped: input made meanwhile waits in its queue,
    // as for a program that is busy. Continue (SIGCONT) lets it go on.
    void Stop();
    void Continue();
    // Sends `signal` and returns at once.
    void Signal(int signal) const;

    std::string Stdout() const;
    std::string Stderr() const;

private:
    void Launch(ProcessOptions options);
    void SpawnIsolated(char* const* argv, char* const* envp, int stdoutFd, int stderrFd,
                       const std::vector<PassedFd>& passed);
    void SpawnTimed(char* const* argv, char* const* envp, int stdoutFd, int stderrFd,
                    const std::vector<PassedFd>& passed);
    bool Peek(); // records the status of an ended child without reaping it
    void Reap();

    std::vector<std::string> argv_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::optional<int> status_;
    UniqueFd stdout_;
    UniqueFd stderr_;
};

// "exit code 3", "killed by signal 9 (Killed)", "still running" — for failure messages.
std::string DescribeExit(std::optional<int> status);

// What the children leave behind. From its first child on, the test process is a child
// subreaper (PR_SET_CHILD_SUBREAPER): whatever a child starts and leaves when it ends (a daemon
// that forked away, a bus a window manager launched, the services a bus activated) becomes the
// test's own child, never init's, and cannot outlive the test unseen.
//
// Ends every child of the test process that no Process owns, and whatever each started, by
// PID, and reaps them; a server's or a desktop's teardown calls it once its own processes are
// gone. Returns what it ended ("1234 dbus-daemon --session ..."). Throws HarnessError when they
// have not all gone within `timeout`.
std::vector<std::string> EndStrays(std::chrono::milliseconds timeout = DefaultTimeout);
// Every process below the test process, living or not yet reaped, described as above.
std::vector<std::string> Descendants();

// What every Spawn::Isolated child gets as its session bus unless the test gives it one (or
// removes the variable): an address where nothing answers. A client without the variable would
// launch a bus of its own (D-Bus autolaunch) that no test could end; with it, one that wants a
// bus fails at once and says so. A Spawn::Timed child (a start measured) gets the harness's
// environment as it is, so that the measure is of the program as its user starts it.
inline constexpr std::string_view NoSessionBus = "unix:path=/dev/null";

// A session bus of a test's own (dbus-daemon with the session configuration) listening at
// `socket`; ready once constructed, ended with the object. `environment` is applied for the
// daemon as for a Process: the services it starts inherit it, so it carries the home and
// configuration directories of the client the bus is for.
class SessionBus {
public:
    explicit SessionBus(const std::filesystem::path& socket,
                        std::vector<std::string> environment = {},
                        std::chrono::milliseconds timeout = DefaultTimeout);
    const std::string& Address() const { return address_; }
    // For a child's environment.
    std::string Variable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    Process& Daemon() { return daemon_; }

private:
    std::string address_;
    Process daemon_;
};

} // namespace harness
