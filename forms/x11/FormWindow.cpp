#include "FormWindow.h"

#include "Connection.h"
#include "Drawing.h"
#include "Monitors.h"
#include "forms/Application.h"
#include "forms/Resources.h"
#include "forms/SystemCalls.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace forms::x11 {
namespace {

constexpr Time DoubleClickTime = 500; // milliseconds, as on most desktops
constexpr int DoubleClickDistance = 4;
constexpr std::size_t MaxPendingMoves = 64;

// Outlives the forms, which leave it as they are destroyed at exit.
std::vector<FormWindow*>& ShownForms() {
    static auto* forms = new std::vector<FormWindow*>;
    return *forms;
}

TShiftState ShiftStateOf(unsigned state) {
    TShiftState shift;
    if (state & ShiftMask) shift << ssShift;
    if (state & ControlMask) shift << ssCtrl;
    if (state & Mod1Mask) shift << ssAlt;
    if (state & Button1Mask) shift << ssLeft;
    if (state & Button2Mask) shift << ssMiddle;
    if (state & Button3Mask) shift << ssRight;
    return shift;
}

// _NET_WM_ICON wants CARDINALs, which Xlib hands over as longs.
std::vector<unsigned long> WindowIcon() {
    std::vector<unsigned long> icon;
    std::span<const std::uint8_t> bytes;
    try {
        bytes = LoadResource("WINDOW_ICON");
    } catch (const Exception&) {
        return icon; // a program without an icon still runs
    }
    icon.reserve(bytes.size() / 4);
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
        icon.push_back(std::uint32_t(bytes[i]) | std::uint32_t(bytes[i + 1]) << 8 |
                       std::uint32_t(bytes[i + 2]) << 16 | std::uint32_t(bytes[i + 3]) << 24);
    return icon;
}

} // namespace

FormWindow::FormWindow(TForm& form)
    : form_(form), width_(std::max(form.ClientWidth, 1)), height_(std::max(form.ClientHeight, 1)) {
    Connection& c = Connection::Get();
    XSetWindowAttributes attributes{};
    attributes.colormap = c.colormap;
    attributes.border_pixel = 0;
    attributes.event_mask =
        ButtonPressMask | ButtonReleaseMask | KeyPressMask | StructureNotifyMask;
    window_ = XCreateWindow(c.display, c.root, form.Left, form.Top, unsigned(width_),
                            unsigned(height_), 0, c.depth, InputOutput, c.visual,
                            CWColormap | CWBorderPixel | CWEventMask, &attributes);
    parent_ = c.root;
    ComposeContents();
    SetShape();
    SetProperties();
    Register(window_, this);
    ShownForms().push_back(this);
    MonitorWatch::Get(); // from now on, changes of the monitors reach the window
}

FormWindow::~FormWindow() {
    WatchBeforeTicks(this, false);
    std::erase(ShownForms(), this);
    Unregister(window_);
    Connection& c = Connection::Get();
    XDestroyWindow(c.display, window_);
    XFreePixmap(c.display, contents_);
    XFlush(c.display);
}

