#include "Connection.h"

#include "IcccmText.h"
#include "Randr.h"
#include "forms/Upcalls.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unistd.h>
#include <utility>

namespace forms::x11 {
namespace {

Connection* instance = nullptr; // made by Open(), never destroyed (see ~Connection)

// Xlib ends the process itself if this handler returns. _Exit also skips static destructors and
// atexit functions, which might still use the dead display.
int ReportConnectionLost(Display*) {
    std::fprintf(stderr, "%s: lost the connection to the X server\n", upcalls::ExecutableName());
    std::_Exit(EXIT_FAILURE); // the display is gone; nothing of ours can be cleaned up on it
}

// A request that failed (say, on a window another client just destroyed) is not worth dying
// for; say it and go on.
int ReportRequestError(Display* display, XErrorEvent* error) {
    // Runs inside Xlib, where a handler may make no requests on the display; both Absorb() and
    // XGetErrorText work without one.
    if (Connection::ExpectedErrors::Absorb()) return 0;
    char text[160];
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "%s: X request %d failed: %s\n", upcalls::ExecutableName(),
                 error->request_code, text);
    return 0;
}

// Atoms interned through XCB: every question is sent first, and the answers, read later, come
// in one read where Xlib's XInternAtoms reads each reply on its own.
class AtomQuestions {
public:
    AtomQuestions(xcb_connection_t* c, std::span<const char* const> names) : c_(c) {
        for (const char* name : names)
            cookies_.push_back(
                xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    }
    // The atoms in the order of their names; None for any the server refused.
    void Answers(Atom* atoms) {
        for (const xcb_intern_atom_cookie_t cookie : cookies_) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
            *atoms++ = reply ? reply->atom : None;
            std::free(reply);
        }
    }

private:
    xcb_connection_t* c_;
    std::vector<xcb_intern_atom_cookie_t> cookies_;
};

// Open() counts on this not returning: where no visual matched, the mask check right after it
// would dereference a visual that was not chosen.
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
        std::fprintf(stderr, "%s: cannot open the X display \"%s\"%s\n", upcalls::ExecutableName(),
                     name ? name : "", name && *name ? "" : " (DISPLAY is not set)");
        std::exit(EXIT_FAILURE);
    }
    XSetIOErrorHandler(ReportConnectionLost);
    XSetErrorHandler(ReportRequestError);

    instance = new Connection;
    Connection& c = *instance;
    c.display = display;
    c.screen = DefaultScreen(display);
    c.root = RootWindow(display, c.screen);

    // The atoms, RandR and XWAYLAND are asked for first, on the connection's XCB side, and
    // answered with SHAPE's round trip below; the monitors' questions can then go at once when
    // they are asked (window/Monitors.cpp). The settings manager's and the compositing manager's
    // selections are named for the screen.
    c.xcb = XGetXCBConnection(display);
    xcb_prefetch_extension_data(c.xcb, &randr::Extension());
    static xcb_extension_t xwaylandExtension{"XWAYLAND", 0};
    xcb_prefetch_extension_data(c.xcb, &xwaylandExtension);
    const std::string settingsSelection = "_XSETTINGS_S" + std::to_string(c.screen);
    const std::string compositingSelection = "_NET_WM_CM_S" + std::to_string(c.screen);
    const char* const names[] = {
#define FORMS_X11_ATOM_NAME(name) #name,
        FORMS_X11_ATOMS(FORMS_X11_ATOM_NAME)
#undef FORMS_X11_ATOM_NAME
            settingsSelection.c_str(),
        compositingSelection.c_str()};
    AtomQuestions atomQuestions(c.xcb, names);

    XVisualInfo info;
    if (DefaultDepth(display, c.screen) >= 24 &&
        XMatchVisualInfo(display, c.screen, DefaultDepth(display, c.screen), TrueColor, &info) &&
        info.visual == DefaultVisual(display, c.screen)) {
        c.visual = info.visual;
        c.depth = info.depth;
        c.colormap = DefaultColormap(display, c.screen);
    } else if (XMatchVisualInfo(display, c.screen, 24, TrueColor, &info)) {
        c.visual = info.visual;
        c.depth = info.depth;
        c.colormap = XCreateColormap(display, c.root, c.visual, AllocNone);
    } else {
        Fail("the X display has no 24-bit TrueColor visual to show the picture with");
    }
    if (c.visual->red_mask != 0xFF0000 || c.visual->green_mask != 0x00FF00 ||
        c.visual->blue_mask != 0x0000FF)
        Fail("the X display's TrueColor visual has an unusual pixel layout");

    // Compositors draw a window from its buffer, and some (XWayland's) ignore its shape: on a
    // visual with alpha, what the shape leaves out is transparent in the buffer too.
    if (XMatchVisualInfo(display, c.screen, 32, TrueColor, &info) &&
        info.visual->red_mask == 0xFF0000 && info.visual->green_mask == 0x00FF00 &&
        info.visual->blue_mask == 0x0000FF) {
        c.argbVisual = info.visual;
        c.argbColormap = XCreateColormap(display, c.root, c.argbVisual, AllocNone);
    }

    int eventBase = 0;
    int errorBase = 0;
    c.hasShape = XShapeQueryExtension(display, &eventBase, &errorBase); // the atoms' round trip

    Atom atoms[std::size(names)];
    atomQuestions.Answers(atoms);
    int i = 0;
