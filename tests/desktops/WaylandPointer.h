// A pointer device of a Wayland compositor's, made through the protocol it offers for that:
// wlroots' virtual pointer, or KWin's fake input; and with it a keyboard, through wlroots'
// virtual keyboard or the same fake input.
#pragma once

#include "Desktop.h"

#include <filesystem>

struct wl_display;
struct wl_registry;

namespace e2e {

class WaylandPointer final : public Pointer {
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
    void Flush() override;
    // A press and release of the key with Linux input code `key` (KEY_ESC, KEY_O), as a US
    // keyboard types it.
    void TapKey(std::uint32_t key);
    // The keyboard made now, before a program starts: a seat without one has no keyboard to
    // give it.
    void StartKeyboard();

    struct Globals;

private:
    void Button(unsigned button, bool pressed);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::unique_ptr<Globals> globals_;
    int width_;
    int height_;
    Point at_{}; // where the last motion put the pointer
};

} // namespace e2e
