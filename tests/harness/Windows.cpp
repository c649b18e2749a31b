// Windows of the server: the tree, properties, and the client messages a desktop sends.
#include "Harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <clocale>
#include <ostream>

namespace e2e {
namespace {

// XQueryTree's children, bottom to top; empty when the window is gone.
std::vector<Window> Children(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    // Xlib allocates the child array, so it is copied out before XFree. The array stays null for a
    // window without children, which gives the same empty result as a failed query.
    if (XQueryTree(display, window, &root, &parent, &children, &count) && children)
        result.assign(children, children + count);
    if (children) XFree(children);
    return result;
}

// Depth first: a window is listed before its own descendants, and siblings keep Children's
// bottom-to-top order. The starting window itself is not added. Every window costs a round trip,
// so the list is not one snapshot; a window destroyed meanwhile simply adds no children.
void CollectTree(Display* display, Window window, std::vector<Window>& into) {
    for (Window child : Children(display, window)) {
        into.push_back(child);
        CollectTree(display, child, into);
    }
}

// The fallback applies only when _NET_WM_NAME is missing or not in 8-bit format. One that is
// present but empty still wins. WM_NAME's bytes come back as stored, with no conversion to UTF-8.
std::optional<std::string> NameOf(Display* display, Window window) {
    if (auto name = StringProperty(display, window, "_NET_WM_NAME")) return name;
    return StringProperty(display, window, "WM_NAME");
}

// The message is about `window` but is delivered to the root, where the two substructure masks
// bring it to the window manager and to listeners such as RootRequests. A client message holds
// five longs, so `data` may have at most five values; those not given stay zero.
void SendToRoot(Display* display, Window window, std::string_view messageType,
                std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = InternAtom(display, messageType);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data)
        event.xclient.data.l[i++] = value;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// Adds `mask` to the harness's selection on `window` for a scope.
class ExtraSelection {
public:
    // XSelectInput replaces this connection's whole mask on the window, so the old mask is read
    // first and `mask` is added to it. Without that, a scope would silence events selected
    // elsewhere in the harness.
    ExtraSelection(Display* display, Window window, long mask)
        : display_(display), window_(window) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes))
            previous_ = attributes.your_event_mask;
        XSelectInput(display, window, previous_ | mask);
    }
    // Puts back the mask found at construction, so scopes on the same window must end in the
    // reverse order of their start.
    ~ExtraSelection() {
        XSelectInput(display_, window_, previous_);
        XSync(display_, False);
    }
    // A copy would restore the old mask when it died, while the original scope still needs the
    // extra events.
    ExtraSelection(const ExtraSelection&) = delete;
    ExtraSelection& operator=(const ExtraSelection&) = delete;

private:
    Display* display_;
    Window window_;
    long previous_ = 0;
};

struct EventMatch {
    std::function<bool(const XEvent&)> matches;
};

// Xlib runs this on queued events from inside XCheckIfEvent, and such a predicate must not call
// Xlib itself. That is why callers of AwaitEvent intern their atoms beforehand and only compare
// values in the lambda.
Bool MatchEvent(Display*, XEvent* event, XPointer argument) {
    return reinterpret_cast<EventMatch*>(argument)->matches(*event) ? True : False;
}

// Each try takes at most one matching event out of the queue; the others stay there for later
// calls. An event that arrived before the call counts too, so callers match on something unique to
// their request, such as a stamp or a fresh window.
bool AwaitEvent(Display* display, const std::function<bool(const XEvent&)>& matches,
                std::chrono::milliseconds timeout, std::string_view what) {
    EventMatch match{matches};
    XEvent event;
    return WaitUntil(
        [&] {
            // The round trip brings in whatever the server has already sent, since XCheckIfEvent
            // does not wait for more.
            XSync(display, False);
            return XCheckIfEvent(display, &event, MatchEvent, reinterpret_cast<XPointer>(&match)) ==
                   True;
        },
        timeout, what);
}

} // namespace