#define FORMS_X11_ATOM_STORE(name) c.atoms.name = atoms[i++];
    FORMS_X11_ATOMS(FORMS_X11_ATOM_STORE)
#undef FORMS_X11_ATOM_STORE
    c.settingsSelection = atoms[i++];
    c.compositingSelection = atoms[i];
    const xcb_query_extension_reply_t* xwayland = xcb_get_extension_data(c.xcb, &xwaylandExtension);
    c.xwayland = xwayland && xwayland->present;
    // Whether a compositing manager runs is asked now and answered with what the start asks
    // next (the monitors, the settings manager), before the first picture window is made.
    if (c.argbVisual && c.compositingSelection != None)
        c.compositorQuestion_ =
            xcb_get_selection_owner(c.xcb, xcb_atom_t(c.compositingSelection)).sequence;
}

bool Connection::PictureWithAlpha() {
    if (pictureWithAlpha_) return *pictureWithAlpha_;
    bool composited = false;
    if (compositorQuestion_) {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            xcb, xcb_get_selection_owner_cookie_t{std::exchange(compositorQuestion_, 0u)}, nullptr);
        composited = reply && reply->owner != XCB_NONE;
        std::free(reply);
    }
    // A program that XWayland runs has the compositor's socket in its environment too, which
    // also covers an XWayland that does not say what it is, started before its window manager
    // has taken the compositing manager's selection.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool underWayland = xwayland || (wayland && *wayland);
    pictureWithAlpha_ = argbVisual && (composited || underWayland);
    return *pictureWithAlpha_;
}

void Connection::InternLateAtoms() {
    static const char* const names[] = {
#define FORMS_X11_ATOM_NAME(name) #name,
        FORMS_X11_LATE_ATOMS(FORMS_X11_ATOM_NAME)
#undef FORMS_X11_ATOM_NAME
    };
    Atom interned[std::size(names)];
    AtomQuestions(xcb, names).Answers(interned);
    int i = 0;
#define FORMS_X11_ATOM_STORE(name) atoms.name.value_ = interned[i++];
    FORMS_X11_LATE_ATOMS(FORMS_X11_ATOM_STORE)
#undef FORMS_X11_ATOM_STORE
}

LateAtom::operator Atom() const {
    // None marks an atom not asked for yet; an interned one is nonzero, so later conversions stay
    // local.
    if (value_ == None) Connection::Get().InternLateAtoms();
    return value_;
}

namespace {
// Top of a stack linked through outer_, so scopes must end in the reverse order of their start.
Connection::ExpectedErrors* innermostExpectedErrors = nullptr;
} // namespace

Connection::ExpectedErrors::ExpectedErrors() : outer_(innermostExpectedErrors) {
    // Synced before this scope becomes the innermost: errors that arrive here still go to the
    // outer scope or to stderr.
    XSync(Get().display, False); // earlier requests' errors are not this scope's
    innermostExpectedErrors = this;
}

