#include "FormWindow.h"

#include "Monitors.h"
#include "forms/Messages.h"
#include "forms/Resources.h"
#include "forms/Upcalls.h"
#include "forms/unix/desktop/AppearancePortal.h"
#include "forms/x11/Drawing.h"
#include "forms/x11/desktop/SettingsWatch.h"
#include "forms/x11/server/Connection.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <utility>

namespace forms::x11 {
namespace {

constexpr Time DoubleClickTime = 500; // milliseconds, as on most desktops
constexpr int DoubleClickDistance = 4;
// How often, and how many times, the first show looks whether a window manager took the window.
constexpr std::chrono::milliseconds ManagedCheckInterval{250};
constexpr int ManagedChecks = 20;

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

// The left press that a grab took, as it would have come to the window: where the grab ended.
XButtonEvent LeftPressAt(const XCrossingEvent& crossing) {
    XButtonEvent press{};
    press.type = ButtonPress;
    press.display = crossing.display;
    press.window = crossing.window;
    press.root = crossing.root;
    press.time = crossing.time;
    press.x = crossing.x;
    press.y = crossing.y;
    press.x_root = crossing.x_root;
    press.y_root = crossing.y_root;
    press.state = crossing.state & ~Button1Mask; // as before the press
    press.button = Button1;
    press.same_screen = crossing.same_screen;
    return press;
}

// _NET_WM_ICON's CARDINALs, which the resource holds as little-endian 32-bit words. The XCB side
// sends 32-bit items as they lie in memory (Xlib would want each as a long): on a little-endian
// machine the resource goes over as it is, with no copy.
void SetWindowIcon(Window window) {
    std::span<const std::uint8_t> bytes;
    try {
        bytes = LoadResource("WINDOW_ICON");
    } catch (const Exception&) {
        return; // a program without an icon still runs
    }
    const Connection& c = Connection::Get();
    const auto words = static_cast<std::uint32_t>(bytes.size() / 4);
    auto send = [&](const void* data) {
        xcb_change_property(c.xcb, XCB_PROP_MODE_REPLACE, xcb_window_t(window),
                            xcb_atom_t(c.atoms._NET_WM_ICON), XCB_ATOM_CARDINAL, 32, words, data);
    };
    if constexpr (std::endian::native == std::endian::little) {
        send(bytes.data());
    } else {
        std::vector<std::uint32_t> native(words);
        for (std::size_t i = 0; i < native.size(); ++i)
            native[i] = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                        std::uint32_t(bytes[4 * i + 2]) << 16 |
                        std::uint32_t(bytes[4 * i + 3]) << 24;
        send(native.data());
    }
}

// The depth the picture window is made with: 32 on the visual with alpha.
int PictureDepth(bool argb) {
    return argb ? 32 : Connection::Get().depth;
}

Window CreateTopLevel(const TForm& form, TSize size, bool argb) {
    Connection& c = Connection::Get();
    XSetWindowAttributes attributes{};
    attributes.colormap = argb ? c.argbColormap : c.colormap;
    attributes.border_pixel = 0;
    // Motion with the left button held: a window manager's move that did not begin. Entering:
    // the end of a window manager's grab that may have taken a press of ours.
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask |
                            EnterWindowMask | KeyPressMask | StructureNotifyMask;
    const TPoint at = form.DevicePosition();
    return XCreateWindow(c.display, c.root, at.X, at.Y, unsigned(size.Width), unsigned(size.Height),
                         0, PictureDepth(argb), InputOutput, argb ? c.argbVisual : c.visual,
                         CWColormap | CWBorderPixel | CWEventMask, &attributes);
}

// The root's child that holds `window`.
Window TopLevelAncestor(Window window) {
    Connection& c = Connection::Get();
    for (;;) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(c.display, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == None || parent == c.root) return window;
        window = parent;
    }
}

} // namespace

FormWindow::FormWindow(TForm& form) : FormWindow(form, ComposeFormPicture(form)) {}

FormWindow::FormWindow(TForm& form, FormPicture picture)
    : form_(form), scale_(form.PixelScale()), width_(picture.width), height_(picture.height),
      argb_(Connection::Get().PictureWithAlpha()),
      window_(CreateTopLevel(form, {width_ * scale_, height_ * scale_}, argb_)),
      place_(form, window_), mover_(form, window_, place_) {
    ShowPicture(std::move(picture));
    SetProperties();
    Register(window_, this);
    ShownForms().push_back(this);
    MonitorWatch::Get().Follow(); // from now on, changes of the monitors reach the window
}

FormWindow::~FormWindow() {
    if (managedCheck_) Timers().Stop(managedCheck_);
    std::erase(ShownForms(), this);
    Unregister(window_);
    Connection& c = Connection::Get();
    XDestroyWindow(c.display, window_);
    XFreePixmap(c.display, contents_);
    XFlush(c.display);
}

