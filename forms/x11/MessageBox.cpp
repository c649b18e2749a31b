// The message box: a modal dialog, transient for its owner, with an icon, the text and an OK
// button; the owner takes no input while it is open.
#include "Connection.h"
#include "Drawing.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "Menu.h"
#include "Monitors.h"
#include "OwnedWindow.h"
#include "SettingsWatch.h"
#include "forms/Form.h"
#include "forms/Messages.h"
#include "forms/Platform.h"
#include "forms/drawn/Layout.h"
#include "forms/drawn/Palette.h"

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

// The look, in pixels at 96 dpi; the colours are the palette's (forms/drawn/Palette.h).
constexpr double Margin = 20;
constexpr double IconSize = 32;
constexpr double IconGap = 14; // between the icon and the text
constexpr double LineGap = 5;
constexpr double ButtonWidth = 88;
constexpr double ButtonHeight = 28;
constexpr double ButtonPadding = 16; // beside the label
constexpr double FooterPadding = 12; // around the button
constexpr double MinimumWidth = 260;
constexpr double CaptionAllowance = 120; // title bar buttons beside the caption
constexpr double LabelPadding = 4;       // above and below the button's label, at the least
// How far a box shrinks, at most, to fit a small monitor (or a font or scale far too large);
// what still does not fit is left out of the text.
constexpr double MinimumZoom = 0.25;
constexpr const char* ButtonLabel = "OK";

enum class Icon { Absent, Information, Error };

Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
    case MB_ICONINFORMATION:
        return Icon::Information;
    case MB_ICONERROR:
        return Icon::Error;
    default:
        return Icon::Absent;
    }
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
    layout::BoxMetrics Metrics(std::string_view caption) const;
    // A length of the look, at the box's scale: the desktop's, or less where it must shrink.
    int Px(double pixelsAt96) const { return static_cast<int>(std::lround(pixelsAt96 * scale_)); }
    void SetProperties(TForm* owner, std::string_view caption);
    void Draw();
    void DrawIcon();
    void DrawButton();
    void SetButtonState(bool hovered, bool pressed);
    void Close() { closed_ = true; }
    void Mapped();
    Rect Button() const {
        return {layout_.button.Left, layout_.button.Top, layout_.button.Width,
                layout_.button.Height};
    }

    DesktopLook look_; // as the desktop asked when the box opened
    FontSet* font_ = nullptr;
    double scale_ = 1;
    const BoxColours& colours_;
    Icon icon_;
    std::string text_;           // what the lines of the layout point into
    layout::BoxGeometry layout_; // in the window's pixels
    TSize size_;
    TPoint place_; // the top-left corner, centred on the owner's monitor
    OwnedWindow window_;
    std::unique_ptr<Canvas> canvas_;
    bool hovered_ = false;
    bool pressed_ = false; // the left button went down on OK and is still held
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
    const TSize limit{monitor.Width, monitor.Height};
    // A font no box could fit (a size of 1000) is never opened: measuring its glyphs alone
    // would take seconds. A box holds a line of text and the button's at the least.
    const double start = monitor.Height / 4.0 / std::max(UiFontPixelSize(owner, look_.font), 1.0);
    layout::FittingZoom(start, MinimumZoom, limit, [&](double zoom) {
        font_ = &UiFontFor(owner, look_.font, zoom);
        scale_ = UiScale() * zoom;
        layout_ = layout::LayOutBox(text, Metrics(caption), limit,
                                    [this](std::string_view piece) { return font_->Width(piece); });
        return layout_.needed;
    });
    size_ = layout_.size;
}

layout::BoxMetrics MessageBoxWindow::Metrics(std::string_view caption) const {
    const bool withIcon = icon_ != Icon::Absent;
    return {.margin = Px(Margin),
            .iconSize = withIcon ? Px(IconSize) : 0,
            .iconGap = withIcon ? Px(IconGap) : 0,
            .lineHeight = font_->Height(),
            .lineGap = Px(LineGap),
            .buttonWidth =
                std::max(Px(ButtonWidth), font_->Width(ButtonLabel) + 2 * Px(ButtonPadding)),
            .buttonHeight = std::max(Px(ButtonHeight), font_->Height() + 2 * Px(LabelPadding)),
            .footerPadding = Px(FooterPadding),
            .minimumWidth = Px(MinimumWidth),
            .captionWidth = font_->Width(caption) + Px(CaptionAllowance)};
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
    const Rect footer{layout_.footer.Left, layout_.footer.Top, layout_.footer.Width,
                      layout_.footer.Height};
    canvas_->FillRect({0, 0, size_.Width, footer.y}, colours_.content);
    canvas_->FillRect(footer, colours_.footer);
    canvas_->FillRect({0, footer.y, size_.Width, std::max(1, Px(1))}, colours_.footerRule);
    DrawIcon();
    // Only the lines wholly inside the text's own area: none reaches into the footer.
    int top = layout_.textOrigin.Y;
    for (std::size_t i = 0; i < layout_.shownLines; ++i) {
        canvas_->DrawText(*font_, layout_.textOrigin.X, top + font_->Ascent(), layout_.lines[i],
                          colours_.text);
        top += layout_.lineStep;
    }
    DrawButton();
}

