#include "Compositors.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

namespace bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using harness::HarnessError;
using harness::InPath;
using harness::Process;

constexpr uid_t Nobody = 65534;

// The processes whose parent is `pid` and whose command name is `comm`.
std::vector<pid_t> ChildrenNamed(pid_t pid, const std::string& comm) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        const pid_t child = std::atoi(entry->d_name);
        if (child <= 0) continue;
        const std::string stat = ReadText("/proc/" + std::to_string(child) + "/stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid && stat.substr(open + 1, close - open - 1) == comm)
            found.push_back(child);
    }
    closedir(proc);
    return found;
}

// sway, headless, software rendering, with its XWayland (started by wlroots at the first X
// client; the configuration's xhost, which lets root's clients in, is that client). sway looks
// for a free X display among the first 33 only; where other X servers hold them all it runs
// without XWayland, and the native figures are taken all the same.
class Sway final : public Compositor {
public:
    Sway() : Compositor("sway") {
        if (!InPath("sway") || !InPath("xhost"))
            throw HarnessError("sway or xhost is not installed");
        std::vector<std::string> argv;
        if (geteuid() == 0) {
            if (chown(Runtime().c_str(), Nobody, Nobody) != 0)
                throw HarnessError("cannot hand the runtime directory to nobody");
            argv = {"setpriv", "--reuid=" + std::to_string(Nobody),
                    "--regid=" + std::to_string(Nobody), "--clear-groups", "--pdeathsig=KILL"};
        }
        const fs::path config = Runtime() / "config";
        std::ofstream(config) << "xwayland enable\n"
                                 "output HEADLESS-1 resolution 1024x768 position 0 0\n"
                                 "exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; "
                                 "printf \"%s\\n\" \"${DISPLAY-}\" > "
                              << (Runtime() / "display").string() << "'\n";
        argv.insert(argv.end(), {"sway", "-c", config.string()});
        process_ =
            Process(argv, {"HOME=" + Runtime().string(), "XDG_RUNTIME_DIR=" + Runtime().string(),
                           "XDG_CONFIG_HOME=" + Runtime().string(), "WLR_BACKENDS=headless",
                           "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "DISPLAY",
                           "WAYLAND_DISPLAY", "SWAYSOCK"});
        Await(
            [&] {
                std::string text = ReadText(Runtime() / "display");
                if (text.empty() || text.back() != '\n') return false;
                text.pop_back();
                xDisplay_ = text;
                return true;
            },
            "sway's XWayland display (empty where it has none)");
        for (const auto& entry : fs::directory_iterator(Runtime()))
            if (entry.path().filename().string().starts_with("wayland-") && entry.is_socket())
                socket_ = entry.path();
        if (socket_.empty()) throw HarnessError("sway made no socket");
        ReadVersion("sway");
    }
};

// KWin, headless (--virtual), with its XWayland, on a session bus of its own. The packaged
// binary carries a file capability a sandbox may refuse to exec: a copy of it runs.
class KWin final : public Compositor {
public:
    explicit KWin(bool permissionChecks) : Compositor("KWin") {
        const fs::path installed = "/usr/bin/kwin_wayland";
        if (!fs::exists(installed)) throw HarnessError("kwin_wayland is not installed");
        const fs::path kwin = Runtime() / "bin" / "kwin_wayland";
        fs::create_directories(kwin.parent_path());
        fs::copy_file(installed, kwin);
        const std::string runtime = Runtime().string();
        bus_ = std::make_unique<harness::SessionBus>(
            Runtime() / "bus",
            std::vector<std::string>{"HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime,
                                     "XDG_CONFIG_HOME=" + runtime});
        // KWin starts the program named last once XWayland runs, with DISPLAY set.
        const fs::path tell = Runtime() / "bin" / "tell-display";
        std::ofstream(tell) << "#!/bin/sh\nprintf 'DISPLAY=%s\\n' \"$DISPLAY\"\n";
        fs::permissions(tell, fs::perms::owner_all);
        std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime,
                                                "HOME=" + runtime,
                                                "XDG_CONFIG_HOME=" + runtime,
                                                bus_->Variable(),
                                                "DISPLAY",
                                                "WAYLAND_DISPLAY",
                                                "QT_QPA_PLATFORM",
                                                "KWIN_WAYLAND_NO_PERMISSION_CHECKS"};
        if (!permissionChecks) environment.push_back("KWIN_WAYLAND_NO_PERMISSION_CHECKS=1");
        process_ = Process({kwin.string(), "--virtual", "--xwayland", "--socket", "wayland-bench",
                            "--width", "1024", "--height", "768", "--no-lockscreen",
                            "--no-global-shortcuts", tell.string()},
                           environment);
        Await(
            [&] {
                std::smatch match;
                const std::string out = process_.Stdout();
                if (!std::regex_search(out, match, std::regex("(^|\\n)(?:DISPLAY=)?(:[0-9]+)\\n")))
                    return false;
                xDisplay_ = match[2].str();
                return true;
            },
            "KWin's XWayland");
        socket_ = Runtime() / "wayland-bench";
        ReadVersion(kwin.string());
    }
};

} // namespace

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Compositor::Compositor(std::string name) : name_(std::move(name)), runtime_("bench-wayland") {}

Compositor::~Compositor() {
    process_.Terminate(); // by its PID; what it started ends with it, or below
    try {
        harness::EndStrays();
    } catch (const HarnessError& error) {
        std::fprintf(stderr, "bench_wayland: %s\n", error.what());
    }
}

// wlroots starts XWayland by a double fork, so that it becomes the harness's child (a child
// subreaper, harness/Process.h); KWin starts it as its own child.
std::optional<pid_t> Compositor::XWaylandPid() const {
    for (pid_t parent : {Pid(), getpid()})
        if (auto found = ChildrenNamed(parent, "Xwayland"); !found.empty()) return found.front();
    return std::nullopt;
}

std::vector<std::string> Compositor::WaylandEnvironment() const {
    return {"XDG_RUNTIME_DIR=" + Runtime().string(), "WAYLAND_DISPLAY=" + socket_.string(),
            "DISPLAY", "WAYLAND_SOCKET"};
}

std::vector<std::string> Compositor::X11Environment() const {
    return {"DISPLAY=" + xDisplay_, "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XAUTHORITY"};
}

void Compositor::Await(const std::function<bool()>& ready, const std::string& what) {
    if (harness::WaitUntil([&] { return ready() || !process_.Running(); }, 30s, what) &&
        process_.Running())
        return;
    const std::string log = Log();
    throw HarnessError(name_ + ": " + what + " never came; its log ends: " +
                       (log.size() > 600 ? log.substr(log.size() - 600) : log));
}

void Compositor::ReadVersion(const std::string& program) {
    Process version({program, "--version"});
    version.WaitForExit();
    version_ = version.Stdout();
    while (!version_.empty() && version_.back() == '\n')
        version_.pop_back();
}

std::unique_ptr<Compositor> StartSway() {
    return std::make_unique<Sway>();
}

std::unique_ptr<Compositor> StartKWin(bool permissionChecks) {
    return std::make_unique<KWin>(permissionChecks);
}

} // namespace bench