// The contents go into a pixmap once, and the pixmap becomes the window's background: the
// server paints every exposure itself, from the first map on, and nothing is redrawn by us.
void FormWindow::ComposeContents() {
    Connection& c = Connection::Get();
    contents_ =
        XCreatePixmap(c.display, window_, unsigned(width_), unsigned(height_), unsigned(c.depth));
    GC gc = XCreateGC(c.display, contents_, 0, nullptr);
    const std::uint32_t background = RgbWord(form_.Color);
    XSetForeground(c.display, gc, background);
    XFillRectangle(c.display, contents_, gc, 0, 0, unsigned(width_), unsigned(height_));

    const bool keyed = form_.TransparentColor;
    const std::uint32_t key = RgbWord(form_.TransparentColorValue);
    visible_.assign(std::size_t(width_) * height_, !keyed || background != key);

    for (TControl* control : form_.Controls()) {
        auto* image = dynamic_cast<TImage*>(control);
        if (!image || !image->Visible || image->Picture().Empty()) continue;
        const TBitmap& picture = image->Picture();
        XImage ximage{};
        ximage.width = picture.Width();
        ximage.height = picture.Height();
        ximage.format = ZPixmap;
        ximage.data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture.Pixels().data()));
        ximage.byte_order = LSBFirst;
        ximage.bitmap_unit = 32;
        ximage.bitmap_bit_order = LSBFirst;
        ximage.bitmap_pad = 32;
        ximage.depth = c.depth;
        ximage.bytes_per_line = picture.Width() * 4;
        ximage.bits_per_pixel = 32;
        ximage.red_mask = c.visual->red_mask;
        ximage.green_mask = c.visual->green_mask;
        ximage.blue_mask = c.visual->blue_mask;
        XInitImage(&ximage);
        XPutImage(c.display, contents_, gc, &ximage, 0, 0, image->Left, image->Top,
                  unsigned(picture.Width()), unsigned(picture.Height()));

        // Every pixel passes here at start-up: clip once, then walk rows without checks.
        const int firstX = std::max(0, -image->Left);
        const int endX = std::min(picture.Width(), width_ - image->Left);
        const int firstY = std::max(0, -image->Top);
        const int endY = std::min(picture.Height(), height_ - image->Top);
        for (int y = firstY; y < endY; ++y) {
            const std::uint32_t* in = picture.Pixels().data() + std::size_t(y) * picture.Width();
            auto out = visible_.begin() + std::ptrdiff_t(image->Top + y) * width_ + image->Left;
            for (int x = firstX; x < endX; ++x)
                out[x] = !keyed || in[x] != key;
        }
    }
    XFreeGC(c.display, gc);
    XSetWindowBackgroundPixmap(c.display, window_, contents_);
}

// The bounding and input shapes are the visible pixels, row by row: key pixels are neither
// drawn nor clickable. A server without SHAPE shows the whole rectangle.
void FormWindow::SetShape() {
    Connection& c = Connection::Get();
    if (!c.hasShape || std::all_of(visible_.begin(), visible_.end(), [](bool v) { return v; }))
        return;
    std::vector<XRectangle> runs;
    for (int y = 0; y < height_; ++y) {
        const auto row = visible_.begin() + std::ptrdiff_t(y) * width_; // no per-pixel checks
        for (int x = 0; x < width_;) {
            if (!row[x]) {
                ++x;
                continue;
            }
            int start = x;
            while (x < width_ && row[x])
                ++x;
            runs.push_back({short(start), short(y), static_cast<unsigned short>(x - start), 1});
        }
    }
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(c.display, window_, kind, 0, 0, runs.data(), int(runs.size()),
                                ShapeSet, YXBanded);
}

