// Child processes, temporary files and directories, and waiting on conditions.
#include "harness/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

// Starts and ends child processes, captures their output, and puts time limits on waiting.
// Process::Launch prepares descriptors and environment, then forks or calls posix_spawnp. The new
// pid enters ownedChildren under childrenLock, which is how EndStrays tells a Process's child from
// a stray, and Reap takes it out again. Exit is first seen without reaping, so that the pid and
// group stay reserved until Kill has signalled them. Most waits poll a condition in short steps,
// while WaitLimit has a watcher thread that ends the whole test process once a deadline passes.
extern char** environ;

namespace harness {
namespace {

constexpr auto PollInterval = 2ms;

// The children a Process owns: the others are strays. Held across a fork and its entry, so that
// EndStrays never takes a child being started for a stray.
std::mutex childrenLock;
std::set<pid_t> ownedChildren;

// As subreaper, the test process becomes the parent of descendants whose own parent has ended.
// EndStrays depends on this, since it looks for strays by parent pid. If prctl fails, the
// exception leaves the once flag unset and the next call tries again.
void BecomeSubreaper() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            throw HarnessError(std::string("cannot become a child subreaper: ") +
                               std::strerror(errno));
    });
}

// Every process's parent, from /proc.
std::map<pid_t, pid_t> Parents() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = opendir("/proc");
    if (!proc) return parents;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Keeps only the entries whose whole name is a positive number, which are the processes.
        if (pid <= 0 || *end != '\0') continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (a) b) S 7 ..." the text after the last parenthesis is " S 7 ...", so the state
        // reads as S and the parent as 7. A process that ended before its file was read gives no
        // line and is skipped above.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        if (rest >> state >> parent) parents[pid_t(pid)] = pid_t(parent);
    }
    closedir(proc);
    return parents;
}

std::string DescribeProcess(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string command(std::istreambuf_iterator<char>(in), {});
    // The kernel separates the arguments with NUL bytes; a zombie has an empty command line.
    std::replace(command.begin(), command.end(), '\0', ' ');
    while (!command.empty() && command.back() == ' ')
        command.pop_back();
    if (command.empty()) command = "(ended, not yet reaped)";
    return std::to_string(pid) + " " + command;
}

[[noreturn]] void FailWithErrno(const std::string& what) {
    throw HarnessError(what + ": " + std::strerror(errno));
}

// Polls without a word; WaitUntil is the talking variant.
bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The condition is tested before the clock, so a zero timeout still tests it once, and a
        // sleep that runs past the deadline is followed by one last test.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(PollInterval);
    }
}

UniqueFd UnlinkedTempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "e2e-output-XXXXXX").string();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) FailWithErrno("cannot create a temporary file");
    // The file now lives only as long as a descriptor to it is open, so nothing is left to delete,
    // even after a crash.
    unlink(pattern.c_str());
    return UniqueFd(fd);
}

std::string ReadAll(const UniqueFd& fd) {
    std::string text;
    if (fd.Get() < 0) return text; // the output went elsewhere
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // The child's stdout or stderr is a duplicate of this descriptor and shares its file
        // offset. pread leaves that offset alone; a plain read with a seek would make a running
        // child write in the wrong place.
        ssize_t n = pread(fd.Get(), buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
        offset += n;
    }
    return text;
}

