// An Xvfb of the harness's own (or an Xorg, where a test needs real RandR outputs), on a display
// number above :32, which the server takes only where it is free: runs side by side never meet,
// and the low numbers stay free for the compositors' XWaylands (wlroots' looks no higher).
#pragma once

#include "harness/Process.h"

#include <filesystem>
#include <optional>
#include <string>

namespace harness {

struct XvfbOptions {
    int width = 1024;
    int height = 768;           // always 24 bits deep
    bool shapeExtension = true; // false: the server offers no SHAPE extension
    // Where the server's stdout and stderr go; without it they are kept for Log().
    std::optional<int> output = std::nullopt;
    // Xorg in place of Xvfb, with this configuration (say, of the dummy video driver, whose
    // outputs xrandr can lay out as monitors); its log goes beside it. width and height are then
    // the configuration's to set.
    std::optional<std::filesystem::path> dummyXorgConfig = std::nullopt;
};

// Started by the constructor, which returns once the server accepts connections; ended (SIGTERM)
// by the destructor. Throws HarnessError when it does not come up.
class Xvfb {
public:
    explicit Xvfb(XvfbOptions options = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& DisplayName() const { return displayName_; } // ":N"
    // What the server wrote, for failure messages.
    std::string Log() const { return server_.Stderr(); }
    // Ends the server at once, its clients' connections with it.
    void Kill() { server_.Kill(); }

private:
    // Starts the server on `number`; nothing when that number is taken.
    std::optional<std::string> TryDisplay(const XvfbOptions& options, int number);

    Process server_;
    std::string displayName_;
};

} // namespace harness