void FormWindow::SetProperties() {
    Connection& c = Connection::Get();
    Display* d = c.display;
    const std::string title = Application->Title;

    // The program's title names the window everywhere; the form's own caption shows nowhere.
    c.SetUtf8Property(window_, c.atoms._NET_WM_NAME, title);
    c.SetUtf8Property(window_, c.atoms._NET_WM_ICON_NAME, title);
    c.SetUtf8Property(window_, XA_WM_NAME, title);
    c.SetUtf8Property(window_, XA_WM_ICON_NAME, title);

    c.IdentifyTopLevel(window_);

    XSizeHints size{};
    size.flags = PPosition | USPosition | PMinSize | PMaxSize;
    size.x = form_.Left;
    size.y = form_.Top;
    size.min_width = size.max_width = width_;
    size.min_height = size.max_height = height_;
    XSetWMNormalHints(d, window_, &size);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = form_.WindowState == wsMinimized ? IconicState : NormalState;
    XSetWMHints(d, window_, &hints);

    if (form_.BorderStyle == bsNone) {
        // flags: decorations given; decorations: none
        long motif[5] = {2, 0, 0, 0, 0};
        XChangeProperty(d, window_, c.atoms._MOTIF_WM_HINTS, c.atoms._MOTIF_WM_HINTS, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    }
    Atom type = c.atoms._NET_WM_WINDOW_TYPE_NORMAL;
    XChangeProperty(d, window_, c.atoms._NET_WM_WINDOW_TYPE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);

    static const std::vector<unsigned long> icon = WindowIcon();
    if (!icon.empty())
        XChangeProperty(d, window_, c.atoms._NET_WM_ICON, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(icon.data()), int(icon.size()));
}

void FormWindow::SetTitle(std::string_view title) {
    Connection& c = Connection::Get();
    for (Atom property :
         {c.atoms._NET_WM_NAME, c.atoms._NET_WM_ICON_NAME, Atom(XA_WM_NAME), Atom(XA_WM_ICON_NAME)})
        c.SetUtf8Property(window_, property, title);
}

// Someone else may hold the window's place right now (the window manager's move, or ours): it
// is theirs to set, and the pointer moving it is on a monitor anyway.
void FormWindow::MonitorsChanged(const TMonitors& before, const TMonitors& after) {
    if (windowManagerMoving_ || !moveEnded_) return;
    if (auto place = BroughtBack(form_.BoundsRect(), before, after)) {
        RequestMove(*place);
        form_.WindowMoved(*place);
    }
}

void FormWindow::Show(TWindowState) {
    Connection& c = Connection::Get();
    XMapWindow(c.display, window_);
    XFlush(c.display);
}

// While the window manager moves us, the place is its to set: a move of ours would fight it (and
// a window manager may end its move when the client moves itself). The form learns the real
// place before the next tick instead.
void FormWindow::MoveTo(TPoint topLeft) {
    if (!windowManagerMoving_) RequestMove(topLeft);
}

void FormWindow::RequestMove(TPoint topLeft) {
    Connection& c = Connection::Get();
    XMoveWindow(c.display, window_, topLeft.X, topLeft.Y);
    pendingMoves_.push_back(topLeft);
    if (pendingMoves_.size() > MaxPendingMoves) pendingMoves_.pop_front();
}

void FormWindow::PositionReported(TPoint topLeft) {
    auto confirmed = std::find(pendingMoves_.begin(), pendingMoves_.end(), topLeft);
    if (confirmed != pendingMoves_.end()) {
        pendingMoves_.erase(pendingMoves_.begin(), confirmed + 1);
        return;
    }
    pendingMoves_.clear();
    form_.WindowMoved(topLeft);
}

std::intptr_t FormWindow::DefaultHandler(unsigned message, std::uintptr_t wParam, std::intptr_t) {
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) MoveInteractively();
    return 0;
}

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

} // namespace

// A caption press: the window manager's own move where it offers one, else ours. A press seen
// only after its button was released (the program was busy) starts no move at all.
void FormWindow::MoveInteractively() {
    Connection& c = Connection::Get();
    auto pointer = QueryPointer(window_);
    if (!pointer || !(pointer->buttons & Button1Mask)) return;
    if (c.WindowManagerSupports(c.atoms._NET_WM_MOVERESIZE)) {
        XUngrabPointer(c.display, c.lastInputTime);
        SendMoveResize(window_, lastPress_.root, MoveResizeMove); // the move counts from the press
        windowManagerMoving_ = true;
        WatchBeforeTicks(this, true);
        return;
    }
    TrackMove();
}

// While the window manager moves us it reports the place only at the end, yet each tick must
// start from wherever the window is now: so before each tick, ask the server.
void FormWindow::BeforeTicks() {
    if (!windowManagerMoving_) return;
    auto pointer = QueryPointer(window_);
    if (!pointer) return;
    pendingMoves_.clear();
    form_.WindowMoved(
        {pointer->root.X - pointer->inWindow.X, pointer->root.Y - pointer->inWindow.Y});
    if (!(pointer->buttons & Button1Mask)) EndWindowManagerMove(false);
}

// `cancel`: the button came up before the window manager took the pointer, and it would
// otherwise go on moving us with no button held.
void FormWindow::EndWindowManagerMove(bool cancel) {
    if (cancel) SendMoveResize(window_, lastPress_.root, MoveResizeCancel);
    windowManagerMoving_ = false;
    WatchBeforeTicks(this, false);
}

// Our own move: the window follows the pointer by the pointer's offset until the left button
// is released. Offsets are applied step by step, so a shake goes on around the moving place.
void FormWindow::TrackMove() {
    Connection& c = Connection::Get();
    if (XGrabPointer(c.display, window_, False,
                     ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, None, c.lastInputTime) != GrabSuccess)
        return;
    trackedPointer_ = lastPress_.root;
    moveEnded_ = false;
    RunUntil(moveEnded_);
    XUngrabPointer(c.display, CurrentTime);
    XFlush(c.display);
}

