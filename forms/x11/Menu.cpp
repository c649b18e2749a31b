// The pop-up menu: an override-redirect window at the pointer that holds the pointer and the
// keyboard until an item is picked or the menu is dismissed.
#include "Menu.h"

#include "Drawing.h"
#include "forms/Form.h"
#include "forms/Menus.h"
#include "forms/Platform.h"
#include "forms/Upcalls.h"
#include "forms/drawn/DrawnMenu.h"
#include "forms/x11/desktop/SettingsWatch.h"
#include "forms/x11/server/Connection.h"
#include "forms/x11/server/EventLoop.h"
#include "forms/x11/server/OwnedWindow.h"
#include "forms/x11/window/Monitors.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

namespace forms::x11 {
namespace {

using namespace drawn::menu_look;

struct Row {
    TMenuItem* item = nullptr; // null: a separator
    std::string caption;
    std::optional<ByteRange> accessKey;
};

class PopupMenuWindow;
PopupMenuWindow* trackingMenu = nullptr;

class PopupMenuWindow final : public EventTarget {
public:
    PopupMenuWindow(TPopupMenu& menu, TPoint request);
    ~PopupMenuWindow();
    PopupMenuWindow(const PopupMenuWindow&) = delete;
    PopupMenuWindow& operator=(const PopupMenuWindow&) = delete;

    // Shows the menu and tracks it; returns the picked item once the menu is off the screen.
    TMenuItem* Track();
    // Takes the menu off the screen and ends the tracking with `picked`.
    void Close(TMenuItem* picked);
    // Whether `monitors` show every pixel of the menu's body.
    bool ShownWholeBy(const TMonitors& monitors) const {
        const TRect body{origin_.X + body_.x, origin_.Y + body_.y, body_.width, body_.height};
        return ShownShare(monitors, body, {}, 0, 1) >= 1;
    }

    void HandleEvent(XEvent& event) override;

private:
    void LayOut(TPopupMenu& menu, const TRect& monitor);
    layout::MenuMetrics Metrics() const;
    // A length of the look, at the menu's scale: the desktop's, or less where it must shrink.
    int Px(double pixelsAt96) const { return static_cast<int>(std::lround(pixelsAt96 * scale_)); }
    void ComposeBackdrop();
    void DrawBody();
    void DrawRows();
    void Refresh(Rect area);
    void SetHighlight(std::optional<std::size_t> row);
    std::optional<std::size_t> RowUnder(int x, int y) const;
    void Pointer(const XEvent& event);
    void Key(XKeyEvent& event);
    void KeyUp(XKeyEvent& event);

