/*
 * Starts, watches and ends child processes, runs an X server for them and reads their figures from
 * /proc. Process holds the pid of one child and sets it to -1 once the child is reaped or handed
 * on, and the other methods take that as having nothing to do. Fd does the same for a descriptor.
 * Xvfb builds on both: it starts the server through Process and learns the display's number over a
 * pipe held in two Fds.
 */
#include "Processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Closes the descriptor held so far before taking the other one. Assigning an empty Fd is
// therefore a way to close early.
Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

// Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
// nothing.
int Fd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

// Our environment with `overrides` (NAME=value) replacing or adding entries.
std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    auto overridden = [&](const std::string& entry) {
        // Names are compared up to the equals sign: an override DISPLAY=:7 drops an inherited
        // DISPLAY=:0, so the child does not see two entries.
        const std::string name = entry.substr(0, entry.find('='));
        for (const std::string& o : overrides)
            if (o.substr(0, o.find('=')) == name) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) result.emplace_back(*e);
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// The pointers lead into the strings' own buffers, so the strings must stay alive and unchanged
// while the result is used. The closing null ends the list, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// Needs at least one argument, the program's name, which is looked up in PATH if it has no slash.
// A failed start throws, so a returned Process has a pid.
Process Process::Start(const std::vector<std::string>& argv, const Options& options) {
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = Environment(options.environment);
    std::vector<char*> argp = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.output, STDOUT_FILENO);
        // Both streams duplicate one descriptor and share its file position, so they do not
        // overwrite each other in a log file.
        posix_spawn_file_actions_adddup2(&actions, options.output, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // The harness's process group: a terminal's ^C ends it and everything it started at once.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);

    Process process;
    const int error =
        posix_spawnp(&process.pid_, argp[0], &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno, and may leave the pid undefined,
    // hence the reset to -1.
    if (error != 0) {
        process.pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    return process;
}

Process::Process(Process&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far is ended first; otherwise its pid would be lost and nobody could
        // reap it.
        End();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// Finding the child ended also reaps it and drops its status, so a later WaitExit returns nothing.
bool Process::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Process::Signal(int signal) const {
    // The test matters: kill with -1 would signal every process the caller may signal.
    if (pid_ > 0) kill(pid_, signal);
}

// Polls every 2 ms until the child ends or the deadline passes. The result is the raw wait status,
// not the exit code: exit code 3 comes back as 768. Nothing comes back if the child still runs at
// the deadline or there was none.
std::optional<int> Process::WaitExit(Clock::time_point deadline) {
    while (pid_ > 0) {
        int status = 0;
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for; it counts as ended, with a status
        // of 0.
        if (reaped == pid_ || (reaped < 0 && errno == ECHILD)) {
            pid_ = -1;
            return status;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

void Process::End(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT); // a stopped process would not act on SIGTERM
    kill(pid_, SIGTERM);
    // This tests whether there is a status, not its value, so a clean exit with 0 also ends here.
    if (WaitExit(Clock::now() + grace)) return;
    kill(pid_, SIGKILL);
    // SIGKILL cannot be caught, but the child still has to be reaped, or it would stay as a
    // zombie.
    WaitExit(Clock::now() + std::chrono::seconds(5));
}

Xvfb::Xvfb(int output) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);
    // The write end must survive the exec; the read end must not.
    fcntl(writeEnd.Get(), F_SETFD, 0);
    process_ = Process::Start({"Xvfb", "-displayfd", std::to_string(writeEnd.Get()), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp", "-noreset"},
                              {.environment = {}, .output = output});
    // Our copy of the write end must be closed, or a server that dies early would never show up as
    // the end of the pipe and the loop would wait out its 15 s.
    writeEnd = Fd();

    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    for (;;) {
        // Rounded up, so that a remainder of 0.4 ms polls for 1 ms instead of giving up at once
        // with a timeout of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{readEnd.Get(), POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0)
            throw std::runtime_error("Xvfb did not report its display within 15 s");
        char c = 0;
        const ssize_t got = read(readEnd.Get(), &c, 1);
        if (got <= 0) throw std::runtime_error("Xvfb ended before reporting its display");
        // The newline ends the number: the bytes 1, 2 and newline give the name ":12".
        if (c == '\n') break;
        number += c;
    }
    name_ = ":" + number;
}

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "Name:" in a /proc status-like text, in its own unit.
std::optional<std::uint64_t> Field(const std::string& text, const std::string& name) {
    // The leading newline keeps a name from matching the tail of a longer one, and the colon from
    // matching its beginning.
    const std::size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    return std::strtoull(text.c_str() + at + name.size() + 2, nullptr, 10);
}

std::vector<std::string> Threads(pid_t pid) {
    std::vector<std::string> threads;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    // If the process is gone the list stays empty, and the sums over its threads stay zero.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* entry = readdir(d))
            if (entry->d_name[0] != '.') threads.push_back(dir + "/" + entry->d_name);
        closedir(d);
    }
    return threads;
}

} // namespace

// The totals cover the threads alive at this moment. The time is taken before the files are read.
std::optional<ProcessSample> SampleProcess(pid_t pid) {
    ProcessSample sample;
    sample.at = Clock::now();
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold spaces; the fields after the last ')' do not.
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) return std::nullopt;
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
    sample.cpuSeconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    for (const std::string& thread : Threads(pid)) {
        const std::string status = ReadFile(thread + "/status");
        sample.voluntarySwitches += Field(status, "voluntary_ctxt_switches").value_or(0);
        sample.involuntarySwitches += Field(status, "nonvoluntary_ctxt_switches").value_or(0);
        // schedstat holds several numbers; strtoull stops after the first, the time spent on a CPU
        // in nanoseconds.
        sample.runNs += std::strtoull(ReadFile(thread + "/schedstat").c_str(), nullptr, 10);
    }
    return sample;
}

// Both figures must be found, or nothing is returned; a half-filled Footprint does not occur.
std::optional<Footprint> MeasureFootprint(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    const auto rss = Field("\n" + ReadFile(base + "/status"), "VmRSS");
    const auto pss = Field("\n" + ReadFile(base + "/smaps_rollup"), "Pss");
    if (!rss || !pss) return std::nullopt;
    return Footprint{double(*rss) / 1024.0, double(*pss) / 1024.0};
}

bool InPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    // An unset PATH is treated as an empty one: the loop finds no directory and the answer is
    // false.
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

} // namespace bench
