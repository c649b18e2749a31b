// What /proc tells about a running process, and the clock every figure is taken with. Starting
// and ending processes is the shared harness's (harness/Process.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace bench {

using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC on Linux

double Milliseconds(Clock::duration d);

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

} // namespace bench