// The copy supplies the terminating NUL that a string_view need not have. False makes the server
// create an unknown atom, so the result can be compared even if no client has used the name yet.
Atom InternAtom(Display* display, std::string_view name) {
    return XInternAtom(display, std::string(name).c_str(), False);
}

std::string AtomName(Display* display, Atom atom) {
    // Zero is not a valid atom, and asking the server for its name would raise an X error.
    if (atom == None) return "None";
    char* name = XGetAtomName(display, atom);
    if (!name) return "?";
    std::string result(name);
    XFree(name);
    return result;
}

std::vector<Window> AllWindows(Display* display) {
    std::vector<Window> windows;
    CollectTree(display, DefaultRootWindow(display), windows);
    return windows;
}

std::vector<Window> TopLevelWindows(Display* display) {
    return Children(display, DefaultRootWindow(display));
}

// With several matches the first in CollectTree's order wins: an outer window before those inside
// it, and the lowest of siblings.
Window FindWindowByName(Display* display, std::string_view utf8Title) {
    auto found = FindWindowsByName(display, utf8Title);
    return found.empty() ? None : found.front();
}

std::vector<Window> FindWindowsByName(Display* display, std::string_view utf8Title) {
    std::vector<Window> found;
    // A window without a name yields an empty optional, which equals no title, not even an empty
    // one.
    for (Window window : AllWindows(display))
        if (NameOf(display, window) == utf8Title) found.push_back(window);
    return found;
}

std::vector<Window> FindWindowsByPid(Display* display, pid_t pid) {
    std::vector<Window> found;
    for (Window window : AllWindows(display)) {
        auto value = CardinalProperty(display, window, "_NET_WM_PID");
        if (!value.empty() && value[0] == static_cast<unsigned long>(pid)) found.push_back(window);
    }
    return found;
}

// Climbs one parent at a time until the next step would be the root. For a client inside a
// manager's frame the first query gives the frame as parent, the second gives the root, and the
// frame is returned. A window that vanishes on the way gives None; the root itself has no parent
// and is returned as it is.
Window TopLevelOf(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    for (;;) {
        Window treeRoot = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &treeRoot, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root || parent == None) return window;
        window = parent;
    }
}

// IsViewable needs all ancestors mapped as well, so a mapped client in an unmapped frame does not
// count. Being covered by other windows makes no difference.
bool IsWindowViewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

bool IsOverrideRedirect(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.override_redirect;
}

// The query on a destroyed window raises an X error. The handler that XServer's constructor
// installs counts it and goes on, so the call returns zero here; Xlib's default handler would end
// the process.
bool WindowExists(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) != 0;
}

std::optional<Rect> RootGeometry(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    // The translated origin lies inside the border, and width and height leave the border out.
    // With a border of 2, an origin at (12, 22) and a size of 100 x 50, the result is (10, 20) and
    // 104 x 54.
    const int border = attributes.border_width;
    return Rect{x - border, y - border, attributes.width + 2 * border,
                attributes.height + 2 * border};
}

std::vector<Atom> PropertyAtoms(Display* display, Window window) {
    int count = 0;
    Atom* atoms = XListProperties(display, window, &count);
    std::vector<Atom> result;
    if (atoms) {
        result.assign(atoms, atoms + count);
        XFree(atoms);
    }
    return result;
}