// The contents go into a pixmap once, and the pixmap becomes the window's background: the
// server paints every exposure itself, from the first map on, and nothing is redrawn by us. On
// a visual with alpha, key pixels are transparent (0, premultiplied) and all others opaque. On a
// dense screen each pixel of a picture becomes a square of scale_ × scale_ device pixels. Only
// which pixels are visible is kept, for the shape, clicks and the share left on screen.
void FormWindow::ShowPicture(FormPicture picture) {
    Connection& c = Connection::Get();
    if (argb_) picture.Premultiply();
    const std::vector<std::uint32_t>& pixels = picture.pixels;
    const int depth = PictureDepth(argb_);
    contents_ = XCreatePixmap(c.display, window_, unsigned(width_ * scale_),
                              unsigned(height_ * scale_), unsigned(depth));
    GC gc = XCreateGC(c.display, contents_, 0, nullptr);
    if (scale_ == 1)
        c.PutPixels(contents_, gc, pixels, width_, 0, 0, depth);
    else
        c.PutPixels(contents_, gc, ScaledPixels(pixels, width_, scale_), width_ * scale_, 0, 0,
                    depth);
    XFreeGC(c.display, gc);
    XSetWindowBackgroundPixmap(c.display, window_, contents_);
    SetShape(picture);
    visible_ = std::move(picture.visible);
}

// The bounding and input shapes are the visible pixels, row by row, each run scale_ device
// pixels high: key pixels are neither drawn nor clickable. A server without SHAPE shows the
// whole rectangle.
void FormWindow::SetShape(const FormPicture& picture) {
    Connection& c = Connection::Get();
    if (!c.hasShape || picture.AllVisible()) return;
    std::vector<XRectangle> runs;
    for (const FormPicture::Run& run : picture.runs)
        runs.push_back({short(run.x * scale_), short(run.y * scale_),
                        static_cast<unsigned short>(run.width * scale_),
                        static_cast<unsigned short>(scale_)});
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(c.display, window_, kind, 0, 0, runs.data(), int(runs.size()),
                                ShapeSet, YXBanded);
}

void FormWindow::SetProperties() {
    Connection& c = Connection::Get();
    Display* d = c.display;
    const std::string title = upcalls::ApplicationTitle();

    // The program's title names the window everywhere; the form's own caption shows nowhere.
    c.SetTitle(window_, title);

    c.IdentifyTopLevel(window_);

    // Static gravity: the place asked for is the picture's corner, whatever frame the window
    // manager adds, and the places it reports are the picture's corner too.
    XSizeHints size{};
    size.flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
    size.win_gravity = StaticGravity;
    size.x = form_.DevicePosition().X;
    size.y = form_.DevicePosition().Y;
    size.min_width = size.max_width = width_ * scale_;
    size.min_height = size.max_height = height_ * scale_;
    XSetWMNormalHints(d, window_, &size);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = form_.WindowState == wsMinimized ? IconicState : NormalState;
    XSetWMHints(d, window_, &hints);

    // flags: decorations given; decorations: none
    if (form_.BorderStyle == bsNone) c.SetMotifHints(window_, {.flags = 2, .decorations = 0});
    c.SetWindowType(window_, c.atoms._NET_WM_WINDOW_TYPE_NORMAL);

    // No compositor's shadow: the window is its figures, not a rectangle. Mutter and its kin
    // draw none for a window that says it draws its own frame, here one of no width, set before
    // the first map; picom none for a top-level window marked so (under a reparenting window
    // manager it reads the frame, which gets the mark too once the window is in it).
    const long noFrame[4] = {0, 0, 0, 0}; // left, right, top, bottom
    XChangeProperty(d, window_, c.atoms._GTK_FRAME_EXTENTS, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(noFrame), 4);
    c.RefuseCompositorShadow(window_);

    SetWindowIcon(window_);
}

void FormWindow::SetTitle(std::string_view title) {
    Connection::Get().SetTitle(window_, title);
}

// The window manager's move ends with a release that only the manager sees: the move counts as
// under way while the left button is held.
bool FormWindow::MoveUnderWay() const {
    return mover_.Tracking() || (mover_.WindowManagerMoving() && mover_.LeftButtonHeld());
}

void FormWindow::NotePlace() {
    placeBeforeChange_ = form_.BoundsRect();
}

// Window managers bring their windows back onto the monitors each its own way, and some (openbox)
// leave a corner of the rectangle in view, which may show none of the figures. A move under way
// holds the place, and its pointer is on a monitor.
void FormWindow::MonitorsChanged(const TMonitors& before, const TMonitors& after) {
    const std::optional<TRect> was = std::exchange(placeBeforeChange_, std::nullopt);
    if (!was || MoveUnderWay()) return;
    const double shown = ShownShare(after, form_.BoundsRect(), visible_, width_, scale_);
    if (shown >= ReachableShare) return;
    const TPoint place = BroughtBack(*was, before, after);
    place_.Request(place);
    form_.WindowMoved(place);
}

