// The processes the harness starts (the programs it measures, its Xvfb, the wine server), each
// owned by one object that ends it, and what /proc tells about a running one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC on Linux

double Milliseconds(Clock::duration d);

// An open file descriptor, closed with its owner.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();
    int Get() const { return fd_; }
    int Release();

private:
    int fd_ = -1;
};

// A child process. The owner ends it (SIGTERM, then SIGKILL) and reaps it.
class Process {
public:
    struct Options {
        std::vector<std::string> environment; // NAME=value entries that add to or override ours
        int output = -1;                      // where its stdout and stderr go; -1: /dev/null
    };

    Process() = default;
    // Starts argv[0], looked up in PATH; it keeps only our descriptors that are not close-on-exec.
    // Throws std::runtime_error when that fails.
    static Process Start(const std::vector<std::string>& argv, const Options& options);

    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { End(); }

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }
    // True until the process has exited (and is reaped).
    bool Running();
    void Signal(int signal) const;
    // Waits for the exit up to `deadline`, polling every few milliseconds; its exit status.
    std::optional<int> WaitExit(Clock::time_point deadline);
    // SIGTERM, SIGKILL after `grace`, reaped.
    void End(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

private:
    pid_t pid_ = -1;
};

// An Xvfb of the harness's own: 1024 x 768 x 24, no window manager, the display number chosen by
// the server itself (-displayfd), so it never collides with another developer's.
class Xvfb {
public:
    explicit Xvfb(int output);
    const std::string& DisplayName() const { return name_; }

private:
    Process process_;
    std::string name_;
};

// What /proc says about a process, summed over its threads where that matters.
struct ProcessSample {
    Clock::time_point at;
    double cpuSeconds = 0;   // utime + stime, from /proc/PID/stat
    std::uint64_t runNs = 0; // time on a CPU, from /proc/PID/task/*/schedstat (finer grained)
    std::uint64_t voluntarySwitches = 0;
    std::uint64_t involuntarySwitches = 0;
};
std::optional<ProcessSample> SampleProcess(pid_t pid);

struct Footprint {
    double rssMiB = 0; // VmRSS, /proc/PID/status
    double pssMiB = 0; // Pss, /proc/PID/smaps_rollup
};
std::optional<Footprint> MeasureFootprint(pid_t pid);

// Whether `name` is an executable in PATH.
bool InPath(const std::string& name);

} // namespace bench
