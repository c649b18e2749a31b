// The one connection to the X server, opened by Application.Initialize, and what every X11 part
// of the library shares about it: the visual, the atoms, the extensions.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct xcb_connection_t;

namespace forms::x11 {

// What the first map needs, interned together in one round trip at the connection's start; the
// names are the members' names.
#define FORMS_X11_ATOMS(X)                                                                         \
    X(WM_PROTOCOLS)                                                                                \
    X(WM_DELETE_WINDOW)                                                                            \
    X(WM_CLIENT_MACHINE)                                                                           \
    X(UTF8_STRING)                                                                                 \
    X(COMPOUND_TEXT)                                                                               \
    X(_MOTIF_WM_HINTS)                                                                             \
    X(_NET_WM_NAME)                                                                                \
    X(_NET_WM_ICON_NAME)                                                                           \
    X(_NET_WM_ICON)                                                                                \
    X(_NET_WM_PID)                                                                                 \
    X(_NET_WM_PING)                                                                                \
    X(_NET_WM_WINDOW_TYPE)                                                                         \
    X(_NET_WM_WINDOW_TYPE_NORMAL)                                                                  \
    X(_GTK_FRAME_EXTENTS)                                                                          \
    X(_COMPTON_SHADOW)                                                                             \
    X(_XSETTINGS_SETTINGS)

// What only later windows and the window manager's traffic need: interned together at the first
// use of any of them, so that they cost the start-up nothing.
#define FORMS_X11_LATE_ATOMS(X)                                                                    \
    X(WM_STATE)                                                                                    \
    X(_NET_SUPPORTED)                                                                              \
    X(_NET_SUPPORTING_WM_CHECK)                                                                    \
    X(_NET_WM_MOVERESIZE)                                                                          \
    X(_NET_WM_WINDOW_TYPE_DIALOG)                                                                  \
    X(_NET_WM_WINDOW_TYPE_POPUP_MENU)                                                              \
    X(_NET_WM_STATE)                                                                               \
    X(_NET_WM_STATE_MODAL)                                                                         \
    X(_NET_WM_STATE_MAXIMIZED_VERT)                                                                \
    X(_NET_WM_STATE_MAXIMIZED_HORZ)                                                                \
    X(_NET_WM_STATE_SKIP_TASKBAR)                                                                  \
    X(_NET_ACTIVE_WINDOW)

// An atom of the late batch: it reads like an Atom and interns the whole batch when first read.
class LateAtom {
public:
    operator Atom() const; // NOLINT(google-explicit-constructor): used wherever an Atom is
private:
    friend class Connection;
    Atom value_ = None;
};

struct Atoms {
#define FORMS_X11_ATOM_MEMBER(name) Atom name = None;
    FORMS_X11_ATOMS(FORMS_X11_ATOM_MEMBER)
#undef FORMS_X11_ATOM_MEMBER
#define FORMS_X11_LATE_ATOM_MEMBER(name) LateAtom name;
    FORMS_X11_LATE_ATOMS(FORMS_X11_LATE_ATOM_MEMBER)
#undef FORMS_X11_LATE_ATOM_MEMBER
};

class Connection {
public:
    // Opens the display named by DISPLAY; on failure says why on stderr and exits non-zero.
    static void Open();
    // The open connection. Only valid after Open().
    static Connection& Get();
    static bool IsOpen();

    Display* display = nullptr;
    // The same connection as XCB's: for questions that are sent together and answered later.
    xcb_connection_t* xcb = nullptr;
    int screen = 0;
    Window root = None;
    Visual* visual = nullptr; // TrueColor, 24 bits of colour
    int depth = 0;
    Colormap colormap = None;
    // A 32-bit TrueColor visual, 0xAARRGGBB, and a colormap for it; null where the server has
    // none.
    Visual* argbVisual = nullptr;
    Colormap argbColormap = None;
    bool hasShape = false;
    // The server says it is an XWayland (by the XWAYLAND extension, which newer ones offer): a
    // Wayland compositor shows its top-level windows.
    bool xwayland = false;
    Atoms atoms;
    Atom compositingSelection = None; // _NET_WM_CM_S<screen>, interned with `atoms`
    Atom settingsSelection = None;    // _XSETTINGS_S<screen>, interned with `atoms`

