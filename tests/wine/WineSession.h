// The Windows executable under Wine on a server of the end-to-end harness: one Wine prefix for
// the whole test run, and one run of the program in it per test.
#pragma once

#include "Harness.h"

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wine {

using namespace std::chrono_literals;

// Wine is slower to answer than a native program: its first process of a run starts the
// wineserver and the services of the prefix.
inline constexpr std::chrono::milliseconds StartTimeout = 120s;
inline constexpr std::chrono::milliseconds WineTimeout = 30s;

// Why the Wine tests cannot run here (for a skip), or "" when they can.
std::string MissingWine();

// A Wine prefix in a temporary directory, made once per test run by `wineboot -i` under an X
// server of its own; removed at exit. A prefix that could not be made is an error for every test.
class WinePrefix {
public:
    static WinePrefix& Get();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // WINEPREFIX and the settings every Wine process of the tests runs with.
    std::vector<std::string> Environment() const;
    // Ends every process of the prefix, wineserver included, and waits until it has.
    void EndAll() const;
    // The screen density Wine tells programs started after this, as the Display control panel
    // sets it (LogPixels); 96 is Wine's own default.
    void SetDpi(int dpi) const;

private:
    WinePrefix();
    e2e::TempDir directory_{"wine-prefix"};
};

// The prefix's density set for a scope, and back to 96 after it.
class PrefixDpi {
public:
    explicit PrefixDpi(int dpi) { WinePrefix::Get().SetDpi(dpi); }
    ~PrefixDpi();
    PrefixDpi(const PrefixDpi&) = delete;
    PrefixDpi& operator=(const PrefixDpi&) = delete;
};

// One run of the executable on `server`: started with `wine` (after `launcher`, such as
// {"start", "/min", "/wait"}), and found by its windows. The destructor ends it and everything of
// the prefix with it.
class WineProgram {
public:
    // Waits until the form's window is viewable, unless `expectForm` is false; throws
    // e2e::HarnessError when it does not come.
    WineProgram(e2e::XServer& server, std::vector<std::string> launcher = {},
                bool expectForm = true);
    ~WineProgram();
    WineProgram(const WineProgram&) = delete;
    WineProgram& operator=(const WineProgram&) = delete;

    Display* display() const { return server_.display(); }
    e2e::Process& Process() { return *process_; }
    // The X windows Wine made for the form, while it is viewable, and for the one-pixel
    // application window (minimized, it is not viewable), or None. Both carry the title.
    Window Form();
    Window ApplicationWindow(bool viewable = true);

    std::optional<e2e::Rect> Geometry();
    e2e::Point OnScreen(e2e::Point picturePixel);
    // Every input event so far has reached Wine.
    bool Barrier();

    std::set<Window> Popups() const;
    // A right click at `screen`, then the menu that opens; None when none does.
    Window OpenMenu(e2e::Point screen);
    // Opens the menu at `at` (else on the fish) and picks the entry by its access key; returns
    // whether the menu came and went again.
    bool PickFromMenu(KeySym accessKey, std::optional<e2e::Point> at = std::nullopt);
    Window FindViewable(std::string_view caption) const;

    // A failure message's details: a screenshot and what the program said.
    std::string Diagnostics(std::string_view name);

private:
    // A window named `caption`; `onePixel`, when given, says whether it is the one-pixel
    // application window.
    Window FindOwn(std::string_view caption, bool viewable,
                   std::optional<bool> onePixel = std::nullopt) const;

    e2e::XServer& server_;
    std::unique_ptr<e2e::Process> process_;
    Window form_ = None;
    Window application_ = None;
};

} // namespace wine
