// A pointer device and a keyboard of a Wayland compositor's, made through the protocols it
// offers for that: wlroots' virtual pointer and the virtual keyboard, or KWin's fake input.
#pragma once

#include "Desktop.h"

#include <filesystem>
#include <string_view>

struct wl_display;
struct wl_registry;

namespace e2e {

// wl_display_roundtrip, with a limit: it would wait for ever on a compositor that hangs. Throws
// HarnessError, naming `what` it waited for, where the compositor does not answer.
void Roundtrip(wl_display* display, std::string_view what);

class WaylandPointer final : public Pointer, public Keyboard {
public:
    // Connects to the compositor at `socket`; throws DesktopUnavailable when it offers neither
    // protocol. `width` × `height` is the output the absolute positions are on.
    WaylandPointer(const std::filesystem::path& socket, int width, int height);
    ~WaylandPointer() override;
    WaylandPointer(const WaylandPointer&) = delete;
    WaylandPointer& operator=(const WaylandPointer&) = delete;

    void MoveTo(Point screen) override;
    // For native clients: one absolute motion to `screen` (MoveTo goes a pixel at a time on
    // sway), and a relative one by `delta`, as a mouse moves.
    void JumpTo(Point screen);
    void MoveBy(Point delta);
    void Press(unsigned button) override;
    void Release(unsigned button) override;
    // Keys, where the compositor offers a keyboard too (HasKeyboard).
    bool HasKeyboard() const;
    void Press(KeySym key) override { Key(key, true); }
    void Release(KeySym key) override { Key(key, false); }
    void Flush() override;

    struct Globals;

private:
    void Button(unsigned button, bool pressed);
    void Key(KeySym key, bool pressed);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::unique_ptr<Globals> globals_;
    int width_;
    int height_;
    Point at_{}; // where the last motion put the pointer
};

} // namespace e2e