void FormWindow::Tracked(const XEvent& event) {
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
        TPoint pointer{latest.xmotion.x_root, latest.xmotion.y_root};
        TPoint moved{form_.Left + pointer.X - trackedPointer_.X,
                     form_.Top + pointer.Y - trackedPointer_.Y};
        trackedPointer_ = pointer;
        RequestMove(moved);
        form_.WindowMoved(moved);
        break;
    }
    case ButtonRelease:
        if (event.xbutton.button == Button1) moveEnded_ = true;
        break;
    default:
        break;
    }
}

bool FormWindow::IsVisiblePixel(int x, int y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && visible_[std::size_t(y) * width_ + x];
}

void FormWindow::ButtonPressed(const XButtonEvent& event) {
    TMouseButton button;
    unsigned heldMask;
    switch (event.button) {
    case Button1:
        button = mbLeft, heldMask = Button1Mask;
        break;
    case Button2:
        button = mbMiddle, heldMask = Button2Mask;
        break;
    case Button3:
        button = mbRight, heldMask = Button3Mask;
        break;
    default:
        return; // wheel steps are no presses
    }
    if (windowManagerMoving_) EndWindowManagerMove(false); // a new press: the last move is over
    if (!IsVisiblePixel(event.x, event.y)) return;
    // A right press starts a context menu, which opens on the release: its font is loaded now,
    // while the button is down, since fontconfig's first start alone takes 15-20 ms.
    if (event.button == Button3) UiFontFor(&form_);
    TShiftState shift = ShiftStateOf(event.state | heldMask);
    const TPoint root{event.x_root, event.y_root};
    const bool isDouble = event.button == lastPress_.button &&
                          event.time - lastPress_.time <= DoubleClickTime &&
                          std::abs(root.X - lastPress_.root.X) <= DoubleClickDistance &&
                          std::abs(root.Y - lastPress_.root.Y) <= DoubleClickDistance;
    if (isDouble) shift << ssDouble;
    // After a double click the next press starts a new count.
    lastPress_ = {isDouble ? 0u : event.button, event.time, root};
    form_.MouseDown(button, shift, {event.x, event.y});
}

void FormWindow::ButtonReleased(const XButtonEvent& event) {
    if (event.button == Button1 && windowManagerMoving_) EndWindowManagerMove(true);
    // The window system's context-menu request: a right release over a visible pixel.
    if (event.button == Button3 && IsVisiblePixel(event.x, event.y))
        form_.ContextPopup(TPoint{event.x_root, event.y_root});
}

void FormWindow::KeyPressed(XKeyEvent& event) {
    KeySym key = XLookupKeysym(&event, 0);
    if (key == XK_Menu || (key == XK_F10 && (event.state & ShiftMask)))
        form_.ContextPopup(std::nullopt);
}

void FormWindow::HandleEvent(XEvent& event) {
    if (!moveEnded_) {
        Tracked(event);
        if (event.type == MotionNotify || event.type == ButtonRelease || event.type == ButtonPress)
            return;
    }
    Connection& c = Connection::Get();
    switch (event.type) {
    case ButtonPress:
        ButtonPressed(event.xbutton);
        break;
    case ButtonRelease:
        ButtonReleased(event.xbutton);
        break;
    case KeyPress:
        KeyPressed(event.xkey);
        break;
    case ReparentNotify:
        parent_ = event.xreparent.parent;
        // Back on the root (its window manager gone), the event carries the screen position.
        if (parent_ == c.root) PositionReported({event.xreparent.x, event.xreparent.y});
        break;
    case ConfigureNotify:
        // Real events carry the position in the parent; only the root's is a screen position.
        // The window manager's synthetic ones carry the screen position.
        if (event.xconfigure.send_event || parent_ == c.root)
            PositionReported({event.xconfigure.x, event.xconfigure.y});
        break;
    case ClientMessage:
        if (c.AnswerProtocol(event.xclient)) form_.Close();
        break;
    default:
        break;
    }
}

Window XWindowOf(const TForm* form) {
    if (!form || !form->Handle()) return None;
    return static_cast<const FormWindow*>(form->Handle())->XWindow();
}

void SetTitleOfAllForms(std::string_view title) {
    for (FormWindow* form : ShownForms())
        form->SetTitle(title);
}

void BringFormsBackOnScreen(const TMonitors& before, const TMonitors& after) {
    for (FormWindow* form : std::vector(ShownForms()))
        form->MonitorsChanged(before, after);
}

} // namespace forms::x11