// Fills `data` for 8-bit properties and `items` for 16-bit and 32-bit ones. An empty optional
// means that the property is missing or the query failed; a property that exists with no content
// gives a value with both containers empty.
std::optional<PropertyValue> ReadProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Up to 16 MiB of 32-bit items: enough for any icon.
    if (XGetWindowProperty(display, window, property, 0, 1L << 22, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
        return std::nullopt;
    }
    std::optional<PropertyValue> result;
    // Asking for a missing property still returns Success, with the type set to None.
    if (type != None) {
        result.emplace();
        result->type = type;
        result->format = format;
        if (format == 8) {
            result->data.assign(data, data + count);
        } else if (format == 16) {
            auto* items = reinterpret_cast<short*>(data);
            // Going through unsigned short keeps the sign from spreading when the item is widened:
            // 0xFFFF, read as -1, is stored as 65535.
            for (unsigned long i = 0; i < count; ++i)
                result->items.push_back(static_cast<unsigned short>(items[i]));
        } else if (format == 32) {
            // Xlib hands over 32-bit items as an array of longs, even where a long has 64 bits, so
            // stepping through it by 4 bytes would split the items.
            auto* items = reinterpret_cast<unsigned long*>(data);
            result->items.assign(items, items + count);
        }
    }
    if (data) XFree(data);
    return result;
}

std::optional<std::string> StringProperty(Display* display, Window window, std::string_view name) {
    auto value = ReadProperty(display, window, InternAtom(display, name));
    if (!value || value->format != 8) return std::nullopt;
    return std::string(value->data.begin(), value->data.end());
}

std::optional<std::string> TextPropertyInUtf8Locale(Display* display, Window window,
                                                    std::string_view name) {
    // Xlib converts for the locale of LC_CTYPE: set it for this call only.
    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::optional<std::string> text;
    XTextProperty property{};
    // Gives text only if the locale is available, Xlib supports it, and the property converts
    // completely to exactly one string. A positive result from XmbTextPropertyToTextList counts
    // characters it could not convert, so comparing with Success rejects partly converted text
    // too.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") && XSupportsLocale() &&
        XGetTextProperty(display, window, &property, InternAtom(display, name))) {
        char** list = nullptr;
        int count = 0;
        if (XmbTextPropertyToTextList(display, &property, &list, &count) == Success && count == 1)
            text = list[0];
        if (list) XFreeStringList(list);
    }
    if (property.value) XFree(property.value);
    // The locale belongs to the whole process, so it is restored on the failing paths as well.
    // `previous` is a copy because later setlocale calls may overwrite the string that the first
    // one returned.
    std::setlocale(LC_CTYPE, previous.c_str());
    return text;
}

std::string PropertyType(Display* display, Window window, std::string_view name) {
    auto value = ReadProperty(display, window, InternAtom(display, name));
    return value ? AtomName(display, value->type) : std::string();
}

// Only the format is checked, not the type, so 32-bit properties of other types are returned too.
// Missing, wrongly sized and empty properties all give an empty vector.
std::vector<unsigned long> CardinalProperty(Display* display, Window window,
                                            std::string_view name) {
    auto value = ReadProperty(display, window, InternAtom(display, name));
    if (!value || value->format != 32) return {};
    return value->items;
}

std::vector<std::string> AtomListProperty(Display* display, Window window, std::string_view name) {
    auto value = ReadProperty(display, window, InternAtom(display, name));
    std::vector<std::string> names;
    if (!value || value->type != XA_ATOM || value->format != 32) return names;
    for (unsigned long atom : value->items)
        names.push_back(AtomName(display, Atom(atom)));
    return names;
}

std::optional<WmClass> ReadWmClass(Display* display, Window window) {
    auto value = StringProperty(display, window, "WM_CLASS");
    if (!value) return std::nullopt;
    // Two NUL-terminated strings: instance, then class.
    WmClass result;
    // For the bytes "a\0B\0" the first NUL is at 1: the instance is "a", the rest is "B\0", and
    // the class is cut at the next NUL to "B". Without any NUL the whole value becomes the
    // instance and the class stays empty.
    auto nul = value->find('\0');
    result.instance = value->substr(0, nul);
    if (nul != std::string::npos) {
        std::string rest = value->substr(nul + 1);
        result.className = rest.substr(0, rest.find('\0'));
    }
    return result;
}

