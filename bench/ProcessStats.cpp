/*
 * Reads CPU time, context switches and memory of a process from the text files in /proc. Each call
 * reads them afresh and keeps nothing, so a rate needs two samples and the difference between
 * them. A process whose main file cannot be read gives an empty result.
 */
#include "ProcessStats.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

namespace {

// A file that cannot be opened reads as empty text, which the callers meet as a missing field or a
// zero.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "Name:" in a /proc status-like text, in its own unit.
std::optional<std::uint64_t> Field(const std::string& text, const std::string& name) {
    // The newline and the colon pin the whole name; without the newline, voluntary_ctxt_switches
    // would also match inside nonvoluntary_ctxt_switches. The two characters are the 2 added
    // below.
    const std::size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::strtoull(text.c_str() + at + name.size() + 2, nullptr, 10);
}

std::vector<std::string> Threads(pid_t pid) {
    std::vector<std::string> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.') threads.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return threads;
}

} // namespace

std::optional<ProcessSample> SampleProcess(pid_t pid) {
    ProcessSample sample;
    sample.at = Clock::now();
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces; the fields after the last ')' do not.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return std::nullopt;
    // Skips the parenthesis and the space after it, so the first word read is field 3.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    unsigned long utime = 0;
    unsigned long stime = 0;
    for (int index = 3; fields >> field; ++index) { // fields are numbered from 1: pid, comm
        if (index == 14) utime = std::stoul(field);
        if (index == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    sample.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    // A thread that ends between the listing and the reads adds zero, as its files then read as
    // empty.
    for (const std::string& thread : Threads(pid)) {
        const std::string status = ReadFile(thread + "/status");
        sample.voluntarySwitches += Field(status, "voluntary_ctxt_switches").value_or(0);
        sample.involuntarySwitches += Field(status, "nonvoluntary_ctxt_switches").value_or(0);
        sample.runNs += std::strtoull(ReadFile(thread + "/schedstat").c_str(), nullptr, 10);
    }
    return sample;
}

std::optional<Footprint> MeasureFootprint(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    // The added newline lets Field find a name on the first line too. The values are in kB, so
    // 2048 becomes 2.0 MiB.
    const auto rss = Field("\n" + ReadFile(base + "/status"), "VmRSS");
    const auto pss = Field("\n" + ReadFile(base + "/smaps_rollup"), "Pss");
    if (!rss || !pss) return std::nullopt;
    return Footprint{double(*rss) / 1024.0, double(*pss) / 1024.0};
}

} // namespace bench
