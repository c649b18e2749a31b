// The desktops people run, each started headless by the test that uses it: an X window manager
// on an Xvfb of its own, or a Wayland compositor with its XWayland. A test sees every desktop
// through this one face: the X display the program runs on, the desktop's own screenshot, and
// pointer input made where the desktop takes it.
#pragma once

#include "Harness.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// What lies below the program in these tests: no colour of the picture, nor black, white or the
// key colour.
inline constexpr std::uint32_t BackdropColour = 0x2F6F4F;

// The desktop cannot run on this machine (a package missing, a sandbox refusing it): the test
// is skipped with this reason, never failed and never left waiting.
class DesktopUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pointer input as the desktop takes it from a device: XTest on a plain X server, a virtual
// device of the compositor's under Wayland (XTest inside XWayland reaches the X clients but
// never the compositor, which runs moves, focus and stacking).
class Pointer {
public:
    virtual ~Pointer() = default;
    virtual void MoveTo(Point screen) = 0;
    virtual void Press(unsigned button) = 0;
    virtual void Release(unsigned button) = 0;
    // Returns once the desktop has taken in every input made so far.
    virtual void Flush() = 0;
};

// Keys as the desktop takes them from a keyboard: XTest on a plain X server, a virtual keyboard
// of the compositor's under Wayland (XTest inside XWayland reaches the X clients, but never
// the compositor, whose own keyboard follows its own focus).
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual void Press(KeySym key) = 0;
    virtual void Release(KeySym key) = 0;
    // Returns once the desktop has taken in every key made so far.
    virtual void Flush() = 0;
};

// The Linux input code of the key that types `key` on a US keyboard (letters, Escape, Return,
// space, the arrows, Home, End, the left Shift); throws HarnessError for another.
std::uint32_t EvdevKey(KeySym key);

// Input by XTest: on a plain X server, what any device makes; inside an XWayland, input that
// reaches the X clients but never the compositor.
class XTestInput final : public Pointer, public Keyboard {
public:
    explicit XTestInput(Display* display) : display_(display) {}
    void MoveTo(Point screen) override;
    void Press(unsigned button) override;
    void Release(unsigned button) override;
    void Press(KeySym key) override;
    void Release(KeySym key) override;
    void Flush() override;

private:
    Display* display_;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    const std::string& Name() const { return name_; }
    // The X server the program runs on: Xvfb, or the compositor's XWayland.
    Display* display() const { return display_; }
    std::string DisplayVariable() const { return "DISPLAY=" + displayName_; }
    int Width() const { return 1024; }
    int Height() const { return 768; }

    // What the screen shows in `area`, as the desktop itself would capture it; throws
    // HarnessError when it cannot be had.
    virtual Image Capture(Rect area) = 0;
    // Pointer input, or nullptr where the desktop offers no way in.
    virtual Pointer* pointer() = 0;
    // Keyboard input where the pointer's comes from, or nullptr where the desktop offers none.
    virtual Keyboard* keyboard() = 0;
    // Whether a window manager or compositor puts frames, shadows or stacking of its own in:
    // a plain Xvfb is not a desktop of this suite.
    virtual bool Composited() const = 0;
    // The desktop's own command to close `window` (its close button, its kill binding).
    virtual void Close(Window window);
    // Where the desktop shows the top-left corner of `window`'s contents now.
    virtual std::optional<Point> PlaceOf(Window window);
    // Whether the desktop's own background is BackdropColour, where no window can be put below
    // the program's (a compositor that places every window itself).
    virtual bool PaintsBackdrop() const { return false; }
    // Whether a window below the program's is best made a desktop-type window (kept below and
    // where it asks to be), or an ordinary one that a tiling compositor lays over the output.
    virtual bool BackdropIsDesktopWindow() const { return true; }
    // The rectangle of the desktop's decoration around `window` (title bar, borders): the
    // window manager's frame, or the window itself where nothing is put around it.
    virtual std::optional<Rect> FrameOf(Window window);
    // Round trip through whatever manages the X windows (a window manager, a compositor's own),
    // where it answers one; false on a timeout. Once it returns, the manager has handled what
    // the X clients asked of it before, a move request among them, and passed on the input it
    // holds back.
    virtual bool Sync();

    // What a native client of the desktop's Wayland compositor needs in its environment (its
    // runtime directory and socket), or nothing where the desktop is no Wayland compositor.
    virtual std::vector<std::string> WaylandClientEnvironment() const { return {}; }

    // Whether the desktop's compositor offers layer-shell, where the program runs natively
    // unless it is asked for X11.
    virtual bool OffersLayerShell() const { return false; }

    // Starts a program on the desktop's X server as in a session there: with DISPLAY and, on a
    // compositor, its Wayland socket; the program asked for X11 where the compositor offers
    // layer-shell. `environment` is applied after that.
    std::unique_ptr<Process> Start(std::vector<std::string> argv,
                                   std::vector<std::string> environment = {}) const;
    // What the desktop's own processes wrote, for failure messages.
    virtual std::string Log() const = 0;
    // Called once the program's window is viewable: a desktop whose compositor comes after the
    // program (started by hand, or late in a session) starts it now.
    virtual void ProgramShown() {}

protected:
    // Connects to the X server `displayName` (waiting until it accepts connections); the
    // connection is closed by Disconnect, before the server goes.
    void Connect(std::string name, std::string displayName);
    void Disconnect();
    // Uses a connection that another object owns and closes.
    void Adopt(std::string name, XServer& server);

private:
    std::string name_;
    std::string displayName_;
    Display* display_ = nullptr;
    bool owned_ = false;
};

// Where `program` is found in PATH, and whether it is.
std::optional<std::filesystem::path> FindProgram(const std::string& program);
bool Installed(const std::string& program);

// The Wayland compositors (WaylandDesktops.cpp), as DesktopNames and StartDesktop. Without
// `xwayland`, for native clients alone, a compositor that can run without it does (sway): its
// display() is then nullptr.
std::vector<std::string> WaylandDesktopNames();
// How a compositor lays out its outputs, where it is asked to differ from one output of
// 1024 × 768 at scale 1.
struct WaylandOutputs {
    // A second output right of the first (at 1024,0): on sway of 800 × 600, focused at the
    // start, so that the compositor's choice of an output is not the first it names; on KWin of
    // 1024 × 768, the second in its order of the outputs. Screenshots cover both.
    bool second = false;
    // KWin: the output's scale; its logical size stays 1024 × 768, and at a scale other than 1
    // screenshots are in its own pixels (the area's size times the scale).
    double scale = 1;
};
std::unique_ptr<Desktop> StartWaylandDesktop(const std::string& name,
                                             const WaylandOutputs& outputs = {},
                                             bool xwayland = true);

// Where `screen` shows the program's picture, every figure pixel in its colour.
std::optional<Point> LocatePicture(const Image& screen);

// Every desktop this suite knows, by the name its tests carry.
std::vector<std::string> DesktopNames();
// Starts the desktop `name`; throws DesktopUnavailable when it cannot run here.
std::unique_ptr<Desktop> StartDesktop(const std::string& name);

} // namespace e2e