    DesktopLook look_; // as the desktop asked when the menu opened
    FontSet* font_ = nullptr;
    double scale_ = 1;
    const MenuColours& colours_;
    std::vector<Row> rows_;
    std::vector<layout::MenuRow> bands_; // where each row lies, in the window's pixels
    Rect body_;                          // in the window's pixels
    Rect rowsArea_; // the part of the body that redraws when the highlight moves
    TPoint origin_; // the window's, on the screen
    TSize size_;    // the window's: the body and its shadow
    TSize screen_;  // the root window's, as the menu opens
    OwnedWindow window_;
    std::unique_ptr<Canvas> canvas_;
    bool translucent_ = false; // on the 32-bit visual, the shadow's alpha its own
    bool withShadow_ = false;
    std::optional<std::size_t> highlight_;
    TPoint pointer_; // where the pointer was last seen, on the screen
    bool pressedInside_ = false;
    bool altAlone_ = false; // Alt is down, and nothing else was pressed since
    bool closed_ = false;
    TMenuItem* picked_ = nullptr;
};

bool IsAlt(KeySym key) {
    return key == XK_Alt_L || key == XK_Alt_R || key == XK_Meta_L || key == XK_Meta_R;
}

const TForm* OwnerForm(const TPopupMenu& menu) {
    return dynamic_cast<const TForm*>(menu.Owner());
}

PopupMenuWindow::PopupMenuWindow(TPopupMenu& menu, TPoint request)
    : look_(CurrentDesktopLook()), colours_(PaletteFor(look_.dark).menu), pointer_(request) {
    Connection& c = Connection::Get();
    // On the pointer's monitor, so that no part of the menu lies on another or on none.
    const TMonitors monitors = MonitorWatch::Get().Current();
    screen_ = monitors.Screen();
    const TRect monitor = monitors.Nearest(request);
    LayOut(menu, monitor);

    const int blur = Px(ShadowBlur);
    const int drop = Px(ShadowDrop);
    const TPoint at = PlaceMenu(request, {body_.width, body_.height}, monitor);
    // The window holds the body and its shadow around it, deeper below.
    body_.x = blur;
    body_.y = blur - drop;
    size_ = {body_.width + 2 * blur, body_.height + 2 * blur};
    origin_ = {at.X - body_.x, at.Y - body_.y};
    rowsArea_ = {body_.x + Px(BodyPadding), body_.y + Px(BodyPadding),
                 body_.width - 2 * Px(BodyPadding), body_.height - 2 * Px(BodyPadding)};
    for (layout::MenuRow& band : bands_)
        band.top += body_.y;

    // Under a compositor the shadow is translucent, on a visual with alpha; on a server without
    // one it is drawn from the screen beneath.
    const bool composited = c.Composited();
    translucent_ = composited && c.argbVisual;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.colormap = translucent_ ? c.argbColormap : c.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None; // the canvas paints every pixel
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    window_ = OwnedWindow(
        XCreateWindow(c.display, c.root, origin_.X, origin_.Y, static_cast<unsigned>(size_.Width),
                      static_cast<unsigned>(size_.Height), 0, translucent_ ? 32 : c.depth,
                      InputOutput, translucent_ ? c.argbVisual : c.visual,
                      CWOverrideRedirect | CWSaveUnder | CWColormap | CWBorderPixel | CWBackPixmap |
                          CWEventMask,
                      &attributes),
        this);
    c.SetWindowType(window_, c.atoms._NET_WM_WINDOW_TYPE_POPUP_MENU);
    c.SetClassHint(window_);
    c.RefuseCompositorShadow(window_); // it draws its own

    canvas_ = std::make_unique<Canvas>(window_, size_, translucent_);
    if (translucent_ || !composited) ComposeBackdrop();
    DrawBody();
}

PopupMenuWindow::~PopupMenuWindow() {
    Close(picked_);
}

// The rows at the desktop's font and scale, or smaller where that would not fit the monitor.
void PopupMenuWindow::LayOut(TPopupMenu& menu, const TRect& monitor) {
    std::size_t items = 0;
    for (TMenuItem* item : menu.Items) {
        if (!item || !item->Visible) continue;
        if (item->IsLine()) {
            rows_.emplace_back();
            continue;
        }
        rows_.push_back({item, item->ShownCaption(), item->AccessKeyRange()});
        ++items;
    }
    const TForm* owner = OwnerForm(menu);
    // A font no menu of these rows could fit (a size of 1000) is never opened: measuring its
    // glyphs alone would take seconds.
    const double pixelSize = UiFontPixelSize(owner, look_.font);
    const double start =
        items > 0 ? monitor.Height / static_cast<double>(items) / std::max(pixelSize, 1.0) : 1;
    layout::MenuGeometry geometry;
    layout::FittingZoom(start, MinimumZoom, {monitor.Width, monitor.Height}, [&](double zoom) {
        font_ = &UiFontFor(owner, look_, zoom);
        scale_ = UiScale() * zoom;
        std::vector<layout::MenuEntry> entries;
        for (const Row& row : rows_)
            entries.push_back(
                row.item ? layout::MenuEntry{false, row.item->Enabled, font_->Width(row.caption)}
                         : layout::MenuEntry{true, false, 0});
        geometry = layout::LayOutMenu(entries, Metrics());
        return geometry.body;
    });
    bands_ = std::move(geometry.rows);
    body_ = {0, 0, geometry.body.Width, geometry.body.Height};
}

layout::MenuMetrics PopupMenuWindow::Metrics() const {
    return drawn::MenuMetricsAt(*font_, scale_);
}

// The shadow: translucent black where the window has alpha; else what lies under the window,
// darkened, read once before the menu covers it (where the screen can be read: a rootless
// XWayland root has no contents). The shape keeps the window to the body and the visible part
// of its shadow.
void PopupMenuWindow::ComposeBackdrop() {
    Connection& c = Connection::Get();
    const int left = std::max(0, origin_.X);
    const int top = std::max(0, origin_.Y);
    const int right = std::min(screen_.Width, origin_.X + size_.Width);
    const int bottom = std::min(screen_.Height, origin_.Y + size_.Height);
    auto destroy = [](XImage* image) { XDestroyImage(image); };
    std::unique_ptr<XImage, decltype(destroy)> beneath(nullptr, destroy);
    if (!translucent_) {
        if (right <= left || bottom <= top) return;
        Connection::ExpectedErrors unreadable;
        beneath.reset(XGetImage(c.display, c.root, left, top, static_cast<unsigned>(right - left),
                                static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap));
        if (unreadable.Failed() || !beneath) return;
    }

    const double blur = Px(ShadowBlur);
    const double radius = Px(CornerRadius);
    // The shadow's shape: the body's rounded rectangle, lowered.
    const double centreX = body_.x + body_.width / 2.0;
    const double centreY = body_.y + Px(ShadowDrop) + body_.height / 2.0;
    const double halfWidth = body_.width / 2.0 - radius;
    const double halfHeight = body_.height / 2.0 - radius;

    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size_.Width) * size_.Height);
    std::vector<XRectangle> shape;
    for (int y = 0; y < size_.Height; ++y) {
        int firstVisible = -1;
        int lastVisible = -1;
        for (int x = 0; x < size_.Width; ++x) {
            const double dx = std::max(0.0, std::abs(x + 0.5 - centreX) - halfWidth);
            const double dy = std::max(0.0, std::abs(y + 0.5 - centreY) - halfHeight);
            const double outside = std::hypot(dx, dy) - radius; // < 0 inside the shape
            const double t = std::clamp((outside + blur / 4) / blur, 0.0, 1.0);
            const double darkness = ShadowOpacity * (1 - t) * (1 - t);
            const bool inBody = body_.Contains(x, y);
            if (darkness * 255 >= 1 || inBody) {
                if (firstVisible < 0) firstVisible = x;
                lastVisible = x;
            }
            std::uint32_t& pixel = pixels[static_cast<std::size_t>(y) * size_.Width + x];
            if (translucent_) { // premultiplied black
                pixel = static_cast<std::uint32_t>(std::lround(darkness * 255)) << 24;
                continue;
            }
            const int sx = origin_.X + x - left;
            const int sy = origin_.Y + y - top;
            if (sx < 0 || sy < 0 || sx >= right - left || sy >= bottom - top) continue;
            const unsigned long under = XGetPixel(beneath.get(), sx, sy);
            auto darken = [&](unsigned long channel) {
                return static_cast<std::uint32_t>(
                    std::lround(double(channel & 0xFF) * (1 - darkness)));
            };
            pixel = darken(under >> 16) << 16 | darken(under >> 8) << 8 | darken(under);
        }
        if (firstVisible >= 0)
            shape.push_back({static_cast<short>(firstVisible), static_cast<short>(y),
                             static_cast<unsigned short>(lastVisible - firstVisible + 1), 1});
    }
    canvas_->PutPixels(pixels, size_.Width);
    if (c.hasShape)
        XShapeCombineRectangles(c.display, window_, ShapeBounding, 0, 0, shape.data(),
                                static_cast<int>(shape.size()), ShapeSet, YXBanded);
    withShadow_ = true;
}

