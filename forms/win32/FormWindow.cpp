#include "forms/Controls.h"
#include "forms/Events.h"
#include "forms/Upcalls.h"

#include "FormWindow.h"

#include <algorithm>
#include <utility>

namespace forms::win32 {
namespace {

constexpr std::size_t MaxRequestedMoves = 64;
constexpr DWORD LateReportMs = 1000;
// WM_DPICHANGED, sent from Windows 8.1 on, which the headers declare for newer targets only.
constexpr UINT DpiChangedMessage = 0x02E0;

struct Styles {
    DWORD style;
    DWORD exStyle;
};

Styles StylesOf(TFormBorderStyle border) {
    switch (border) {
    case bsNone:
        return {WS_POPUP, 0};
    case bsSingle:
        return {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0};
    case bsDialog:
        return {WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_DLGMODALFRAME};
    case bsToolWindow:
        return {WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW};
    case bsSizeToolWin:
        return {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOOLWINDOW};
    case bsSizeable:
    default:
        return {WS_OVERLAPPEDWINDOW, 0};
    }
}

TShiftState ShiftStateOf(WPARAM keys, bool isDouble) {
    TShiftState shift;
    if (keys & MK_SHIFT) shift << ssShift;
    if (keys & MK_CONTROL) shift << ssCtrl;
    if (GetKeyState(VK_MENU) < 0) shift << ssAlt;
    if (keys & MK_LBUTTON) shift << ssLeft;
    if (keys & MK_RBUTTON) shift << ssRight;
    if (keys & MK_MBUTTON) shift << ssMiddle;
    if (isDouble) shift << ssDouble;
    return shift;
}

// BeginPaint and EndPaint as one scope.
class PaintScope {
public:
    explicit PaintScope(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
    ~PaintScope() { EndPaint(window_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return dc_; }
    const RECT& Area() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// At a scale above 1 each pixel becomes a square of scale × scale device pixels. Enlarging by a
// whole number in COLORONCOLOR mode repeats pixels and blends none: the key colour stays exact.
void PaintPicture(HDC dc, const TImage& image, int scale) {
    const TBitmap& picture = image.Picture();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.Width();
    info.bmiHeader.biHeight = -picture.Height(); // the pixels run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (scale == 1) {
        SetDIBitsToDevice(dc, image.Left, image.Top, DWORD(picture.Width()),
                          DWORD(picture.Height()), 0, 0, 0, UINT(picture.Height()),
                          picture.Pixels().data(), &info, DIB_RGB_COLORS);
        return;
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, image.Left * scale, image.Top * scale, picture.Width() * scale,
                  picture.Height() * scale, 0, 0, picture.Width(), picture.Height(),
                  picture.Pixels().data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// The outer size of a window whose client area is the form's, in device pixels.
SIZE OuterSize(const TForm& form, Styles styles) {
    const TSize client = form.DeviceSize();
    RECT outer{0, 0, std::max(client.Width, 0), std::max(client.Height, 0)};
    AdjustWindowRectEx(&outer, styles.style, FALSE, styles.exStyle);
    return {outer.right - outer.left, outer.bottom - outer.top};
}

} // namespace

FormWindow::FormWindow(TForm& form)
    : form_(form), session_(Session::Get()), background_(CreateSolidBrush(ColorToRGB(form.Color))) {
    const Styles styles = StylesOf(form.BorderStyle);
    // Layered only where the colour key can be set: a layered window without one stays unseen.
    const bool keyed = form.TransparentColor && session_->CanKeyColour();
    const SIZE outer = OuterSize(form, styles);
    const TPoint at = form.DevicePosition();
    window_.reset(
        CreateWindowExW(styles.exStyle | (keyed ? WS_EX_LAYERED : 0), session_->FormClassName(),
                        Widen(upcalls::ApplicationTitle()).c_str(),
                        styles.style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, at.X, at.Y, outer.cx,
                        outer.cy, session_->ApplicationWindow(), nullptr, Instance(), this));
    if (!window_) throw EOutOfResources(LastErrorMessage("Cannot create the window of a form"));
    if (keyed) session_->KeyColour(window_.get(), ColorToRGB(form.TransparentColorValue));
    session_->Remember(*this);
}

FormWindow::~FormWindow() {
    session_->Forget(*this);
    // The form is on its way out: what the window receives while it goes is the system's.
    Detach(window_.get());
}

HWND FormWindow::HandleOf(const TForm* form) {
    if (!form || !form->Handle()) return nullptr;
    return static_cast<const FormWindow*>(form->Handle())->Handle();
}

void FormWindow::Show(TWindowState state) {
    if (state == wsMinimized) {
        // A minimized program is its taskbar button; the form shows when that is restored.
        session_->ShowApplication(true);
        if (IsIconic(session_->ApplicationWindow())) {
            session_->ShowOnRestore(*this);
            return;
        }
        state = wsNormal;
    }
    session_->ShowApplication(false);
    ShowWindow(window_.get(), state == wsMaximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    UpdateWindow(window_.get());
}

void FormWindow::SetTitle(std::string_view title) {
    SetWindowTextW(window_.get(), Widen(title).c_str());
}

void FormWindow::ShowRestored() {
    form_.WindowState = wsNormal;
    Show(wsNormal);
}

// Each assignment of Left or Top moves the window at once, as the program expects: a tick's two
// moves are two moves.
void FormWindow::MoveTo(TPoint topLeft) {
    requested_.push_back({topLeft, GetTickCount()});
    if (requested_.size() > MaxRequestedMoves) requested_.erase(requested_.begin());
    moving_ = true;
    SetWindowPos(window_.get(), nullptr, topLeft.X, topLeft.Y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    moving_ = false;
}

// A report of a place we asked for lately is the window system catching up with us; any other
// is a move by someone else (the user's drag, the system), which the form follows.
void FormWindow::PositionReported(TPoint topLeft) {
    if (moving_) return; // what we just asked for, and the form already knows
    const DWORD now = GetTickCount();
    std::erase_if(requested_, [&](const Requested& r) { return now - r.time > LateReportMs; });
    auto echo = std::find_if(requested_.begin(), requested_.end(),
                             [&](const Requested& r) { return r.place == topLeft; });
    if (echo != requested_.end()) {
        requested_.erase(requested_.begin(), echo + 1); // reports come in order
        return;
    }
    requested_.clear();
    form_.WindowMoved(topLeft);
}

std::intptr_t FormWindow::DefaultHandler(unsigned message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
    // A press already released (a click) moves nothing: the system's own move would end at once.
    // Under Wine and an X window manager the move is the manager's, which, asked after the
    // release, would take the pointer and move the window until the next click.
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        MSG release;
        // Any window's: the pointer may have left the form before the release.
        if (PeekMessageW(&release, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE)) return 0;
    }
    // For a caption press this is the system's modal move; it returns when the move is over.
    return DefWindowProcW(window_.get(), message, wParam, lParam);
}

LRESULT CALLBACK FormWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    FormWindow* self = Attached<FormWindow>(window, message, lParam);
    // Before WM_NCCREATE (WM_GETMINMAXINFO) and after Detach the system handles it all.
    if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
    return Guarded([&] { return self->Message(message, wParam, lParam); });
}

LRESULT FormWindow::Message(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = window_.get();
    switch (message) {
    case WM_ERASEBKGND:
        return 1; // WM_PAINT covers every pixel
    case WM_PAINT:
        Paint();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        ButtonDown(mbLeft, wParam, lParam, message == WM_LBUTTONDBLCLK);
        return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        ButtonDown(mbRight, wParam, lParam, message == WM_RBUTTONDBLCLK);
        return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        ButtonDown(mbMiddle, wParam, lParam, message == WM_MBUTTONDBLCLK);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        // The press's capture ends with the last button; the system then turns a right
        // release into WM_CONTEXTMENU.
        if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && GetCapture() == window)
            ::ReleaseCapture();
        break;
    case WM_CONTEXTMENU:
        if (lParam == -1) // from the keyboard: no position
            form_.ContextPopup(std::nullopt);
        else
            form_.ContextPopup(TPoint{LowWordX(lParam), HighWordY(lParam)});
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!(position->flags & SWP_NOMOVE) && !IsIconic(window))
            PositionReported({position->x, position->y});
        break;
    }
    case DpiChangedMessage:
        DensityChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        form_.Close();
        return 0;
    case WM_SYSCOMMAND:
        // A form is no taskbar button of its own: minimizing it minimizes the application.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(session_->ApplicationWindow(), SW_MINIMIZE);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void FormWindow::Paint() {
    PaintScope paint(window_.get());
    FillRect(paint.Dc(), &paint.Area(), background_.get());
    for (TControl* control : form_.Controls()) {
        auto* image = dynamic_cast<TImage*>(control);
        if (image && image->Visible && !image->Picture().Empty())
            PaintPicture(paint.Dc(), *image, form_.PixelScale());
    }
}

// The window went to a monitor of another density (or the user changed it). Windows suggests a
// rectangle scaled by the exact ratio; the window takes its corner, and a size that is the
// form's at the new whole-number scale.
void FormWindow::DensityChanged(int dpi, const RECT& suggested) {
    const int scale = PixelScaleForDpi(dpi);
    if (scale == form_.PixelScale()) return;
    form_.Rescaled(scale);
    const HWND window = window_.get();
    const Styles styles{DWORD(GetWindowLongW(window, GWL_STYLE)),
                        DWORD(GetWindowLongW(window, GWL_EXSTYLE))};
    const SIZE outer = OuterSize(form_, styles);
    SetWindowPos(window, nullptr, suggested.left, suggested.top, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window, nullptr, FALSE);
}

void FormWindow::ButtonDown(TMouseButton button, WPARAM wParam, LPARAM lParam, bool isDouble) {
    SetCapture(window_.get());
    form_.MouseDown(button, ShiftStateOf(wParam, isDouble), {LowWordX(lParam), HighWordY(lParam)});
}

} // namespace forms::win32