Connection::ExpectedErrors::~ExpectedErrors() {
    // Synced while this scope is still the innermost, so late errors of its own requests do not
    // reach the outer one.
    XSync(Get().display, False);
    innermostExpectedErrors = outer_;
}

// The sync makes the answer cover every request sent so far, including those that wait for no
// reply.
bool Connection::ExpectedErrors::Failed() {
    XSync(Get().display, False);
    return failed_;
}

// Marks only the innermost scope; an outer one does not learn of a failure inside it.
bool Connection::ExpectedErrors::Absorb() {
    if (!innermostExpectedErrors) return false;
    innermostExpectedErrors->failed_ = true;
    return true;
}

bool Connection::Composited() {
    return compositingSelection != None &&
           XGetSelectionOwner(display, compositingSelection) != None;
}

Connection& Connection::Get() {
    return *instance;
}
bool Connection::IsOpen() {
    return instance != nullptr;
}

namespace {

// One window id from a 32-bit WINDOW property, or None.
Window WindowProperty(const Connection& c, Window window, Atom property) {
    // An absent property, one of another type and a failed request all come out as None.
    const std::vector<unsigned long> items = c.Property32(window, property, XA_WINDOW, 1);
    return items.size() == 1 ? Window(items[0]) : Window(None);
}

} // namespace

bool Connection::WindowManagerRuns() const {
    // A window manager that was killed leaves its properties behind; its check window tells
    // whether it still runs.
    const Window check = WindowProperty(*this, root, atoms._NET_SUPPORTING_WM_CHECK);
    if (check == None) return false;
    // The window it names may be gone with the manager: asking it then fails, as expected.
    ExpectedErrors gone;
    // The window must name itself too: its id may have passed to another client's window since the
    // manager died, and that one would not carry the property.
    const bool namesItself = WindowProperty(*this, check, atoms._NET_SUPPORTING_WM_CHECK) == check;
    return namesItself && !gone.Failed();
}

std::string Connection::WindowManagerName() const {
    const Window check = WindowProperty(*this, root, atoms._NET_SUPPORTING_WM_CHECK);
    if (check == None) return {};
    ExpectedErrors gone;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, check, atoms._NET_WM_NAME, 0, 64, False, atoms.UTF8_STRING,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        if (type == atoms.UTF8_STRING && format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return gone.Failed() ? std::string() : name;
}

bool Connection::WindowManagerSupports(Atom atom) const {
    if (!WindowManagerRuns()) return false;
    // Read only once the manager is known to run, as a killed one leaves this list on the root.
    // Atoms past the first 4096 are not seen.
    const std::vector<unsigned long> supported =
        Property32(root, atoms._NET_SUPPORTED, XA_ATOM, 4096);
    return std::find(supported.begin(), supported.end(), atom) != supported.end();
}

void Connection::IdentifyTopLevel(Window window) const {
    SetClassHint(window);

    // As XSetWMProtocols sets it, without its look-up of WM_PROTOCOLS in Xlib's own atoms.
    const Atom protocols[] = {atoms.WM_DELETE_WINDOW, atoms._NET_WM_PING};
    XChangeProperty(display, window, atoms.WM_PROTOCOLS, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(protocols), 2);

    // The host and pid name the process to whoever asks whether it still answers its pings.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        XChangeProperty(display, window, atoms.WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), int(std::strlen(host)));
    long pid = getpid();
    XChangeProperty(display, window, atoms._NET_WM_PID, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
}

// True only for a request to close the window, which is left to the caller. A ping is answered
// here and gives false.
bool Connection::AnswerProtocol(const XClientMessageEvent& message) const {
    if (message.message_type != atoms.WM_PROTOCOLS) return false;
    const Atom protocol = Atom(message.data.l[0]);
    if (protocol == atoms._NET_WM_PING) {
        XEvent pong;
        // The reply is the same message with only the window changed to the root; its data must
        // stay as it came, for the manager matches the reply by it.
        pong.xclient = message;
        pong.xclient.window = root;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &pong);
    }
    return protocol == atoms.WM_DELETE_WINDOW;
}

void Connection::SetUtf8Property(Window window, Atom property, std::string_view text) const {
    XChangeProperty(display, window, property, atoms.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
}

std::vector<unsigned long> Connection::Property32(Window window, Atom property, Atom type,
                                                  long maxItems) const {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // maxItems counts 32-bit units, which for format 32 means items. A property of another type
    // still gives Success but no items, so type and format are checked as well.
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        actualType == type && format == 32) {
        const auto* list = reinterpret_cast<const unsigned long*>(data);
        items.assign(list, list + count);
    }
    // Outside the branch because Xlib may hand back a buffer even when the type does not match.
    if (data) XFree(data);
    return items;
}

void Connection::SetTitle(Window window, std::string_view title) const {
    for (Atom property : {atoms._NET_WM_NAME, atoms._NET_WM_ICON_NAME})
        SetUtf8Property(window, property, title);
    // Window managers older than EWMH read WM_NAME as ICCCM text, whatever its type says.
    if (const std::optional<IcccmText> text = ToIcccmText(title)) {
        const Atom type =
            text->encoding == IcccmText::Encoding::String ? XA_STRING : atoms.COMPOUND_TEXT;
        for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME})
            XChangeProperty(display, window, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text->bytes.data()),
                            int(text->bytes.size()));
        return;
    }
    // Characters of other charsets (kanji): Xlib's conversion, whose locale tables take a
    // millisecond to load. A character no charset of compound text holds comes out as a
    // stand-in.
    const std::string copy(title);
    char* list[] = {const_cast<char*>(copy.c_str())}; // only read
    XTextProperty property{};
    // A positive result counts the characters that could not be converted and still leaves a
    // usable text; only negative ones are failures. The property starts zeroed, so a failure that
    // leaves it untouched frees nothing.
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= 0) {
        XSetWMName(display, window, &property);
        XSetWMIconName(display, window, &property);
    }
    if (property.value) XFree(property.value);
}

