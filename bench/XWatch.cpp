/*
 * Watches a display from outside: it follows the windows directly under the root, hears of
 * painting through one damage object on the root, and sends fake input. Events pass from Xlib
 * through Absorb, which stamps them with a time, into queue_, and from there through Track, which
 * keeps topLevels_ up to date. Track runs when an event is taken out, not when it arrives, so
 * after Next the map matches the event just returned. Functions that make a round trip to the
 * server call Absorb afterwards, so that events read on the way get an early time.
 */
#include "XWatch.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <stdexcept>

namespace bench {
namespace {

// A window that another client just destroyed makes our queries on it fail; that is no reason to
// end the harness.
int IgnoreRequestError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

XWatch::XWatch(const std::string& displayName) {
    display_ = XOpenDisplay(displayName.c_str());
    if (!display_) throw std::runtime_error("cannot open the display " + displayName);
    XSetErrorHandler(IgnoreRequestError);
    root_ = DefaultRootWindow(display_);
    int error = 0;
    int major = 0;
    int minor = 0;
    // The first event number of an extension is assigned by the server, so damageEvent_ and
    // shapeEvent_ must be asked for before such events can be recognised.
    if (!XDamageQueryExtension(display_, &damageEvent_, &error))
        throw std::runtime_error("the X server has no DAMAGE extension");
    if (!XShapeQueryExtension(display_, &shapeEvent_, &error))
        throw std::runtime_error("the X server has no SHAPE extension");
    int opcode = 0;
    if (!XTestQueryExtension(display_, &opcode, &error, &major, &minor))
        throw std::runtime_error("the X server has no XTEST extension");
    // Reports creation, mapping, moves and destruction of the root's direct children from here on.
    // Windows that already exist bring no CreateNotify, so they are not entered in topLevels_.
    XSelectInput(display_, root_, SubstructureNotifyMask);
    // At this level a notice comes when the bounding box of the damage grows. Painting inside an
    // area already reported stays silent until RearmDamage empties it.
    damage_ = XDamageCreate(display_, root_, XDamageReportBoundingBox);
    XSync(display_, False);
}

XWatch::~XWatch() {
    XDamageDestroy(display_, damage_);
    XCloseDisplay(display_);
}

// One call gives its whole batch the same time: the moment we read the events, not the moment the
// server made them. The sooner it is called after reading, the closer the stamp.
void XWatch::Absorb(Clock::time_point at) {
    // QueuedAfterReading also takes what xcb read below Xlib during a round trip; QueuedAlready
    // alone would leave those events unseen until the next byte arrives.
    while (XEventsQueued(display_, QueuedAfterReading) > 0) {
        TimedEvent timed{};
        XNextEvent(display_, &timed.event);
        timed.at = at;
        queue_.push_back(timed);
    }
}

// Queued events are handed out first, even when the deadline has passed; the deadline only limits
// the waiting. An empty result therefore means that nothing was pending and the time is up.
std::optional<TimedEvent> XWatch::Next(Clock::time_point deadline) {
    for (;;) {
        if (!queue_.empty()) {
            TimedEvent timed = queue_.front();
            queue_.pop_front();
            Track(timed);
            return timed;
        }
        // This mode also flushes our own requests. Without that, ppoll could wait for replies to
        // requests still sitting in Xlib's buffer.
        if (XEventsQueued(display_, QueuedAfterFlush) > 0) {
            Absorb(Clock::now());
            continue;
        }
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        // Split into whole seconds and the rest: 2.5 s left become 2 s and 500,000,000 ns.
        const timespec timeout{time_t(left.count() / 1'000'000'000),
                               long(left.count() % 1'000'000'000)};
        pollfd fd{ConnectionNumber(display_), POLLIN, 0};
        // A timeout or an interrupting signal absorbs nothing and goes round again, where the
        // deadline decides.
        if (ppoll(&fd, 1, &timeout, nullptr) > 0) Absorb(Clock::now());
    }
}

void XWatch::Pump(Clock::time_point deadline) {
    while (Next(deadline)) {
    }
}

// Brings topLevels_ up to date and drops what was pending, so that the next event returned belongs
// to what happens afterwards. Callers lose the queued events themselves; only their effect on the
// map remains.
void XWatch::Settle() {
    XSync(display_, False);
    for (;;) {
        Absorb(Clock::now());
        if (queue_.empty()) break;
        // Handling a MapNotify can append events while this runs. They go to the back, so the
        // front removed is still the one just tracked, and the outer loop repeats until nothing
        // new comes.
        while (!queue_.empty()) {
            Track(queue_.front());
            queue_.pop_front();
        }
    }
    RearmDamage();
    XSync(display_, False);
    Absorb(Clock::now());
    while (!queue_.empty()) { // the paints that happened before the rearm
        Track(queue_.front());
        queue_.pop_front();
    }
}

// Valid only for an event whose type is damageEvent_ + XDamageNotify: the cast reads the same
// bytes in another layout and checks nothing.
Rect XWatch::DamageArea(const XEvent& event) {
    const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
    return {damage.area.x, damage.area.y, damage.area.width, damage.area.height};
}

void XWatch::RearmDamage() {
    // None for both regions empties the whole damage without storing it anywhere, so the next
    // paint is reported again.
    XDamageSubtract(display_, damage_, None, None);
    XFlush(display_);
}

// The pointer leads into topLevels_ and is good only until Track erases that window, so it should
// not be kept across Next, Pump or Settle.
const TopLevel* XWatch::Find(Window window) const {
    auto found = topLevels_.find(window);
    return found == topLevels_.end() ? nullptr : &found->second;
}

void XWatch::Track(const TimedEvent& timed) {
    const XEvent& event = timed.event;
    switch (event.type) {
    case CreateNotify:
        if (event.xcreatewindow.parent == root_) {
            TopLevel& top = topLevels_[event.xcreatewindow.window];
            top.id = event.xcreatewindow.window;
            top.rect = {event.xcreatewindow.x, event.xcreatewindow.y, event.xcreatewindow.width,
                        event.xcreatewindow.height};
            top.overrideRedirect = event.xcreatewindow.override_redirect;
            top.createdAt = timed.at;
            // Shape changes are reported only to clients that ask per window. The request reaches
            // the server after the window was made, which leaves a gap that the MapNotify case
            // closes.
            XShapeSelectInput(display_, top.id, ShapeNotifyMask);
        }
        break;
    case MapNotify:
        if (auto found = topLevels_.find(event.xmap.window); found != topLevels_.end()) {
            TopLevel& top = found->second;
            top.mapped = true;
            top.mappedAt = timed.at;
            top.overrideRedirect = event.xmap.override_redirect;
            if (!top.shaped) {
                // A shape set before the map (before our ShapeNotify selection reached the
                // server) sent us nothing: ask.
                Bool bounding = False;
                Bool clip = False;
                int bx = 0, by = 0, cx = 0, cy = 0;
                unsigned bw = 0, bh = 0, cw = 0, ch = 0;
                if (XShapeQueryExtents(display_, top.id, &bounding, &bx, &by, &bw, &bh, &clip, &cx,
                                       &cy, &cw, &ch) &&
                    bounding) {
                    top.shaped = true;
                    top.shapedAt = timed.at;
                }
                // The query waited for a reply, and other events may have been read meanwhile;
                // they are stamped now and not at some later call.
                Absorb(Clock::now());
            }
        }
        break;
    case UnmapNotify:
        // The entry stays, with its times, since an unmapped window can be mapped again; only
        // destruction or a move out of the root removes it.
        if (auto found = topLevels_.find(event.xunmap.window); found != topLevels_.end())
            found->second.mapped = false;
        break;
    case DestroyNotify:
        topLevels_.erase(event.xdestroywindow.window);
        break;
    case ConfigureNotify:
        if (auto found = topLevels_.find(event.xconfigure.window); found != topLevels_.end())
            found->second.rect = {event.xconfigure.x, event.xconfigure.y, event.xconfigure.width,
                                  event.xconfigure.height};
        break;
    case ReparentNotify:
        // A window put into another one, as a window manager does with its frames, is no longer
        // top level. The frame has an entry of its own from its CreateNotify.
        if (event.xreparent.parent != root_) topLevels_.erase(event.xreparent.window);
        break;
    default:
        // A case label must be a constant, and this number is known only at run time, so the test
        // stands here.
        if (event.type == shapeEvent_ + ShapeNotify) {
            const auto& shape = reinterpret_cast<const XShapeEvent&>(event);
            if (auto found = topLevels_.find(shape.window);
                found != topLevels_.end() && shape.kind == ShapeBounding) {
                // Only the change from unshaped to shaped sets the time; later changes of the
                // shape keep the first one.
                if (shape.shaped && !found->second.shaped) found->second.shapedAt = timed.at;
                found->second.shaped = shape.shaped;
            }
        }
        break;
    }
}

// Pixels come row by row, so {x, y} within the rectangle is at index y * width + x; with a width
// of 100, {5, 2} is at 205. A failed capture, such as a rectangle reaching outside the screen,
// gives an empty vector. The mask keeps the low 24 bits and drops whatever fills the top byte.
std::vector<std::uint32_t> XWatch::Grab(const Rect& rect) {
    std::vector<std::uint32_t> pixels;
    XImage* image = XGetImage(display_, root_, rect.x, rect.y, unsigned(rect.width),
                              unsigned(rect.height), AllPlanes, ZPixmap);
    Absorb(Clock::now());
    if (!image) return pixels;
    pixels.reserve(std::size_t(rect.width) * std::size_t(rect.height));
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x)
            pixels.push_back(std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

void XWatch::MovePointer(int x, int y) {
    // CurrentTime is 0, which in this argument means no delay. The flush sends the request at
    // once, without waiting for the server to carry it out.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
}

void XWatch::Button(unsigned button, bool press) {
    XTestFakeButtonEvent(display_, button, press, CurrentTime);
    XFlush(display_);
}

void XWatch::Key(const char* keysymName, bool press) {
    // Only the bare key is sent, with no modifier, so a symbol that needs Shift must be made by
    // pressing Shift as well.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(display_, code, press, CurrentTime);
    XFlush(display_);
}

void XWatch::TapKey(const char* keysymName) {
    Key(keysymName, true);
    Key(keysymName, false);
}

} // namespace bench
