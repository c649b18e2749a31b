#include "WindowMover.h"

#include "forms/x11/server/Connection.h"

#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

namespace forms::x11 {
namespace {

// Where the pointer is and which buttons are down, asked of the server.
struct PointerState {
    TPoint root;
    TPoint inWindow;
    unsigned buttons = 0;
};
std::optional<PointerState> QueryPointer(Window window) {
    Connection& c = Connection::Get();
    Window rootReturn = None;
    Window child = None;
    PointerState state;
    if (!XQueryPointer(c.display, window, &rootReturn, &child, &state.root.X, &state.root.Y,
                       &state.inWindow.X, &state.inWindow.Y, &state.buttons))
        return std::nullopt;
    return state;
}

// Whether a release of the left button on `window` waits in the event queue. After a round trip
// the queue holds every event the server sent before answering: a press whose release is among
// them is over, even where the button is down again (the second press of a double click).
bool LeftReleaseQueued(Window window) {
    struct Search {
        Window window;
        bool found = false;
    } search{window};
    XEvent unused;
    XCheckIfEvent(
        Connection::Get().display, &unused,
        [](Display*, XEvent* event, XPointer argument) -> Bool {
            auto& wanted = *reinterpret_cast<Search*>(argument);
            if (event->type == ButtonRelease && event->xbutton.window == wanted.window &&
                event->xbutton.button == Button1)
                wanted.found = true;
            return False; // look only, take nothing
        },
        reinterpret_cast<XPointer>(&search));
    return search.found;
}

void SendMoveResize(Window window, TPoint root, long direction) {
    Connection& c = Connection::Get();
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = c.atoms._NET_WM_MOVERESIZE;
    request.xclient.format = 32;
    request.xclient.data.l[0] = root.X;
    request.xclient.data.l[1] = root.Y;
    request.xclient.data.l[2] = direction;
    request.xclient.data.l[3] = Button1;
    request.xclient.data.l[4] = 1; // a normal application
    XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(c.display);
}

constexpr long MoveResizeMove = 8;
constexpr long MoveResizeCancel = 11;

// How long the pointer is held for a window manager that has not yet handled a move request (some
// try a failed grab again for a second or more): a manager that hangs or dies meanwhile must
// not keep the pointer from the user for longer.
constexpr std::chrono::milliseconds HoldLimit{5000};

// A Wayland compositor moves an XWayland window without any X grab, and its X clients still see
// the pointer's motion: there, motion says nothing about whether a move began.
// XWayland says so by an extension of that name (since 23.1) and, before, by its outputs' names.
bool OnXWayland() {
    static const bool xwayland = [] {
        Connection& c = Connection::Get();
        int opcode = 0;
        int event = 0;
        int error = 0;
        if (XQueryExtension(c.display, "XWAYLAND", &opcode, &event, &error)) return true;
        if (!XRRQueryExtension(c.display, &event, &error)) return false;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(c.display, c.root);
        if (!resources) return false;
        bool named = false;
        for (int i = 0; i < resources->noutput && !named; ++i)
            if (XRROutputInfo* output =
                    XRRGetOutputInfo(c.display, resources, resources->outputs[i])) {
                named = std::string_view(output->name, std::size_t(output->nameLen))
                            .starts_with("XWAYLAND");
                XRRFreeOutputInfo(output);
            }
        XRRFreeScreenResources(resources);
        return named;
    }();
    return xwayland;
}

} // namespace

bool WindowMover::LeftButtonHeld() const {
    const auto pointer = QueryPointer(window_);
    return pointer && (pointer->buttons & Button1Mask);
}

WindowMover::WindowMover(TForm& form, Window window, WindowPlace& place)
    : form_(form), window_(window), place_(place) {}

WindowMover::~WindowMover() {
    WatchBeforeTicks(this, false);
    if (holdLimit_) Timers().Stop(holdLimit_);
}

namespace {

// fvwm (2.7) carries out no _NET_WM_MOVERESIZE_CANCEL. Where the button comes up before it takes
// the pointer for the move it was asked for, and it takes it before we can, its move follows
// the pointer with no button held until the next click, and nothing of ours ends it. Its moves
// are not asked for: the window follows the pointer by our own move, as under a manager that
// offers none.
bool CarriesOutMoveCancels(const Connection& c) {
    return c.WindowManagerName() != "FVWM";
}

} // namespace

void WindowMover::Start(TPoint pressRoot) {
    Connection& c = Connection::Get();
    const bool windowManagerMoves =
        c.WindowManagerSupports(c.atoms._NET_WM_MOVERESIZE) && CarriesOutMoveCancels(c);
    // Asked last, so that nothing comes between the answer and the request. The button down is
    // not enough: it may be down again, for a press after this one's release. A manager asked to
    // move for a press that is over takes the pointer with no button held, and until it has our
    // cancel it swallows the next press.
    auto pointer = QueryPointer(window_);
    if (!pointer || !(pointer->buttons & Button1Mask) || LeftReleaseQueued(window_)) return;
    pressRoot_ = pressRoot;
    placeAtStart_ = form_.DevicePosition();
    pointerAfterMove_.reset();
    // A hold for the manager ends with the press: the manager has yet to handle the move asked
    // for before, and finds the button held now, so that this press is that move's. (Where its
    // grab failed already, the motion that comes to us is ours to follow.)
    const bool requestPending = std::exchange(holding_, false);
    if (requestPending) Timers().Stop(std::exchange(holdLimit_, 0));
    if (windowManagerMoves) {
        XUngrabPointer(c.display, CurrentTime); // the press's own grab, which is all we hold
        if (!requestPending) SendMoveResize(window_, pressRoot_, MoveResizeMove);
        windowManagerMoving_ = true;
        WatchBeforeTicks(this, true);
        return;
    }
    TrackMove();
}

void WindowMover::PressSeen() {
    cancelSent_ = false;
    placeAtCancel_.reset();
    pointerAfterMove_.reset();
    if (windowManagerMoving_) EndWindowManagerMove(false);
}

void WindowMover::LeftReleased() {
    if (!windowManagerMoving_) return;
    // On XWayland the compositor moves the window without any X grab, which ours cannot stop.
    if (!OnXWayland() && HoldPointer()) return;
    EndWindowManagerMove(false);
    CancelLateMove();
}

// The manager may have taken the pointer only after the left button came up: a move of its then
// holds the pointer with no button down, and only a cancel ends it. Until the manager has the
// cancel, a press (a double click's second) goes to that move and ends with it.
// A manager that took the pointer only after this release may still carry out motions before it
// acts on the cancel, or one after it: xfwm4 ends a cancelled move only at its next event, and
// applies that event first when it is a motion. On XWayland the compositor's own move ends with a
// release the program sees too, and its place stands.
void WindowMover::CancelLateMove() {
    SendMoveResize(window_, pressRoot_, MoveResizeCancel);
    cancelSent_ = true;
    if (!OnXWayland()) placeAtCancel_ = form_.DevicePosition();
}

// The release came before the window manager took the pointer, which we take first: its move
// then finds the pointer held and does not begin. The request is over once the manager has
// answered a round trip asked after it; a manager that tries its grab again meanwhile gets the
// pointer at the next left press on the window, with the button held.
bool WindowMover::HoldPointer() {
    if (!GrabPointer()) return false; // the manager took it after the release: its move runs
    windowManagerMoving_ = false;
    WatchBeforeTicks(this, false);
    holding_ = true;
    managerRoundTrip_.Ask();
    if (holdLimit_) Timers().Stop(holdLimit_);
    holdLimit_ = Timers().Start(
        HoldLimit, [this] { HoldOutlived(); }, TimerQueue::Clock::now());
    return true;
}

void WindowMover::KeepHold() {
    if (!holding_ || GrabPointer()) return;
    // Someone took the pointer while a menu of ours had let it go: the manager's move may have
    // begun.
    EndHold();
    CancelLateMove();
}

void WindowMover::EndHold() {
    if (!holding_) return;
    holding_ = false;
    Timers().Stop(std::exchange(holdLimit_, 0));
    // A menu opened meanwhile holds the pointer for itself, and lets it go as it closes.
    if (ModalLoopRuns()) return;
    Display* d = Connection::Get().display;
    XUngrabPointer(d, CurrentTime);
    XFlush(d);
}

// The manager has not answered: it may yet act on the request, and a cancel is all that is left.
void WindowMover::HoldOutlived() {
    EndHold();
    CancelLateMove();
}

bool WindowMover::PressTakenByCancelledMove(const XCrossingEvent& event) {
    if (event.mode != NotifyUngrab || !cancelSent_) return false;
    cancelSent_ = false;
    placeAtCancel_.reset(); // the manager's grab, and any move of its, is over
    return (event.state & Button1Mask) && !windowManagerMoving_ && moveEnded_;
}

void WindowMover::MovedWithoutWindowManager(const XMotionEvent& event) {
    if (!windowManagerMoving_ || !(event.state & Button1Mask) || OnXWayland()) return;
    // Whoever grabs the pointer first moves the window: a manager that starts late finds it
    // taken and moves nothing.
    if (!GrabPointer()) return;
    EndWindowManagerMove(true);
    Track(true);
}

void WindowMover::Entered(const XCrossingEvent& event) {
    if (!windowManagerMoving_ || event.mode != NotifyNormal || !(event.state & Button1Mask) ||
        !OnXWayland())
        return;
    pointerAfterMove_ = PointerAfterMove{{event.x_root, event.y_root}, {event.x, event.y}};
}

// Only a motion that comes before X has the move's release is the compositor's last word on the
// move. Its offset in the window is what counts: one at the offset already known (our warp's)
// says nothing new.
void WindowMover::PointerMoved(const XMotionEvent& event) {
    if (!pointerAfterMove_ || !(event.state & Button1Mask)) return;
    const TPoint inWindow{event.x, event.y};
    if (inWindow != pointerAfterMove_->inWindow)
        pointerAfterMove_ = PointerAfterMove{{event.x_root, event.y_root}, inWindow};
}

// X's pointer has not moved since the move's end, yet the window has moved under it: X's pointer
// is put back where the compositor shows it (only X's: XWayland passes no warp on while the
// cursor shows).
void WindowMover::MovedByOthers() {
    if (placeAtCancel_) {
        const TPoint back = *placeAtCancel_;
        if (form_.DevicePosition() != back) {
            place_.Request(back);
            form_.WindowMoved(back);
        }
        return;
    }
    if (!pointerAfterMove_) return;
    auto pointer = QueryPointer(window_);
    if (!pointer || pointer->root != pointerAfterMove_->root) {
        pointerAfterMove_.reset(); // it moved since: X's pointer is the compositor's
        return;
    }
    const TPoint wanted = pointerAfterMove_->inWindow;
    if (pointer->inWindow == wanted) return;
    Connection& c = Connection::Get();
    XWarpPointer(c.display, None, window_, 0, 0, 0, 0, wanted.X, wanted.Y);
    XFlush(c.display);
    pointerAfterMove_->root = {pointer->root.X - pointer->inWindow.X + wanted.X,
                               pointer->root.Y - pointer->inWindow.Y + wanted.Y};
}

void WindowMover::MovedByProgram(TPoint topLeft) {
    if (placeAtCancel_) placeAtCancel_ = topLeft;
}

namespace {

// Whether another client holds the pointer: a window manager's move goes on, with the button up,
// until the manager has read the release and let go, and only then is its last place set. The
// look is a grab at the server's time, so later grabs of ours do not give the input's time; it
// reports the input made meanwhile to our windows as it would be without it.
bool PointerHeldByOthers(Window window) {
    Display* d = Connection::Get().display;
    const unsigned events = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const int grab = XGrabPointer(d, window, True, events, GrabModeAsync, GrabModeAsync, None, None,
                                  CurrentTime);
    if (grab == GrabSuccess) XUngrabPointer(d, CurrentTime);
    return grab == AlreadyGrabbed || grab == GrabFrozen;
}

} // namespace

// While the window manager moves us it reports the place only at the end, yet each tick must
// start from wherever the window is now: so before each tick, ask the server. The button's
// release does not end the move: a busy manager still carries out the motions before it and
// then sets the last place, and a tick's move sent before then would undo the drag.
void WindowMover::BeforeTicks() {
    if (!windowManagerMoving_) return;
    auto pointer = QueryPointer(window_);
    if (!pointer) return;
    const bool released = !(pointer->buttons & Button1Mask);
    if (released) {
        if (PointerHeldByOthers(window_)) return;
        pointer = QueryPointer(window_); // the place the manager's move ended at
        if (!pointer) return;
    }
    place_.Learned({pointer->root.X - pointer->inWindow.X, pointer->root.Y - pointer->inWindow.Y});
    if (released) EndWindowManagerMove(false);
}

// `cancel`: the button came up before the window manager took the pointer, and it would
// otherwise go on moving us with no button held.
void WindowMover::EndWindowManagerMove(bool cancel) {
    if (cancel) SendMoveResize(window_, pressRoot_, MoveResizeCancel);
    windowManagerMoving_ = false;
    WatchBeforeTicks(this, false);
}

// Our own move: the window follows the pointer by the pointer's offset until the left button
// is released. Offsets are applied step by step, so a shake goes on around the moving place.
void WindowMover::TrackMove() {
    if (GrabPointer()) Track(false);
}

bool WindowMover::GrabPointer() {
    Connection& c = Connection::Get();
    return XGrabPointer(c.display, window_, False,
                        ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                        GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
}

// `catchUp`: the pointer may have moved on since the press, and left the figure's shape, so its
// motions (and its release) went to the window beneath: the move starts from where it is now.
void WindowMover::Track(bool catchUp) {
    Connection& c = Connection::Get();
    trackedPointer_ = pressRoot_;
    if (catchUp) {
        // A window manager that moved the window and then went (killed in the middle of its
        // move) left it where the pointer had taken it: that part of the pointer's way is done.
        const TPoint now = form_.DevicePosition();
        trackedPointer_.X += now.X - placeAtStart_.X;
        trackedPointer_.Y += now.Y - placeAtStart_.Y;
    }
    moveEnded_ = false;
    if (catchUp)
        if (auto pointer = QueryPointer(window_)) {
            // The motions still queued came before the answer: following them now would take
            // the window back along the way the pointer has gone.
            DropQueuedMotions();
            Follow(pointer->root);
            moveEnded_ = !(pointer->buttons & Button1Mask);
        }
    if (!moveEnded_) RunUntil(moveEnded_);
    XUngrabPointer(c.display, CurrentTime);
    XFlush(c.display);
}

void WindowMover::DropQueuedMotions() {
    Display* d = Connection::Get().display;
    XEvent motion;
    while (XCheckTypedWindowEvent(d, window_, MotionNotify, &motion)) {
    }
}

// The window moves by the pointer's offset since the last step.
void WindowMover::Follow(TPoint pointer) {
    const TPoint from = form_.DevicePosition();
    const TPoint moved{from.X + pointer.X - trackedPointer_.X,
                       from.Y + pointer.Y - trackedPointer_.Y};
    trackedPointer_ = pointer;
    place_.Request(moved);
    form_.WindowMoved(moved);
}

void WindowMover::HandleEvent(XEvent& event) {
    switch (event.type) {
    case MotionNotify: {
        XEvent latest = event;
        Display* d = Connection::Get().display;
        while (XCheckTypedWindowEvent(d, window_, MotionNotify, &latest)) {
        }
        if (!(latest.xmotion.state & Button1Mask)) {
            moveEnded_ = true; // the release went missing (another grab took it)
            return;
        }
        Follow({latest.xmotion.x_root, latest.xmotion.y_root});
        break;
    }
    case ButtonRelease:
        if (event.xbutton.button != Button1) break;
        // The release is where the pointer was let go: a motion before it that went to the
        // window beneath (off the figure, before our grab) or was dropped above ends here.
        if (const TPoint at{event.xbutton.x_root, event.xbutton.y_root}; at != trackedPointer_)
            Follow(at);
        moveEnded_ = true;
        break;
    default:
        break;
    }
}

} // namespace forms::x11
