/*
 * Samples a process from outside, through text files in /proc and through the X server's own
 * accounts. Each probe is a single reading that keeps no state, so a caller compares two of them
 * to see growth. What cannot be read comes back as nullopt rather than as zero.
 */
#include "Probes.h"

#include <unistd.h>

#ifdef NUBERAPONUKA_HAVE_XRES
#include <X11/extensions/XRes.h>
#endif

#include <fstream>
#include <memory>
#include <sstream>

namespace reliability {

std::optional<double> CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // "pid (comm) state ..." — comm may hold spaces and parentheses, so fields count from the
    // last ')'. utime and stime are fields 14 and 15, the 12th and 13th after it.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // A line that is too short leaves the stream failed, so the check after the loop covers the
    // skipped fields too.
    for (int i = 0; i < 11; ++i)
        fields >> field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    // The kernel counts in clock ticks: 150 user and 50 system ticks at 100 a second give 2.0.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

std::optional<long> ResidentKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    // stol skips the blanks and stops at the unit: "VmRSS:  5120 kB" gives 5120. A zombie has no
    // such line.
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return std::nullopt;
}

#ifndef NUBERAPONUKA_HAVE_XRES
std::optional<std::map<std::string, int>> ServerResources(Display*, Window) {
    return std::nullopt;
}
#else
std::optional<std::map<std::string, int>> ServerResources(Display* display, Window window) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)) return std::nullopt;

    int clientCount = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &clientCount, &clients)) return std::nullopt;
    const std::unique_ptr<XResClient, int (*)(void*)> ownedClients(clients, XFree);
    XID base = 0;
    bool found = false;
    // The server gives each client a range of ids, and the mask covers the bits the client chooses
    // itself. With mask 0x1fffff, window 0x400007 belongs to base 0x400000.
    for (int i = 0; i < clientCount && !found; ++i)
        if ((window & ~clients[i].resource_mask) == clients[i].resource_base) {
            base = clients[i].resource_base;
            found = true;
        }
    if (!found) return std::nullopt;

    int typeCount = 0;
    XResType* types = nullptr;
    if (!XResQueryClientResources(display, base, &typeCount, &types)) return std::nullopt;
    const std::unique_ptr<XResType, int (*)(void*)> ownedTypes(types, XFree);
    std::map<std::string, int> counts;
    for (int i = 0; i < typeCount; ++i) {
        // Xlib allocates the name, so it is freed once the map has its copy.
        char* name = XGetAtomName(display, types[i].resource_type);
        if (!name) continue;
        counts[name] = int(types[i].count);
        XFree(name);
    }
    return counts;
}
#endif

} // namespace reliability