void PopupMenuWindow::DrawBody() {
    if (!withShadow_) {
        // Nothing known of what lies beneath: the window is just the body, square.
        Connection& c = Connection::Get();
        XRectangle bodyOnly{static_cast<short>(body_.x), static_cast<short>(body_.y),
                            static_cast<unsigned short>(body_.width),
                            static_cast<unsigned short>(body_.height)};
        if (c.hasShape)
            XShapeCombineRectangles(c.display, window_, ShapeBounding, 0, 0, &bodyOnly, 1, ShapeSet,
                                    Unsorted);
    }
    drawn::PaintMenuBody(*canvas_, body_, withShadow_, colours_, scale_);
    DrawRows();
}

void PopupMenuWindow::DrawRows() {
    std::vector<drawn::MenuRowPicture> pictures;
    for (const Row& row : rows_) {
        drawn::MenuRowPicture& picture = pictures.emplace_back();
        picture.separator = !row.item;
        if (!row.item) continue;
        picture.enabled = row.item->Enabled;
        picture.checked = row.item->Checked;
        picture.caption = row.caption;
        picture.accessKey = row.accessKey;
    }
    drawn::PaintMenuRows(*canvas_, *font_, pictures, bands_, body_, rowsArea_, highlight_, colours_,
                         scale_, std::max(1, Scaled(1)));
}