    // The server time of the latest input event, for grabs and focus requests.
    Time lastInputTime = CurrentTime;

    // Whether a compositing manager runs: the screen's _NET_WM_CM_S<n> selection has an owner.
    // Asks the server each time.
    bool Composited();

    // Whether a form's picture window takes the visual with alpha (argbVisual), decided once, at
    // the first picture window, from what the start asked. A compositor draws a window from its
    // buffer, and some (XWayland's hosts) ignore its shape: there the key pixels must be
    // transparent in the buffer too. Where neither a compositing manager nor a Wayland
    // compositor shows the windows, the server draws the shape itself, and a window of the
    // screen's own depth spares it a composited copy of the window (a window deeper than its
    // parent is redirected and drawn through RENDER).
    bool PictureWithAlpha();

    // Whether a window manager runs (one that says so, as EWMH asks), and whether it lists
    // `atom` in _NET_SUPPORTED. Both ask the server each time, since window managers come and go.
    bool WindowManagerRuns() const;
    bool WindowManagerSupports(Atom atom) const;
    // The name the window manager gives itself (_NET_WM_NAME of its check window), or "".
    std::string WindowManagerName() const;

    // What every top-level window of this program carries: its class, the protocols it answers
    // (close, ping), and the process and host it belongs to.
    void IdentifyTopLevel(Window window) const;
    // Answers a window manager's WM_PROTOCOLS message: a ping goes back at once. True when the
    // message asks the window to close.
    bool AnswerProtocol(const XClientMessageEvent& message) const;

    // Sets a UTF-8 text property (such as _NET_WM_NAME).
    void SetUtf8Property(Window window, Atom property, std::string_view text) const;
    // The items of a 32-bit property of `type` (Xlib hands them over as longs), at most
    // `maxItems` of them; none when the property is missing or of another type.
    std::vector<unsigned long> Property32(Window window, Atom property, Atom type,
                                          long maxItems) const;

    // The title of a top-level window and of its icon: UTF-8 in the EWMH properties, ICCCM text
    // (STRING or COMPOUND_TEXT) in WM_NAME and WM_ICON_NAME.
    void SetTitle(Window window, std::string_view title) const;
    // WM_CLASS: the instance and class names a desktop groups and styles the window by, taken
    // from the program's executable name.
    void SetClassHint(Window window) const;
    // _NET_WM_WINDOW_TYPE, one of the _NET_WM_WINDOW_TYPE_* atoms.
    void SetWindowType(Window window, Atom type) const;
    // The Motif hints most window managers read for which decorations and functions to offer;
    // the flags say which of the other two are given.
    struct MotifHints {
        long flags = 0;
        long functions = 0;
        long decorations = 0;
    };
    void SetMotifHints(Window window, MotifHints hints) const;

    // _COMPTON_SHADOW = 0: picom draws no shadow for the top-level window `window`.
    void RefuseCompositorShadow(Window window) const;

    // Puts 0x00RRGGBB pixels (0xAARRGGBB on a 32-bit `targetDepth`), `width` per row, with
    // their top-left corner at `x`, `y` of `target`; a `targetDepth` of 0 is `depth`.
    void PutPixels(Drawable target, GC gc, std::span<const std::uint32_t> pixels, int width, int x,
                   int y, int targetDepth = 0) const;

    // While one lives, a failing request is an expected answer: it is noted here instead of
    // said on stderr. It waits for the server's answers to what came before it, and to what
    // was asked in its scope before Failed() or its end.
    class ExpectedErrors {
    public:
        ExpectedErrors();
        ~ExpectedErrors();
        ExpectedErrors(const ExpectedErrors&) = delete;
        ExpectedErrors& operator=(const ExpectedErrors&) = delete;
        bool Failed();
        // For the error handler: true when a scope takes the error.
        static bool Absorb();

    private:
        ExpectedErrors* outer_;
        bool failed_ = false;
    };

    // Never destroyed: the forms, destroyed at exit (possibly after the statics that would own
    // the connection), still take their windows down on it; the end of the process closes it.
    ~Connection() = delete;

private:
    friend class LateAtom;
    Connection() = default;
    void InternLateAtoms();

    unsigned compositorQuestion_ = 0; // the owner of _NET_WM_CM_S<n> at the start, until read
    std::optional<bool> pictureWithAlpha_;
};

} // namespace forms::x11