std::vector<std::string> EditedEnvironment(const std::vector<std::string>& edits, Spawn spawn) {
    std::map<std::string, std::string> variables;
    if (spawn == Spawn::Isolated) variables["DBUS_SESSION_BUS_ADDRESS"] = NoSessionBus;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        variables[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    for (const std::string& edit : edits) {
        // "A=1" sets A and a bare "A" removes it. The split is at the first equals sign, so
        // "A=b=c" gives A the value "b=c". Of two edits to one name the later wins.
        auto equals = edit.find('=');
        if (equals == std::string::npos)
            variables.erase(edit);
        else
            variables[edit.substr(0, equals)] = edit.substr(equals + 1);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the given strings, so the vector must stay alive and unchanged while they
// are used. The closing null is the end mark that exec expects.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// In the child between fork and exec only async-signal-safe calls are made. A failure is told
// to the parent as its errno through `report`.
[[noreturn]] void FailInChild(int report) {
    // Saved first, because the write may change errno.
    int error = errno;
    (void)!write(report, &error, sizeof error);
    // Not exit: that would run the exit handlers and flush the stdio buffers copied from the
    // parent.
    _exit(127);
}

// Runs in the forked child and ends in the exec or in FailInChild. The parent's pid is compared
// after the death signal is set, because a parent that ended before then would not trigger it.
[[noreturn]] void BecomeChild(const char* file, char* const* argv, char* const* envp, pid_t parent,
                              int stdoutFd, int stderrFd, const std::vector<PassedFd>& passed,
                              int report) {
    setpgid(0, 0); // a group of its own, so that Kill reaches whatever it starts
    // Ends with the test process, even one killed on a timeout before its destructors ran.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) FailInChild(report);
    struct sigaction defaults {};
    // Ignored signals and the blocked mask survive an exec, so both are reset here; otherwise the
    // program would inherit what the test process had set.
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &defaults, nullptr); // fails harmlessly for SIGKILL and SIGSTOP
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || dup2(input, 0) < 0 || dup2(stdoutFd, 1) < 0 || dup2(stderrFd, 2) < 0)
        FailInChild(report);
    // dup2 leaves close-on-exec off in the new descriptor, so the targets reach the program while
    // the sources close at the exec.
    for (const PassedFd& fd : passed)
        if (dup2(fd.parentFd, fd.childFd) < 0) FailInChild(report);
    execvpe(file, argv, envp);
    FailInChild(report);
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::string_view what) {
    if (PollUntil(condition, timeout)) return true;
    // An empty description makes a timeout silent, for callers that expect one.
    if (what.empty()) return false;
    std::fprintf(stderr, "e2e: gave up after %lld ms waiting for: %.*s\n",
                 static_cast<long long>(timeout.count()), int(what.size()), what.data());
    return false;
}

namespace {

// The deadline decides when the wait has expired; the limit is kept only for the message.
struct OpenWait {
    std::string what;
    std::chrono::milliseconds limit;
    std::chrono::steady_clock::time_point deadline;
};

// The open WaitLimits, by the order they began in, and the thread that watches their deadlines.
struct WaitWatch {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::uint64_t, OpenWait> open;
    std::uint64_t next = 0;

    // Run calls this with the lock held, so the list of open waits cannot change under it. The
    // expired wait is told from the others by its address in the map.
    [[noreturn]] void GiveUp(const OpenWait& expired) {
        std::string text = "e2e: gave up after " + std::to_string(expired.limit.count()) +
                           " ms waiting for: " + expired.what;
        for (const auto& [id, wait] : open)
            if (&wait != &expired) text += "\n  (also waiting for: " + wait.what + ")";
        text += "\ne2e: the test process ends here\n";
        (void)!write(STDERR_FILENO, text.data(), text.size());
        // Its children end with it (their group, and whatever they left behind).
        {
            // While this is held, no Process can fork or spawn a child that would be missed below.
            std::lock_guard children(childrenLock);
            for (pid_t child : ownedChildren)
                kill(-child, SIGKILL), kill(child, SIGKILL);
            for (const auto& [pid, parent] : Parents())
                if (parent == getpid()) kill(pid, SIGKILL);
        }
        // Skips destructors and exit handlers, which could themselves hang on whatever the test
        // was stuck in.
        std::_Exit(124);
    }

    void Run() {
        std::unique_lock held(lock);
        for (;;) {
            if (open.empty()) {
                changed.wait(held);
                continue;
            }
            auto first = open.begin();
            // The wait that began first need not expire first, so the whole map is searched for
            // the nearest deadline. With equal deadlines the older wait is kept.
            for (auto it = open.begin(); it != open.end(); ++it)
                if (it->second.deadline < first->second.deadline) first = it;
            if (std::chrono::steady_clock::now() >= first->second.deadline) GiveUp(first->second);
            // Gives up the lock while sleeping. A notification, the deadline or a spurious wakeup
            // all lead back to the top, where the choice is made afresh.
            changed.wait_until(held, first->second.deadline);
        }
    }

    static WaitWatch& Get() {
        // The first WaitLimit starts the thread; the static's initialisation makes sure that
        // happens once, even with several threads.
        static WaitWatch* watch = [] {
            auto* created = new WaitWatch; // lives as long as the process: the thread uses it
            std::thread([created] { created->Run(); }).detach();
            return created;
        }();
        return *watch;
    }
};

} // namespace

WaitLimit::WaitLimit(std::string what, std::chrono::milliseconds limit) {
    WaitWatch& watch = WaitWatch::Get();
    std::lock_guard held(watch.lock);
    // The ids only go up, so the map's order is the order in which the waits began.
    id_ = watch.next++;
    watch.open[id_] = {std::move(what), limit, std::chrono::steady_clock::now() + limit};
    // The new deadline may come before the one the thread sleeps towards: with 30 s left on an old
    // wait, a new one of 5 s must wake it.
    watch.changed.notify_all();
}

WaitLimit::~WaitLimit() {
    WaitWatch& watch = WaitWatch::Get();
    std::lock_guard held(watch.lock);
    // Done under the lock, so the thread cannot give up on a wait that has already ended.
    watch.open.erase(id_);
    watch.changed.notify_all();
}

ReadOutcome ReadWithLimit(int fd, std::chrono::milliseconds timeout, std::string_view what,
                          const std::function<bool(const std::string&)>& enough) {
    ReadOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Tested before the first read as well, so a condition that holds for empty data reads
    // nothing. Without a condition, reading goes on until the other end closes.
    while (!(enough && enough(outcome.data))) {
        // Worked out again on each round, so interruptions and small pieces of data do not stretch
        // the timeout. Less than a whole millisecond left rounds down to 0 and counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&readable, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0)
            throw HarnessError("gave up after " + std::to_string(timeout.count()) +
                               " ms waiting for " + std::string(what) + " (" +
                               std::to_string(outcome.data.size()) + " bytes came)");
        char buffer[65536];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailWithErrno("cannot read " + std::string(what));
        if (got == 0) {
            // What had come before the end is still returned; the flag tells the caller that no
            // more will follow.
            outcome.ended = true;
            break;
        }
        outcome.data.append(buffer, std::size_t(got));
    }
    return outcome;
}

bool InPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    // An unset PATH is treated as empty, and then nothing is found.
    std::istringstream directories(path ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');)
        if (!directory.empty() &&
            access((directory + "/" + std::string(program)).c_str(), X_OK) == 0)
            return true;
    return false;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test, assigning an object to itself would close its own descriptor.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) close(fd_);
}