Window TransientFor(Display* display, Window window) {
    Window owner = None;
    if (!XGetTransientForHint(display, window, &owner)) return None;
    return owner;
}

std::vector<std::string> WindowTypes(Display* display, Window window) {
    return AtomListProperty(display, window, "_NET_WM_WINDOW_TYPE");
}

// Asks the application directly, without the window manager: an event sent with an empty mask goes
// to the client that created the window. RequestCloseWindow takes the way through the manager
// instead. The return says only that the server has the message, not that the window closed.
void SendDeleteWindow(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = InternAtom(display, "WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(InternAtom(display, "WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

void RequestCloseWindow(Display* display, Window window) {
    SendToRoot(display, window, "_NET_CLOSE_WINDOW", {CurrentTime, 2 /* a pager or taskbar */});
}

void RequestActivation(Display* display, Window window) {
    // The source comes before the time here, the reverse of _NET_CLOSE_WINDOW.
    SendToRoot(display, window, "_NET_ACTIVE_WINDOW", {2 /* a pager or taskbar */, CurrentTime, 0});
}

// The result need not be a window: X also reports None or PointerRoot as the focus.
Window FocusedWindow(Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus;
}

// For a managed top-level window the server passes the move to the window manager as a request, so
// the window may still be at its old place when this returns.
void MoveWindow(Display* display, Window window, Point topLeft) {
    XMoveWindow(display, window, topLeft.x, topLeft.y);
    XSync(display, False);
}

// The client answers by sending the same message on to the root, with the stamp unchanged. As each
// call takes a new stamp, a late answer to ping 1 cannot satisfy the wait for ping 2. The root
// selection is made before the ping goes out, or a quick answer could be missed, and it lasts
// until the wait is over.
bool PingWindow(Display* display, Window window, std::chrono::milliseconds timeout) {
    static std::atomic<long> lastStamp{0};
    const long stamp = ++lastStamp; // tells our pong from the window manager's
    const Window root = DefaultRootWindow(display);
    const Atom protocols = InternAtom(display, "WM_PROTOCOLS");
    const Atom ping = InternAtom(display, "_NET_WM_PING");
    ExtraSelection selection(display, root, SubstructureNotifyMask); // the pong goes to the root

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return AwaitEvent(
        display,
        [&](const XEvent& e) {
            return e.type == ClientMessage && e.xclient.message_type == protocols &&
                   Atom(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == stamp;
        },
        timeout, "the answer to _NET_WM_PING");
}

// Listens from construction on, so the object must exist before the action whose request is
// expected. The requests then wait in the queue until Await takes them.
RootRequests::RootRequests(Display* display) : display_(display) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, DefaultRootWindow(display), &attributes))
        previous_ = attributes.your_event_mask;
    XSelectInput(display, DefaultRootWindow(display), previous_ | SubstructureNotifyMask);
    XSync(display, False);
}

RootRequests::~RootRequests() {
    XSelectInput(display_, DefaultRootWindow(display_), previous_);
    XSync(display_, False);
}

// Looks at the message type and the third data value only, not at the window concerned. A match is
// removed from the queue, so a second call needs a second message.
bool RootRequests::Await(std::string_view type, long detail, std::chrono::milliseconds timeout,
                         std::string_view what) {
    const Atom atom = InternAtom(display_, type);
    return AwaitEvent(
        display_,
        [&](const XEvent& e) {
            return e.type == ClientMessage && e.xclient.message_type == atom &&
                   e.xclient.data.l[2] == detail;
        },
        timeout, what);
}

