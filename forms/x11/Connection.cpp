/*
 * Sets up the one X connection the process shares: the display, a visual with a fixed pixel
 * layout, its colormap and the interned atoms. Open must succeed before Get is used, since Get
 * dereferences the instance unchecked; IsOpen tells whether that is possible. Failures while
 * opening end the program with a message, whereas a failed request later is only reported. The
 * remaining methods use the atoms to question the window manager, identify top-level windows to it
 * and answer its messages.
 */
#include "Connection.h"

#include "forms/Upcalls.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace forms::x11 {
namespace {

// Never destroyed: the application's forms, destroyed at exit (possibly after this file's
// statics), still take their windows down on it; the end of the process closes it.
Connection* instance = nullptr;

// Xlib ends the process anyway if this handler returns. _Exit skips exit handlers and static
// destructors, which could otherwise make calls on the dead display.
int ReportConnectionLost(Display*) {
    std::fprintf(stderr, "%s: lost the connection to the X server\n", upcalls::ExecutableName());
    std::_Exit(EXIT_FAILURE); // the display is gone; nothing of ours can be cleaned up on it
}

// A request that failed (say, on a window another client just destroyed) is not worth dying
// for; say it and go on.
int ReportRequestError(Display* display, XErrorEvent* error) {
    // Errors arrive asynchronously, so the request named here may have been sent well before the
    // call now running.
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: X request %d failed: %s\n", upcalls::ExecutableName(),
                 error->request_code, text);
    // Xlib ignores the value; what matters is returning at all, as its default handler exits.
    return 0;
}

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "%s: %s\n", upcalls::ExecutableName(), why);
    std::exit(EXIT_FAILURE);
}

} // namespace

void Connection::Open() {
    if (instance) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        // An unset and an empty DISPLAY both get the hint; a null name must not reach %s.
        std::fprintf(stderr, "%s: cannot open the X display \"%s\"%s\n", upcalls::ExecutableName(),
                     name ? name : "", name && *name ? "" : " (DISPLAY is not set)");
        std::exit(EXIT_FAILURE);
    }
    // Both handlers are process-wide and replace Xlib's own, so they also cover the requests made
    // during the rest of the setup.
    XSetIOErrorHandler(ReportConnectionLost);
    XSetErrorHandler(ReportRequestError);

    instance = new Connection;
    Connection& c = *instance;
    c.display = display;
    c.screen = DefaultScreen(display);
    c.root = RootWindow(display, c.screen);

    XVisualInfo info;
    // The default visual is preferred because it can share the screen's own colormap. A TrueColor
    // match that is not the default visual falls through to the next branch.
    if (DefaultDepth(display, c.screen) >= 24 &&
        XMatchVisualInfo(display, c.screen, DefaultDepth(display, c.screen), TrueColor, &info) &&
        info.visual == DefaultVisual(display, c.screen)) {
        c.visual = info.visual;
        c.depth = info.depth;
        c.colormap = DefaultColormap(display, c.screen);
    } else if (XMatchVisualInfo(display, c.screen, 24, TrueColor, &info)) {
        c.visual = info.visual;
        c.depth = info.depth;
        // A window's colormap must belong to the same visual as the window, so the default one may
        // not fit here. The destructor frees this one.
        c.colormap = XCreateColormap(display, c.root, c.visual, AllocNone);
    } else {
        Fail("the X display has no 24-bit TrueColor visual to show the picture with");
    }
    // Colour() uses 0xRRGGBB directly as the pixel value, which is right only with exactly these
    // masks.
    if (c.visual->red_mask != 0xFF0000 || c.visual->green_mask != 0x00FF00 ||
        c.visual->blue_mask != 0x0000FF)
        Fail("the X display's TrueColor visual has an unusual pixel layout");

    int eventBase = 0;
    int errorBase = 0;
    // Only the extension's presence counts; the two bases are output parameters the call insists
    // on.
    c.hasShape = XShapeQueryExtension(display, &eventBase, &errorBase);

    // The atom list is expanded twice, here into strings and below into assignments. Both follow
    // the list's order, so each atom lands in the field of its own name.
    static const char* const names[] = {
#define FORMS_X11_ATOM_NAME(name) #name,
        FORMS_X11_ATOMS(FORMS_X11_ATOM_NAME)
#undef FORMS_X11_ATOM_NAME
    };
    constexpr int count = sizeof names / sizeof *names;
    Atom atoms[count];
    // Interning them together costs one round trip instead of one per atom. False creates names
    // the server does not know yet. The cast only satisfies the prototype.
    XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
    int i = 0;