void FormWindow::Show(TWindowState) {
    Connection& c = Connection::Get();
    XMapWindow(c.display, window_);
    XFlush(c.display);
    // The desktop's look is asked for once the first window is on its way, and never waited for.
    desktop::FollowPortalColourScheme(Hooks());
    if (!managedCheck_)
        managedCheck_ = Timers().Start(
            ManagedCheckInterval, [this] { CheckManaged(); }, TimerQueue::Clock::now());
}

// A window manager that is starting up when the window is shown may drop the map request (openbox
// discards what came before its event loop ran: the window never shows), or the window is mapped
// past a manager that redirects only a moment later (it shows, but the manager knows nothing of
// it and ignores a close request for it). Until a manager has set WM_STATE on the window, each
// check while one redirects the root's children maps the window again, through it. Where no
// manager redirects at a check, the checks end: a manager that starts later adopts the windows
// it finds mapped, and a program on a bare server stays free of wake-ups.
void FormWindow::CheckManaged() {
    Connection& c = Connection::Get();
    const bool managed = !c.Property32(window_, c.atoms.WM_STATE, c.atoms.WM_STATE, 2).empty();
    if (managed || ++managedChecks_ > ManagedChecks) {
        Timers().Stop(managedCheck_);
        return;
    }
    XWindowAttributes root;
    if (!XGetWindowAttributes(c.display, c.root, &root) ||
        !(root.all_event_masks & SubstructureRedirectMask)) {
        Timers().Stop(managedCheck_);
        return;
    }
    XWindowAttributes own;
    if (XGetWindowAttributes(c.display, window_, &own) && own.map_state != IsUnmapped)
        XUnmapWindow(c.display, window_);
    XMapWindow(c.display, window_);
    XFlush(c.display);
}

// While the window manager moves us, the place is its to set: a move of ours would fight it (and
// a window manager may end its move when the client moves itself). The form learns the real
// place before the next tick instead.
void FormWindow::MoveTo(TPoint topLeft) {
    if (mover_.WindowManagerMoving()) return;
    place_.Request(topLeft);
    mover_.MovedByProgram(topLeft);
    // A move of the program's own while a change of the monitors waits for the window manager
    // (a tick of a shake) is the place it wants, in the layout it still knows: the window comes
    // back from there, and not from where it was before that move.
    if (placeBeforeChange_) placeBeforeChange_ = form_.BoundsRect();
}

std::intptr_t FormWindow::DefaultHandler(unsigned message, std::uintptr_t wParam, std::intptr_t) {
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) mover_.Start(lastPress_.root);
    return 0;
}

bool FormWindow::IsVisiblePixel(int deviceX, int deviceY) const {
    const int x = FloorDiv(deviceX, scale_);
    const int y = FloorDiv(deviceY, scale_);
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
    mover_.PressSeen();
    if (!IsVisiblePixel(event.x, event.y)) return;
    // A right press starts a context menu, which opens on the release: its font is loaded now,
    // while the button is down, since fontconfig's first start alone takes 15-20 ms.
    if (event.button == Button3) {
        const XSettings& settings = DesktopSettings();
        DesktopLook look = LookOf(settings);
        look.text = DesktopTextRendering(settings);
        UiFontFor(&form_, look);
    }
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
    if (event.button == Button1) mover_.LeftReleased();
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
    if (mover_.Tracking()) {
        mover_.HandleEvent(event);
        if (event.type == MotionNotify || event.type == ButtonRelease || event.type == ButtonPress)
            return;
    }
    Connection& c = Connection::Get();
    switch (event.type) {
    case ButtonPress:
        ButtonPressed(event.xbutton);
        mover_.KeepHold();
        break;
    case ButtonRelease:
        ButtonReleased(event.xbutton);
        mover_.KeepHold();
        break;
    case KeyPress:
        KeyPressed(event.xkey);
        break;
    case MotionNotify:
        mover_.PointerMoved(event.xmotion);
        mover_.MovedWithoutWindowManager(event.xmotion);
        break;
    case EnterNotify:
        mover_.Entered(event.xcrossing);
        if (mover_.PressTakenByCancelledMove(event.xcrossing))
            ButtonPressed(LeftPressAt(event.xcrossing));
        break;
    case ReparentNotify:
        place_.Observe(event);
        // picom looks for it on the top-level window: under a window manager, its frame, which
        // is gone already where the manager died since.
        if (event.xreparent.parent != c.root) {
            Connection::ExpectedErrors frameGone;
            c.RefuseCompositorShadow(TopLevelAncestor(event.xreparent.parent));
        }
        break;
    case ConfigureNotify: {
        const TPoint before = form_.DevicePosition();
        place_.Observe(event);
        if (form_.DevicePosition() != before) mover_.MovedByOthers();
        break;
    }
    case MapNotify:
        place_.Observe(event);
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

void NoteFormPlaces() {
    for (FormWindow* form : ShownForms())
        form->NotePlace();
}

void BringFormsBackOnScreen(const TMonitors& before, const TMonitors& after) {
    for (FormWindow* form : std::vector(ShownForms()))
        form->MonitorsChanged(before, after);
}

} // namespace forms::x11
