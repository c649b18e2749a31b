// What the reliability tests measure of a running program from outside: its CPU time and
// resident memory from /proc, and what it holds in the X server (X-Resource extension).
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace reliability {

// User plus system CPU time so far, in seconds; also of a zombie. nullopt once it is reaped.
std::optional<double> CpuSeconds(pid_t pid);

// VmRSS from /proc/PID/status, in KiB; nullopt when the process is gone.
std::optional<long> ResidentKiB(pid_t pid);

// How many resources of each type ("WINDOW", "PIXMAP", "GC", "PICTURE"...) the client that
// created `window` holds in the server; nullopt without the X-Resource extension or when no
// client owns the window.
std::optional<std::map<std::string, int>> ServerResources(Display* display, Window window);

} // namespace reliability