void Connection::SetClassHint(Window window) const {
    // XSetClassHint only reads the names.
    const std::string resourceClass = upcalls::ExecutableClass();
    XClassHint hint{const_cast<char*>(upcalls::ExecutableName()),
                    const_cast<char*>(resourceClass.c_str())};
    XSetClassHint(display, window, &hint);
}

void Connection::SetWindowType(Window window, Atom type) const {
    XChangeProperty(display, window, atoms._NET_WM_WINDOW_TYPE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
}

void Connection::SetMotifHints(Window window, MotifHints hints) const {
    // The property is always five longs; the last two, input mode and status, stay zero.
    long words[5] = {hints.flags, hints.functions, hints.decorations, 0, 0};
    XChangeProperty(display, window, atoms._MOTIF_WM_HINTS, atoms._MOTIF_WM_HINTS, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(words), 5);
}

void Connection::RefuseCompositorShadow(Window window) const {
    const unsigned long noShadow = 0;
    XChangeProperty(display, window, atoms._COMPTON_SHADOW, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&noShadow), 1);
}

void Connection::PutPixels(Drawable target, GC gc, std::span<const std::uint32_t> pixels, int width,
                           int x, int y, int targetDepth) const {
    if (width <= 0 || pixels.empty()) return;
    // The height follows from the span, and an incomplete last row is dropped: 10 pixels at width
    // 4 give 2 rows.
    const int height = static_cast<int>(pixels.size() / static_cast<std::size_t>(width));
    XImage image{};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    // XPutImage only reads the pixels.
    image.data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels.data()));
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    // Must equal the target's depth or the server answers BadMatch; 0 stands for the depth of the
    // main visual, and a target on the alpha visual needs 32.
    image.depth = targetDepth ? targetDepth : depth;
    // Rows follow each other without a gap: 100 pixels take 400 bytes.
    image.bytes_per_line = width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = visual->red_mask;
    image.green_mask = visual->green_mask;
    image.blue_mask = visual->blue_mask;
    // Fills in the image's function pointers from the fields above, so it comes after them. The
    // image lives on the stack and borrows the caller's pixels, so it must not go to
    // XDestroyImage, which would free both.
    XInitImage(&image);
    XPutImage(display, target, gc, &image, 0, 0, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
}

} // namespace forms::x11
