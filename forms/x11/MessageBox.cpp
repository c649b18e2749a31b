// The message box: a modal dialog, transient for its owner, with an icon, the text and an OK
// button; the owner takes no input while it is open.
#include "Drawing.h"
#include "Menu.h"
#include "forms/Form.h"
#include "forms/Messages.h"
#include "forms/Platform.h"
#include "forms/drawn/DrawnBox.h"
#include "forms/x11/desktop/SettingsWatch.h"
#include "forms/x11/server/Connection.h"
#include "forms/x11/server/EventLoop.h"
#include "forms/x11/server/OwnedWindow.h"
#include "forms/x11/window/FormWindow.h"
#include "forms/x11/window/Monitors.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace forms::x11 {
namespace {

using drawn::BoxIcon;

BoxIcon IconOf(unsigned flags) {
    return drawn::BoxIconOf(flags);
}

class MessageBoxWindow final : public EventTarget {
public:
    MessageBoxWindow(TForm* owner, std::string_view text, std::string_view caption, unsigned flags);
    MessageBoxWindow(const MessageBoxWindow&) = delete;
    MessageBoxWindow& operator=(const MessageBoxWindow&) = delete;

    // Shows the box and waits until it is closed.
    void Run();
    // Where the monitors, now `monitors`, no longer show all of the box, it opens anew: centred
    // on the monitor that shows most of it, else on the primary.
    void MonitorsChanged(const TMonitors& monitors);

    void HandleEvent(XEvent& event) override;

private:
    void LayOut(TForm* owner, std::string_view text, std::string_view caption,
                const TRect& monitor);
    void SetProperties(TForm* owner, std::string_view caption);
    void Draw();
    void SetButtonState(bool hovered, bool pressed);
    void Close() { closed_ = true; }
    void Mapped();
    Rect Button() const {
        const TRect& button = box_.geometry.button;
        return {button.Left, button.Top, button.Width, button.Height};
    }

    DesktopLook look_; // as the desktop asked when the box opened
    const BoxColours& colours_;
    BoxIcon icon_;
    std::string text_;     // what the lines of the layout point into
    drawn::FittedBox box_; // in the window's pixels
    TSize size_;
    TPoint place_; // the top-left corner, centred on the owner's monitor
    OwnedWindow window_;
    std::unique_ptr<Canvas> canvas_;
    drawn::BoxButtonState button_;
    bool closed_ = false;
};

MessageBoxWindow::MessageBoxWindow(TForm* owner, std::string_view text, std::string_view caption,
                                   unsigned flags)
    : look_(CurrentDesktopLook()), colours_(PaletteFor(look_.dark).box), icon_(IconOf(flags)),
      text_(text) {
    Connection& c = Connection::Get();
    // On the owner's monitor, as a dialog opens over the window it belongs to.
    const TMonitors monitors = MonitorWatch::Get().Current();
    const TRect& monitor = owner && owner->HandleAllocated() ? monitors.Holding(owner->BoundsRect())
                                                             : monitors.Primary();
    LayOut(owner, text_, caption, monitor);
    place_ = CentredOrigin(monitor, size_);

    XSetWindowAttributes attributes{};
    attributes.colormap = c.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None; // the canvas paints every pixel
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | LeaveWindowMask | StructureNotifyMask;
    window_ = OwnedWindow(
        XCreateWindow(c.display, c.root, place_.X, place_.Y, static_cast<unsigned>(size_.Width),
                      static_cast<unsigned>(size_.Height), 0, c.depth, InputOutput, c.visual,
                      CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes),
        this);
    SetProperties(owner, caption);
    canvas_ = std::make_unique<Canvas>(window_, size_);
    Draw();
}

// At the desktop's font and scale, or smaller where that would not fit the monitor.
void MessageBoxWindow::LayOut(TForm* owner, std::string_view text, std::string_view caption,
                              const TRect& monitor) {
    box_ = drawn::FitBox(text, caption, icon_, {monitor.Width, monitor.Height},
                         UiFontPixelSize(owner, look_.font), UiScale(),
                         [&](double zoom) -> FontSet& { return UiFontFor(owner, look_, zoom); });
    size_ = box_.geometry.size;
}

void MessageBoxWindow::SetProperties(TForm* owner, std::string_view caption) {
    Connection& c = Connection::Get();
    Display* d = c.display;
    const std::string title = ValidUtf8(caption);
    c.SetTitle(window_, title);

    c.IdentifyTopLevel(window_);

    const Window ownerWindow = XWindowOf(owner);
    if (ownerWindow != None) XSetTransientForHint(d, window_, ownerWindow);

    // Fixed size, centred where the window manager frames it.
    XSizeHints size{};
    size.flags = PPosition | USPosition | PMinSize | PMaxSize | PWinGravity;
    size.x = place_.X;
    size.y = place_.Y;
    size.min_width = size.max_width = size_.Width;
    size.min_height = size.max_height = size_.Height;
    size.win_gravity = CenterGravity;
    XSetWMNormalHints(d, window_, &size);

    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    if (ownerWindow != None) {
        hints.flags |= WindowGroupHint;
        hints.window_group = ownerWindow;
    }
    XSetWMHints(d, window_, &hints);

    // flags: functions and decorations given; functions: move, close; decorations: border,
    // title, window menu. A box is neither resized, minimized nor maximized.
    c.SetMotifHints(window_, {.flags = 1 | 2, .functions = 4 | 32, .decorations = 2 | 8 | 16});

    c.SetWindowType(window_, c.atoms._NET_WM_WINDOW_TYPE_DIALOG);
    Atom state = c.atoms._NET_WM_STATE_MODAL;
    XChangeProperty(d, window_, c.atoms._NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&state), 1);
}