void MessageBoxWindow::DrawIcon() {
    const TRect& area = layout_.icon;
    if (icon_ == Icon::Absent || area.Width <= 0) return;
    const double s = area.Width / 32.0; // the marks are designed on a 32-pixel circle
    const PointF centre{area.Left + area.Width / 2.0, area.Top + area.Height / 2.0};
    canvas_->FillEllipse(centre, 16 * s, 16 * s,
                         icon_ == Icon::Error ? colours_.error : colours_.information);
    if (icon_ == Icon::Information) {
        canvas_->FillEllipse({centre.x, centre.y - 7.5 * s}, 2.3 * s, 2.3 * s, colours_.iconMark);
        const PointF stem[] = {{centre.x, centre.y - 1.8 * s}, {centre.x, centre.y + 8 * s}};
        canvas_->StrokePolyline(stem, 3.8 * s, colours_.iconMark);
    } else {
        const double arm = 5.8 * s;
        const PointF down[] = {{centre.x - arm, centre.y - arm}, {centre.x + arm, centre.y + arm}};
        const PointF up[] = {{centre.x - arm, centre.y + arm}, {centre.x + arm, centre.y - arm}};
        canvas_->StrokePolyline(down, 3.2 * s, colours_.iconMark);
        canvas_->StrokePolyline(up, 3.2 * s, colours_.iconMark);
    }
}

// The only button is the default one and has the focus: accent-filled, with a focus ring.
void MessageBoxWindow::DrawButton() {
    const int ring = Px(2);
    const int gap = Px(1);
    const double radius = Px(4);
    const Rect button = Button();
    const Rect outer{button.x - ring - gap, button.y - ring - gap, button.width + 2 * (ring + gap),
                     button.height + 2 * (ring + gap)};
    canvas_->FillRect(outer, colours_.footer);
    canvas_->FillRoundedRect(outer.x, outer.y, outer.width, outer.height, radius + ring + gap,
                             colours_.focusRing);
    canvas_->FillRoundedRect(outer.x + ring, outer.y + ring, outer.width - 2 * ring,
                             outer.height - 2 * ring, radius + gap, colours_.footer);
    const bool down = pressed_ && hovered_;
    canvas_->FillRoundedRect(button.x, button.y, button.width, button.height, radius,
                             down       ? colours_.accentPressed
                             : hovered_ ? colours_.accentHover
                                        : colours_.accent);
    const int labelWidth = font_->Width(ButtonLabel);
    const int shift = down ? Px(1) : 0;
    const int baseline = button.y + (button.height - font_->Height()) / 2 + font_->Ascent() + shift;
    canvas_->DrawText(*font_, button.x + (button.width - labelWidth) / 2, baseline, ButtonLabel,
                      colours_.buttonText);
}

void MessageBoxWindow::SetButtonState(bool hovered, bool pressed) {
    if (hovered == hovered_ && pressed == pressed_) return;
    hovered_ = hovered;
    pressed_ = pressed;
    DrawButton();
    const int around = Px(4);
    const Rect button = Button();
    canvas_->Show(window_, {button.x - around, button.y - around, button.width + 2 * around,
                            button.height + 2 * around});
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
        SetButtonState(Button().Contains(event.xmotion.x, event.xmotion.y), pressed_);
        break;
    case LeaveNotify:
        SetButtonState(false, pressed_);
        break;
    case ButtonPress:
        if (event.xbutton.button == Button1 && Button().Contains(event.xbutton.x, event.xbutton.y))
            SetButtonState(true, true);
        break;
    case ButtonRelease:
        if (event.xbutton.button != Button1) break;
        if (pressed_ && Button().Contains(event.xbutton.x, event.xbutton.y)) Close();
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