#define FORMS_X11_ATOM_STORE(name) c.atoms.name = atoms[i++];
    FORMS_X11_ATOMS(FORMS_X11_ATOM_STORE)
#undef FORMS_X11_ATOM_STORE
}

Connection& Connection::Get() {
    return *instance;
}
bool Connection::IsOpen() {
    return instance != nullptr;
}

Connection::~Connection() {
    // The default colormap belongs to the screen; only one made by Open is ours to free.
    if (colormap != DefaultColormap(display, screen)) XFreeColormap(display, colormap);
    XCloseDisplay(display);
}

namespace {

// One window id from a 32-bit WINDOW property, or None.
Window WindowProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window result = None;
    // A missing property or one of another type still returns Success, so type, format and count
    // are checked before the data is read. Xlib delivers 32-bit items as unsigned longs, even
    // where a long has 64 bits.
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        result = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return result;
}

} // namespace

bool Connection::WindowManagerSupports(Atom atom) const {
    // A window manager that was killed leaves its properties behind; its check window tells
    // whether it still runs.
    Window check = WindowProperty(display, root, atoms._NET_SUPPORTING_WM_CHECK);
    // The root names a check window, and that window must name itself. If it is gone, the query
    // fails, the error handler reports it and the result is None, so the answer is no.
    if (check == None || WindowProperty(display, check, atoms._NET_SUPPORTING_WM_CHECK) != check)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // The length counts 32-bit units, so this reads at most 4096 atoms.
    if (XGetWindowProperty(display, root, atoms._NET_SUPPORTED, 0, 4096, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
        auto* list = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = list[i] == atom;
    }
    if (data) XFree(data);
    return found;
}

void Connection::IdentifyTopLevel(Window window) const {
    // A named local, because the hint points into it until XSetClassHint has copied the text.
    std::string resourceClass = upcalls::ExecutableClass();
    XClassHint classHint{const_cast<char*>(upcalls::ExecutableName()), resourceClass.data()};
    XSetClassHint(display, window, &classHint);

    // Announcing WM_DELETE_WINDOW makes a close arrive as a message; otherwise the window manager
    // may simply cut the connection. AnswerProtocol handles both protocols.
    Atom protocols[] = {atoms.WM_DELETE_WINDOW, atoms._NET_WM_PING};
    XSetWMProtocols(display, window, protocols, 2);

    // The host and pid name the process to whoever asks whether it still answers its pings.
    char host[256] = {};
    // One byte is held back and stays zero, since gethostname need not terminate a name it cuts
    // short.
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(display, window, atoms.WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), int(std::strlen(host)));
    // Xlib reads format 32 data as an array of longs, so a plain pid_t could be too small.
    long pid = getpid();
    XChangeProperty(display, window, atoms._NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
}

// True means the user asked to close the window, and acting on that is left to the caller. A ping
// is answered here and returns false, like any unrelated message.
bool Connection::AnswerProtocol(const XClientMessageEvent& message) const {
    if (message.message_type != atoms.WM_PROTOCOLS) return false;
    const Atom protocol = Atom(message.data.l[0]);
    if (protocol == atoms._NET_WM_PING) {
        XEvent pong;
        pong.xclient = message;
        // The reply is the ping itself sent to the root with only the window changed; its data
        // must go back untouched so the window manager can match it.
        pong.xclient.window = root;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &pong);
    }
    return protocol == atoms.WM_DELETE_WINDOW;
}

void Connection::SetUtf8Property(Window window, Atom property, std::string_view text) const {
    // The length is given in bytes, so the text needs no terminating null.
    XChangeProperty(display, window, property, atoms.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

} // namespace forms::x11