void PopupMenuWindow::Refresh(Rect area) {
    canvas_->Show(window_, area);
}

void PopupMenuWindow::SetHighlight(std::optional<std::size_t> row) {
    if (row == highlight_) return;
    highlight_ = row;
    DrawRows();
    Refresh(rowsArea_);
}

std::optional<std::size_t> PopupMenuWindow::RowUnder(int x, int y) const {
    if (!body_.Contains(x, y)) return std::nullopt;
    return layout::RowAt(bands_, y);
}

TMenuItem* PopupMenuWindow::Track() {
    Connection& c = Connection::Get();
    ModalScope scope({window_});
    trackingMenu = this;
    XMapRaised(c.display, window_);
    // The map of an override-redirect window is done by the time the server reads the grab.
    // The pointer is grabbed at the server's time, not the input's: the window mover's look at
    // whether the window manager still holds the pointer is a grab too, and may come after
    // input that is still in our queue.
    const unsigned pointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const bool grabbed = XGrabPointer(c.display, window_, False, pointerEvents, GrabModeAsync,
                                      GrabModeAsync, None, None, CurrentTime) == GrabSuccess &&
                         XGrabKeyboard(c.display, window_, False, GrabModeAsync, GrabModeAsync,
                                       c.lastInputTime) == GrabSuccess;
    if (!grabbed) {
        // Someone else holds the pointer or the keyboard: a menu that cannot be closed by the
        // user must not stay open.
        Close(nullptr);
        return nullptr;
    }
    Refresh({0, 0, size_.Width, size_.Height});
    RunUntil(closed_);
    Close(picked_); // the application may be ending, which ends the loop too
    return picked_;
}

void PopupMenuWindow::Close(TMenuItem* picked) {
    if (closed_) return;
    closed_ = true;
    picked_ = picked;
    if (trackingMenu == this) trackingMenu = nullptr;
    Display* display = Connection::Get().display;
    XUngrabKeyboard(display, CurrentTime);
    XUngrabPointer(display, CurrentTime);
    XUnmapWindow(display, window_);
    XFlush(display);
}