int UniqueFd::Release() {
    int fd = fd_;
    // The caller now owns the descriptor; -1 keeps the destructor from closing it.
    fd_ = -1;
    return fd;
}

TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in the string itself, so the pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) FailWithErrno("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Takes the error in place of an exception, which must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Process::Process(std::vector<std::string> argv, std::vector<std::string> environment,
                 std::vector<PassedFd> passedFds)
    : argv_(std::move(argv)) {
    Launch({.environment = std::move(environment), .passedFds = std::move(passedFds)});
}

Process Process::Start(std::vector<std::string> argv, ProcessOptions options) {
    Process process;
    process.argv_ = std::move(argv);
    process.Launch(std::move(options));
    return process;
}

// Throws if the program cannot be started. The descriptor copies and the string arrays are locals
// and last until the spawn function returns, by which time the child has its own.
void Process::Launch(ProcessOptions options) {
    if (argv_.empty()) throw HarnessError("Process: no program given");
    BecomeSubreaper();
    // With an output given, stdout and stderr both go to that descriptor, and Stdout() and
    // Stderr() return empty text.
    if (!options.output) {
        stdout_ = UnlinkedTempFile();
        stderr_ = UnlinkedTempFile();
    }
    const int stdoutFd = options.output ? *options.output : stdout_.Get();
    const int stderrFd = options.output ? *options.output : stderr_.Get();
    // Copies above every target number first, so that no dup2 in the child overwrites a
    // source still needed, and none is a no-op that keeps close-on-exec.
    std::vector<UniqueFd> copies;
    std::vector<PassedFd> passed;
    for (const PassedFd& fd : options.passedFds) {
        // Takes the lowest free number from 100 up, so the target numbers must be below 100. To
        // pass 5 as 6 and 6 as 5, the copies might be 100 and 101, and neither dup2 destroys the
        // other's source.
        int copy = fcntl(fd.parentFd, F_DUPFD_CLOEXEC, 100);
        if (copy < 0) FailWithErrno("cannot pass a descriptor to " + argv_[0]);
        copies.emplace_back(copy);
        passed.push_back({copy, fd.childFd});
    }
    std::vector<std::string> env = EditedEnvironment(options.environment, options.spawn);
    std::vector<char*> envp = PointersTo(env);
    // exec wants writable strings, so it gets a copy, and argv_ stays intact for the error
    // messages.
    std::vector<std::string> args = argv_;
    std::vector<char*> argp = PointersTo(args);
    if (options.spawn == Spawn::Timed)
        SpawnTimed(argp.data(), envp.data(), stdoutFd, stderrFd, passed);
    else
        SpawnIsolated(argp.data(), envp.data(), stdoutFd, stderrFd, passed);
}