namespace {

// A round trip through the window manager by a request about a window that is never mapped: once
// the manager has written `property` on it, it has handled every event sent to it before.
bool SyncByProperty(Display* display, std::string_view request, std::initializer_list<long> data,
                    std::string_view property, std::chrono::milliseconds timeout,
                    std::string_view what) {
    // PropertyNotify is selected as the window is created, so the manager's answer cannot come
    // before the selection. A new probe for each call also keeps an answer to an earlier call that
    // timed out from counting for this one.
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    Window probe =
        XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent,
                      InputOnly, CopyFromParent, CWEventMask, &attributes);
    const Atom written = InternAtom(display, property);
    SendToRoot(display, probe, request, data);
    bool answered = AwaitEvent(
        display,
        [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == probe &&
                   e.xproperty.atom == written;
        },
        timeout, what);
    // Destroyed only after the wait, since the manager needs the window to write its property on.
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

} // namespace

bool SyncWithWindowManager(Display* display, std::chrono::milliseconds timeout,
                           std::string_view what) {
    // The request carries no data. StartWindowManager repeats this call with a short timeout,
    // because a request sent before the manager runs its event loop may go unanswered.
    return SyncByProperty(display, "_NET_REQUEST_FRAME_EXTENTS", {}, "_NET_FRAME_EXTENTS", timeout,
                          what);
}

bool SyncByConfigureRequest(Display* display, std::chrono::milliseconds timeout) {
    const Window root = DefaultRootWindow(display);
    // Unmapped and not override-redirect: its configure goes to the manager, and nothing shows.
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask;
    Window probe = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                 CopyFromParent, CWEventMask, &attributes);
    // With a manager redirecting the root, the server does not move the probe but passes the
    // request on, and ConfigureNotify follows once the manager has acted. The position has to
    // differ from the one at creation, as a configure that changes nothing produces no event.
    // Without a manager the server moves the window itself, so true alone does not prove that one
    // runs.
    XMoveWindow(display, probe, -20, -20);
    XSync(display, False);
    bool answered = AwaitEvent(
        display,
        [&](const XEvent& e) { return e.type == ConfigureNotify && e.xconfigure.window == probe; },
        timeout, "the window manager to pass on a ConfigureRequest");
    XDestroyWindow(display, probe);
    XSync(display, False);
    return answered;
}

bool SyncByWindowState(Display* display, std::chrono::milliseconds timeout) {
    constexpr long add = 1;
    constexpr long fromApplication = 1;
    return SyncByProperty(
        display, "_NET_WM_STATE",
        {add, long(InternAtom(display, "_NET_WM_STATE_MODAL")), 0, fromApplication},
        "_NET_WM_STATE", timeout, "the window manager to set _NET_WM_STATE");
}

PlainWindow::PlainWindow(Display* display, Rect rect, std::uint32_t rgb, long eventMask,
                         bool overrideRedirect)
    : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb; // a 24-bit TrueColor default visual takes it as is
    attributes.override_redirect = overrideRedirect ? True : False;
    // StructureNotify is selected whatever the caller asks for, so TakeEvent can find map and
    // configure events in any plain window.
    attributes.event_mask = eventMask | StructureNotifyMask;
    window_ =
        XCreateWindow(display, DefaultRootWindow(display), rect.x, rect.y, unsigned(rect.width),
                      unsigned(rect.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display, window_);
    XSync(display, False);
    // XSync alone is not enough after XMapWindow: unless the window is override-redirect, a window
    // manager receives the map as a request and carries it out in its own time.
    if (!WaitUntil([this] { return IsWindowViewable(display_, window_); }, DefaultTimeout,
                   "the harness's plain window to be viewable"))
        throw HarnessError("a plain window of the harness was not mapped");
}

PlainWindow::~PlainWindow() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
}

void PlainWindow::Lower() {
    XLowerWindow(display_, window_);
    XSync(display_, False);
}

// Does not wait: it takes the earliest queued event of this type for this window, or returns
// nothing. Types outside the constructor's event mask do not arrive, apart from those sent without
// a mask, such as client messages.
std::optional<XEvent> PlainWindow::TakeEvent(int type) {
    XSync(display_, False);
    XEvent event;
    if (XCheckTypedWindowEvent(display_, window_, type, &event)) return event;
    return std::nullopt;
}

} // namespace e2e