void MessageBoxWindow::Draw() {
    drawn::PaintBox(*canvas_, box_, colours_, icon_, button_);
}

void MessageBoxWindow::SetButtonState(bool hovered, bool pressed) {
    if (hovered == button_.hovered && pressed == button_.pressed) return;
    button_ = {hovered, pressed};
    drawn::PaintBoxButton(*canvas_, box_, colours_, button_);
    canvas_->Show(window_, drawn::BoxButtonArea(box_));
}

// The boxes open now, innermost last.
std::vector<MessageBoxWindow*>& OpenBoxes() {
    static auto* boxes = new std::vector<MessageBoxWindow*>; // outlives the boxes left at exit
    return *boxes;
}

void MessageBoxWindow::Run() {
    Connection& c = Connection::Get();
    OpenBoxes().push_back(this);
    struct Closing {
        MessageBoxWindow* box;
        ~Closing() { std::erase(OpenBoxes(), box); }
    } closing{this};
    ModalScope scope({window_});
    XMapRaised(c.display, window_);
    XFlush(c.display);
    RunUntil(closed_);
    XUnmapWindow(c.display, window_);
}

void MessageBoxWindow::MonitorsChanged(const TMonitors& monitors) {
    // Where it is now: a window manager, or the person, may have moved it.
    Connection& c = Connection::Get();
    TPoint at = place_;
    Window child = None;
    XTranslateCoordinates(c.display, window_, c.root, 0, 0, &at.X, &at.Y, &child);
    const TRect box{at.X, at.Y, size_.Width, size_.Height};
    if (ShownShare(monitors, box, {}, 0, 1) >= 1) return;
    place_ = CentredOrigin(monitors.Holding(box), size_);
    XMoveWindow(c.display, window_, place_.X, place_.Y);
    XFlush(c.display);
}

// Without a window manager nobody else gives the box the keyboard; with one, the window manager
// does, as it focuses a new modal dialog of the active application.
void MessageBoxWindow::Mapped() {
    Connection& c = Connection::Get();
    if (!c.WindowManagerSupports(c.atoms._NET_ACTIVE_WINDOW))
        XSetInputFocus(c.display, window_, RevertToPointerRoot, CurrentTime);
}

void MessageBoxWindow::HandleEvent(XEvent& event) {
    Connection& c = Connection::Get();
    switch (event.type) {
    case Expose:
        canvas_->Show(
            window_, {event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
        break;
    case MapNotify:
        Mapped();
        break;
    case KeyPress:
        switch (XLookupKeysym(&event.xkey, 0)) {
        case XK_Return:
        case XK_KP_Enter:
        case XK_space:
        case XK_Escape:
            Close();
            break;
        default:
            break;
        }
        break;
    case MotionNotify:
        SetButtonState(Button().Contains(event.xmotion.x, event.xmotion.y), button_.pressed);
        break;
    case LeaveNotify:
        SetButtonState(false, button_.pressed);
        break;
    case ButtonPress:
        if (event.xbutton.button == Button1 && Button().Contains(event.xbutton.x, event.xbutton.y))
            SetButtonState(true, true);
        break;
    case ButtonRelease:
        if (event.xbutton.button != Button1) break;
        if (button_.pressed && Button().Contains(event.xbutton.x, event.xbutton.y)) Close();
        SetButtonState(Button().Contains(event.xbutton.x, event.xbutton.y), false);
        break;
    case ClientMessage:
        if (c.AnswerProtocol(event.xclient)) Close();
        break;
    default:
        break;
    }
}

} // namespace

void BringBoxesBackOnScreen(const TMonitors& monitors) {
    for (MessageBoxWindow* box : OpenBoxes())
        box->MonitorsChanged(monitors);
}

} // namespace forms::x11

namespace forms::x11::seam {

int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    if (!x11::Connection::IsOpen()) {
        // Before the display is open the message can still reach someone.
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return IDOK;
    }
    x11::DismissPopupMenu();
    x11::MessageBoxWindow box(owner, text, caption, flags);
    box.Run();
    return IDOK;
}

} // namespace forms::x11::seam