// Returns once the exec has succeeded, so a program that cannot be started is an exception here
// and not a strange exit code later. The child gets its own process group, default signal handling
// and a death signal.
void Process::SpawnIsolated(char* const* argv, char* const* envp, int stdoutFd, int stderrFd,
                            const std::vector<PassedFd>& passed) {
    int reportFds[2];
    if (pipe2(reportFds, O_CLOEXEC) != 0) FailWithErrno("cannot make a pipe");
    UniqueFd reportRead(reportFds[0]);
    UniqueFd reportWrite(reportFds[1]);

    const pid_t parent = getpid();
    {
        std::lock_guard lock(childrenLock);
        pid_ = fork();
        if (pid_ < 0) FailWithErrno("cannot fork for " + argv_[0]);
        if (pid_ == 0)
            BecomeChild(argv[0], argv, envp, parent, stdoutFd, stderrFd, passed, reportWrite.Get());
        ownedChildren.insert(pid_);
    }
    // Parent and child both make this call, so it does not matter which runs first; the one that
    // comes too late fails without harm.
    setpgid(pid_, pid_); // also here, so that Kill finds the group at once
    // The parent's copy of the write end must close, or the read below would not see the end of
    // the pipe after the exec.
    reportWrite = UniqueFd();
    int error = 0;
    ssize_t got = -1;
    // The pipe closes at the exec, or carries why the exec failed.
    pollfd report{reportRead.Get(), POLLIN, 0};
    int ready = 0;
    while ((ready = poll(&report, 1, int(DefaultTimeout.count()))) < 0 && errno == EINTR) {
    }
    if (ready == 0) {
        Kill();
        throw HarnessError("gave up after " + std::to_string(DefaultTimeout.count()) +
                           " ms waiting for " + argv_[0] + " to start");
    }
    while ((got = read(reportRead.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // Zero bytes mean that the exec closed the pipe; otherwise the child's errno has arrived.
    if (got > 0) { // exec failed: the child has ended
        Reap();
        throw HarnessError("cannot start " + argv_[0] + ": " + std::strerror(error));
    }
}

// Goes through posix_spawnp without attributes, so the child stays in the test's process group and
// gets no death signal. Kill's signal to the group then finds no such group, and its second
// signal, to the pid itself, ends the child.
void Process::SpawnTimed(char* const* argv, char* const* envp, int stdoutFd, int stderrFd,
                         const std::vector<PassedFd>& passed) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    // The actions run in the order they were added, so the passed descriptors come after the
    // standard three.
    for (const PassedFd& fd : passed)
        posix_spawn_file_actions_adddup2(&actions, fd.parentFd, fd.childFd);
    int error = 0;
    {
        std::lock_guard lock(childrenLock);
        // posix_spawnp returns the error number itself and need not set errno, hence the
        // strerror(error) below.
        error = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, envp);
        if (error == 0) ownedChildren.insert(pid_);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        // Marks that there is no child, so that Running and Kill do nothing.
        pid_ = -1;
        throw HarnessError("cannot start " + argv_[0] + ": " + std::strerror(error));
    }
}

Process::~Process() {
    Kill();
}

// The source's pid becomes -1, so its destructor does not kill the child that has moved here.
Process::Process(Process&& other) noexcept
    : argv_(std::move(other.argv_)), pid_(std::exchange(other.pid_, -1)), reaped_(other.reaped_),
      status_(other.status_), stdout_(std::move(other.stdout_)), stderr_(std::move(other.stderr_)) {
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far must go first: once pid_ is overwritten, nothing could signal or
        // reap it.
        Kill();
        argv_ = std::move(other.argv_);
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = other.reaped_;
        status_ = other.status_;
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

// Learns whether the child has ended without reaping it, and remembers the answer in status_.
bool Process::Peek() {
    if (status_) return true;
    siginfo_t info{};
    // WNOWAIT: the child stays a zombie, so its pid and group id cannot be reused before Kill.
    if (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
        return false;
    // Exit codes are stored as they are and signals as negatives: exit code 3 gives 3, death by
    // SIGKILL gives -9. DescribeExit reads the same encoding.
    status_ = info.si_code == CLD_EXITED ? info.si_status : -info.si_status;
    return true;
}

void Process::Reap() {
    if (reaped_) return;
    int status = 0;
    // Called once the child has ended or has been sent SIGKILL: only a process stuck in the
    // kernel takes longer.
    const bool reaped =
        PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, DefaultTimeout);
    if (!reaped) {
        std::fprintf(stderr, "e2e: gave up after %lld ms waiting for %s (pid %d) to end\n",
                     static_cast<long long>(DefaultTimeout.count()), argv_[0].c_str(), int(pid_));
        status = SIGKILL; // reported as killed; the process is left to the system
    }
    // A status already found by Peek is kept. After a timeout the bare SIGKILL reads as a raw wait
    // status, so it decodes to -9.
    if (!status_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    reaped_ = true;
    std::lock_guard lock(childrenLock);
    // Erased only after the wait, so that EndStrays does not take the ended child for a stray and
    // reap it first. A child that Reap gave up on leaves the set too and from then on counts as a
    // stray.
    ownedChildren.erase(pid_);
}

bool Process::Running() {
    return pid_ > 0 && !reaped_ && !Peek();
}

// Does not reap: the group can still be signalled afterwards. An empty result means a timeout, or
// that no child was started.
std::optional<int> Process::WaitForExit(std::chrono::milliseconds timeout) {
    if (!PollUntil([this] { return !Running(); }, timeout)) return std::nullopt;
    return status_;
}

int Process::Terminate(std::chrono::milliseconds grace) {
    if (Running()) {
        kill(pid_, SIGTERM);
        kill(pid_, SIGCONT); // a stopped child would hold the SIGTERM until the grace is over
        if (!WaitForExit(grace)) Kill();
    }
    // Needed even after a clean exit, since processes the child started may still run in its
    // group. If Kill has already run above, this returns at once.
    Kill();                     // the rest of its group, then the reaping
    return status_.value_or(0); // no status: no child was started, so none failed
}

void Process::Kill() {
    // After the reaping the pid may belong to another process, so it must not be signalled again.
    if (pid_ <= 0 || reaped_) return;
    kill(-pid_, SIGKILL); // the group (the child leads it)
    kill(pid_, SIGKILL);
    Reap();
}

void Process::Stop() {
    if (!Running()) throw HarnessError(argv_[0] + " has ended; it cannot be stopped");
    kill(pid_, SIGSTOP);
    // SIGSTOP takes effect some time after kill returns, so the stop itself is waited for. WNOWAIT
    // leaves the child's state as it is for later waits.
    const bool stopped = PollUntil(
        [&] {
            siginfo_t info{};
            return waitid(P_PID, id_t(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == pid_;
        },
        DefaultTimeout);
    if (!stopped)
        throw HarnessError("gave up after " + std::to_string(DefaultTimeout.count()) +
                           " ms waiting for " + argv_[0] + " to stop");
}

void Process::Continue() {
    Signal(SIGCONT);
}

void Process::Signal(int signal) const {
    // The same guard as in Kill: a reaped pid may have a new owner.
    if (pid_ > 0 && !reaped_) kill(pid_, signal);
}

std::string Process::Stdout() const {
    return ReadAll(stdout_);
}

std::string Process::Stderr() const {
    return ReadAll(stderr_);
}

// Kills what the tests left behind and returns a description of each process it found. Children
// owned by a living Process are spared.
std::vector<std::string> EndStrays(std::chrono::milliseconds timeout) {
    std::vector<std::string> ended;
    std::set<pid_t> seen;
    // Only the test's own children are signalled: an unreaped child's PID cannot pass to
    // another process. What a stray started becomes the test's child once the stray is gone,
    // and is ended in a later round.
    auto strays = [&] {
        // A child being started is either not forked yet or already in ownedChildren, so it cannot
        // look like a stray.
        std::lock_guard lock(childrenLock);
        std::vector<pid_t> found;
        for (const auto& [pid, parent] : Parents())
            if (parent == getpid() && !ownedChildren.contains(pid)) found.push_back(pid);
        for (pid_t pid : found) {
            // Described before the kill, while its command line can still be read. A stray can
            // turn up in several rounds; the set makes sure it is listed once.
            if (seen.insert(pid).second) ended.push_back(DescribeProcess(pid));
            kill(pid, SIGKILL);
            // Does not block: a stray that has not ended yet is found and waited for again in the
            // next round.
            while (waitpid(pid, nullptr, WNOHANG) < 0 && errno == EINTR) {
            }
        }
        // Includes those just killed, so the wait is over only after a round that finds no stray
        // at all.
        return found;
    };
    if (!PollUntil([&] { return strays().empty(); }, timeout)) {
        std::string left;
        for (const std::string& process : Descendants())
            left += "\n  " + process;
        throw HarnessError("gave up after " + std::to_string(timeout.count()) +
                           " ms waiting for the processes left behind to end:" + left);
    }
    return ended;
}

// Walks down from the test process through one snapshot of /proc, so the children a Process owns
// are listed as well as the strays.
std::vector<std::string> Descendants() {
    const auto parents = Parents();
    std::vector<std::string> found;
    std::vector<pid_t> below{getpid()};
    while (!below.empty()) {
        const pid_t ancestor = below.back();
        below.pop_back();
        for (const auto& [pid, parent] : parents)
            if (parent == ancestor) {
                found.push_back(DescribeProcess(pid));
                below.push_back(pid);
            }
    }
    return found;
}

// Starts the daemon and returns once it is listening, so that clients can connect straight away.
SessionBus::SessionBus(const std::filesystem::path& socket, std::vector<std::string> environment,
                       std::chrono::milliseconds timeout)
    : address_("unix:path=" + socket.string()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) FailWithErrno("cannot make a pipe");
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // It prints its address once it listens: that line is the sign that it is ready.
    daemon_ =
        Process::Start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                        "--address=" + address_, "--print-address=3"},
                       {.environment = std::move(environment), .passedFds = {{writeEnd.Get(), 3}}});
    // With this copy closed, the daemon holds the write end, and its early death shows as the end
    // of the data and not as a timeout.
    writeEnd = UniqueFd();
    const ReadOutcome printed = ReadWithLimit(
        readEnd.Get(), timeout, "the session bus at " + socket.string() + " to listen",
        [](const std::string& data) { return data.find('\n') != std::string::npos; });
    // Reading stops at the first newline, so an end seen here means that no full address line
    // came.
    if (printed.ended)
        throw HarnessError("dbus-daemon ended before it listened (" +
                           DescribeExit(daemon_.WaitForExit()) + "): " + daemon_.Stderr());
}

// Takes the encoding made by Peek and Reap: 3 gives "exit code 3", and -9 is described as signal 9
// with the system's name for it.
std::string DescribeExit(std::optional<int> status) {
    if (!status) return "still running";
    if (*status >= 0) return "exit code " + std::to_string(*status);
    return "killed by signal " + std::to_string(-*status) + " (" + strsignal(-*status) + ")";
}

} // namespace harness
