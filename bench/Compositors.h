// The headless Wayland compositors the Wayland figures are taken on, each started by the harness
// in a runtime directory and on a socket of its own, with its XWayland, and ended by its PID:
// sway (as nobody where the harness runs as root, since sway refuses root) and KWin.
#pragma once

#include "harness/Process.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace bench {

std::string ReadText(const std::filesystem::path& path);

class Compositor {
public:
    virtual ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Version() const { return version_; }
    pid_t Pid() const { return process_.Pid(); }
    std::optional<pid_t> XWaylandPid() const;
    // The environments of a native client and of an X11 client of it (edits of the harness's
    // own environment).
    std::vector<std::string> WaylandEnvironment() const;
    std::vector<std::string> X11Environment() const;
    // Whether its XWayland runs: sway runs without one where it finds no free X display.
    bool HasXWayland() const { return !xDisplay_.empty(); }
    const std::filesystem::path& Socket() const { return socket_; }
    const std::filesystem::path& Runtime() const { return runtime_.Path(); }
    std::string Log() const { return process_.Stdout() + process_.Stderr(); }

protected:
    explicit Compositor(std::string name);
    // Waits until `ready` holds; throws HarnessError, with the log's end, when the compositor
    // ends first or it does not within 30 s.
    void Await(const std::function<bool()>& ready, const std::string& what);
    void ReadVersion(const std::string& program);

    std::string name_;
    std::string version_;
    harness::TempDir runtime_;
    std::unique_ptr<harness::SessionBus> bus_;
    harness::Process process_;
    std::filesystem::path socket_;
    std::string xDisplay_;
};

// Throws harness::HarnessError where the compositor is not installed or does not come up.
std::unique_ptr<Compositor> StartSway();
// `permissionChecks`: whether KWin keeps its restricted interfaces from ordinary clients (as a
// session does) or offers every interface to every client (KWIN_WAYLAND_NO_PERMISSION_CHECKS).
std::unique_ptr<Compositor> StartKWin(bool permissionChecks = false);

} // namespace bench
