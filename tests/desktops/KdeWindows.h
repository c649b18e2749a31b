// KWin's windows as a taskbar sees them, through org_kde_plasma_window_management (offered to
// the tests' KWin, which runs without its permission checks), and an ordinary window of the
// test's own, of one colour, placed through the plasma shell: something to stack over the
// program's window.
#pragma once

#include "Desktop.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace e2e {

// The socket of `desktop`'s compositor, from its clients' environment.
std::filesystem::path WaylandSocketOf(const Desktop& desktop);

class KdeTaskbar {
public:
    // Throws DesktopUnavailable where the compositor offers no window management to look with.
    explicit KdeTaskbar(const std::filesystem::path& socket);
    ~KdeTaskbar();
    KdeTaskbar(const KdeTaskbar&) = delete;
    KdeTaskbar& operator=(const KdeTaskbar&) = delete;

    // What a taskbar knows of one window.
    struct Entry {
        std::string title;
        std::string appId;
        std::string iconName; // the icon's in the icon theme, where KWin found a themed one
        std::uint32_t state = 0;
        bool stateKnown = false;
        std::uint32_t pid = 0;
        std::optional<Rect> geometry;
        bool unmapped = false;
        // Whether it skips the taskbar (org_kde_plasma_window_management.state.skiptaskbar).
        bool SkipsTaskbar() const { return state & (1u << 12); }
    };

    // The windows KWin tells of now (each a round trip fresher), unmapped ones left out.
    std::vector<Entry> Entries();
    // Asks KWin to close the window titled `title`, as a taskbar entry's Close does.
    void Close(const std::string& title);

    struct Window {
        org_kde_plasma_window* window = nullptr;
        Entry entry;
    };

private:
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    org_kde_plasma_window_management* management_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>> windows_; // by KWin's id
};

// An ordinary window of one colour, mapped on top at `place` for as long as it lives.
class ColourWindow {
public:
    ColourWindow(const std::filesystem::path& socket, Rect place, std::uint32_t colour);
    ~ColourWindow();
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;

    // Answers what the compositor asked meanwhile (its pings: a window that answers none is
    // drawn as one that hangs).
    void Serve();

    struct Objects;

private:
    wl_display* display_ = nullptr;
    std::unique_ptr<Objects> objects_;
};

} // namespace e2e
