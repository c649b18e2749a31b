// The message box: a modal dialog, transient for its owner, with an icon, the text and an OK
// button; the owner takes no input while it is open.
#include "Connection.h"
#include "Drawing.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "Layout.h"
#include "Menu.h"
#include "Monitors.h"
#include "OwnedWindow.h"
#include "Palette.h"
#include "SettingsWatch.h"
#include "forms/Form.h"
#include "forms/Messages.h"
#include "forms/Platform.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace forms::x11 {
namespace {

// The look, in pixels at 96 dpi; the colours are the palette's (Palette.h).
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

    void HandleEvent(XEvent& event) override;

private:
    void LayOut(std::string_view text, std::string_view caption, const TRect& monitor);
    void SetProperties(TForm* owner, std::string_view caption);
    void Draw();
    void DrawIcon();
    void DrawButton();
    void SetButtonState(bool hovered, bool pressed);
    void Close() { closed_ = true; }
    void Mapped();

    DesktopLook look_; // as the desktop asked when the box opened
    FontSet& font_;
    const BoxColours& colours_;
    Icon icon_;
    std::vector<std::string> lines_;
    Rect iconArea_;
    TPoint textOrigin_; // the first line's top-left
    int lineStep_ = 0;
    Rect footer_;
    Rect button_;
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
    : look_(CurrentDesktopLook()), font_(UiFontFor(owner, look_.font)),
      colours_(PaletteFor(look_.dark).box), icon_(IconOf(flags)) {
    Connection& c = Connection::Get();
    // On the owner's monitor, as a dialog opens over the window it belongs to.
    const TMonitors monitors = MonitorWatch::Get().Current();
    const TRect& monitor = owner && owner->HandleAllocated() ? monitors.Holding(owner->BoundsRect())
                                                             : monitors.Primary();
    LayOut(text, caption, monitor);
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

void MessageBoxWindow::LayOut(std::string_view text, std::string_view caption,
                              const TRect& monitor) {
    // Lines longer than most of the monitor wrap.
    const int maxTextWidth = monitor.Width * 2 / 3;
    auto measure = [this](std::string_view piece) { return font_.Width(piece); };
    int textWidth = 0;
    for (std::string_view line : layout::SplitLines(text))
        for (std::string_view piece : layout::WrapLine(line, maxTextWidth, measure)) {
            lines_.emplace_back(piece);
            textWidth = std::max(textWidth, measure(piece));
        }

    const int margin = Scaled(Margin);
    const int iconSize = icon_ == Icon::Absent ? 0 : Scaled(IconSize);
    const int iconGap = icon_ == Icon::Absent ? 0 : Scaled(IconGap);
    lineStep_ = font_.Height() + Scaled(LineGap);
    const int textHeight = static_cast<int>(lines_.size()) * lineStep_ - Scaled(LineGap);
    const int contentHeight = std::max(iconSize, textHeight);
    // A short text sits level with the icon's middle; a long one starts level with its top.
    iconArea_ = {margin, margin, iconSize, iconSize};
    textOrigin_ = {margin + iconSize + iconGap, margin + std::max(0, iconSize - textHeight) / 2};

    const int buttonWidth =
        std::max(Scaled(ButtonWidth), font_.Width(ButtonLabel) + 2 * Scaled(ButtonPadding));
    const int buttonHeight = Scaled(ButtonHeight);
    const int footerPadding = Scaled(FooterPadding);
    const int footerHeight = buttonHeight + 2 * footerPadding;
    // Never larger than the monitor: what does not fit is cut off the text, and the button
    // stays in its corner.
    size_ = FittedSize(
        {std::max({textOrigin_.X + textWidth + margin, buttonWidth + 2 * footerPadding,
                   Scaled(MinimumWidth), font_.Width(caption) + Scaled(CaptionAllowance)}),
         margin + contentHeight + margin + footerHeight},
        monitor);
    const int width = size_.Width;
    const int contentBottom = size_.Height - footerHeight;
    footer_ = {0, contentBottom, width, footerHeight};
    button_ = {width - footerPadding - buttonWidth, contentBottom + footerPadding, buttonWidth,
               buttonHeight};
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
    canvas_->FillRect({0, 0, size_.Width, footer_.y}, colours_.content);
    canvas_->FillRect(footer_, colours_.footer);
    canvas_->FillRect({0, footer_.y, size_.Width, std::max(1, Scaled(1))}, colours_.footerRule);
    DrawIcon();
    int top = textOrigin_.Y;
    for (const std::string& line : lines_) {
        canvas_->DrawText(font_, textOrigin_.X, top + font_.Ascent(), line, colours_.text);
        top += lineStep_;
    }
    DrawButton();
}

void MessageBoxWindow::DrawIcon() {
    if (icon_ == Icon::Absent) return;
    const double s = iconArea_.width / 32.0; // the marks are designed on a 32-pixel circle
    const PointF centre{iconArea_.x + iconArea_.width / 2.0, iconArea_.y + iconArea_.height / 2.0};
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
    const int ring = Scaled(2);
    const int gap = Scaled(1);
    const double radius = Scaled(4);
    const Rect outer{button_.x - ring - gap, button_.y - ring - gap,
                     button_.width + 2 * (ring + gap), button_.height + 2 * (ring + gap)};
    canvas_->FillRect(outer, colours_.footer);
    canvas_->FillRoundedRect(outer.x, outer.y, outer.width, outer.height, radius + ring + gap,
                             colours_.focusRing);
    canvas_->FillRoundedRect(outer.x + ring, outer.y + ring, outer.width - 2 * ring,
                             outer.height - 2 * ring, radius + gap, colours_.footer);
    const bool down = pressed_ && hovered_;
    canvas_->FillRoundedRect(button_.x, button_.y, button_.width, button_.height, radius,
                             down       ? colours_.accentPressed
                             : hovered_ ? colours_.accentHover
                                        : colours_.accent);
    const int labelWidth = font_.Width(ButtonLabel);
    const int shift = down ? Scaled(1) : 0;
    const int baseline = button_.y + (button_.height - font_.Height()) / 2 + font_.Ascent() + shift;
    canvas_->DrawText(font_, button_.x + (button_.width - labelWidth) / 2, baseline, ButtonLabel,
                      colours_.buttonText);
}

void MessageBoxWindow::SetButtonState(bool hovered, bool pressed) {
    if (hovered == hovered_ && pressed == pressed_) return;
    hovered_ = hovered;
    pressed_ = pressed;
    DrawButton();
    const int around = Scaled(4);
    canvas_->Show(window_, {button_.x - around, button_.y - around, button_.width + 2 * around,
                            button_.height + 2 * around});
}

void MessageBoxWindow::Run() {
    Connection& c = Connection::Get();
    ModalScope scope({window_});
    XMapRaised(c.display, window_);
    XFlush(c.display);
    RunUntil(closed_);
    XUnmapWindow(c.display, window_);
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
        SetButtonState(button_.Contains(event.xmotion.x, event.xmotion.y), pressed_);
        break;
    case LeaveNotify:
        SetButtonState(false, pressed_);
        break;
    case ButtonPress:
        if (event.xbutton.button == Button1 && button_.Contains(event.xbutton.x, event.xbutton.y))
            SetButtonState(true, true);
        break;
    case ButtonRelease:
        if (event.xbutton.button != Button1) break;
        if (pressed_ && button_.Contains(event.xbutton.x, event.xbutton.y)) Close();
        SetButtonState(button_.Contains(event.xbutton.x, event.xbutton.y), false);
        break;
    case ClientMessage:
        if (c.AnswerProtocol(event.xclient)) Close();
        break;
    default:
        break;
    }
}

} // namespace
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