void PopupMenuWindow::Pointer(const XEvent& event) {
    switch (event.type) {
    case MotionNotify: {
        XEvent latest = event;
        while (XCheckTypedWindowEvent(Connection::Get().display, window_, MotionNotify, &latest)) {
        }
        // Only a pointer that moves takes the highlight: under GNOME Shell, XWayland reports
        // motions where the pointer stays, at times after the keys have moved the highlight,
        // which would undo what they chose.
        const TPoint at{latest.xmotion.x_root, latest.xmotion.y_root};
        if (at == pointer_) break;
        pointer_ = at;
        const auto row = RowUnder(latest.xmotion.x, latest.xmotion.y);
        SetHighlight(row && bands_[*row].selectable ? row : std::nullopt);
        break;
    }
    case ButtonPress: {
        if (event.xbutton.button > Button3) break; // wheel steps
        const bool inside = body_.Contains(event.xbutton.x, event.xbutton.y);
        if (!inside) {
            Close(nullptr);
            break;
        }
        pressedInside_ = true;
        const auto row = RowUnder(event.xbutton.x, event.xbutton.y);
        SetHighlight(row && bands_[*row].selectable ? row : std::nullopt);
        break;
    }
    case ButtonRelease: {
        if (event.xbutton.button > Button3) break;
        // Only a press made in the open menu picks; the release that opened it came before.
        if (!std::exchange(pressedInside_, false)) break;
        const auto row = RowUnder(event.xbutton.x, event.xbutton.y);
        if (row && bands_[*row].selectable) Close(rows_[*row].item);
        break;
    }
    default:
        break;
    }
}

void PopupMenuWindow::Key(XKeyEvent& event) {
    char typed[8] = {};
    KeySym key = NoSymbol;
    const int length = XLookupString(&event, typed, sizeof typed, &key, nullptr);
    altAlone_ = IsAlt(key);
    using layout::MenuKey;
    const MenuKey pressed =
        layout::MenuKeyOf(static_cast<std::uint32_t>(key),
                          length == 1 ? static_cast<unsigned char>(typed[0]) : char32_t{0});
    std::vector<char> accessKeys;
    for (const Row& row : rows_)
        accessKeys.push_back(row.item ? row.item->AccessKey().value_or(0) : 0);
    const layout::MenuKeyOutcome outcome =
        layout::OnMenuKey(bands_, accessKeys, highlight_, pressed,
                          static_cast<char>(std::tolower(static_cast<unsigned char>(typed[0]))));
    switch (outcome.kind) {
    case layout::MenuKeyOutcome::Kind::Dismiss:
        Close(nullptr);
        break;
    case layout::MenuKeyOutcome::Kind::Highlight:
        SetHighlight(outcome.row);
        break;
    case layout::MenuKeyOutcome::Kind::Pick:
        Close(rows_[*outcome.row].item);
        break;
    case layout::MenuKeyOutcome::Kind::Nothing:
        break;
    }
}

// Alt pressed and released with nothing between closes the menu, as it does desktop menus.
void PopupMenuWindow::KeyUp(XKeyEvent& event) {
    if (IsAlt(XLookupKeysym(&event, 0)) && std::exchange(altAlone_, false)) Close(nullptr);
}

void PopupMenuWindow::HandleEvent(XEvent& event) {
    if (closed_) return;
    switch (event.type) {
    case Expose:
        Refresh({event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height});
        break;
    case ButtonPress:
        altAlone_ = false;
        Pointer(event);
        break;
    case MotionNotify:
    case ButtonRelease:
        Pointer(event);
        break;
    case KeyPress:
        Key(event.xkey);
        break;
    case KeyRelease:
        KeyUp(event.xkey);
        break;
    default:
        break;
    }
}

} // namespace

void DismissPopupMenu() {
    if (trackingMenu) trackingMenu->Close(nullptr);
}

// A menu is a moment's choice at the pointer: where its monitor went, it closes rather than
// open elsewhere, away from the pointer.
void DismissPopupMenuOffScreen(const TMonitors& monitors) {
    if (trackingMenu && !trackingMenu->ShownWholeBy(monitors)) trackingMenu->Close(nullptr);
}

} // namespace forms::x11

namespace forms::x11::seam {

TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen) {
    if (!x11::Connection::IsOpen()) return nullptr;
    x11::PopupMenuWindow window(menu, screen);
    return window.Track();
}

} // namespace forms::x11::seam
