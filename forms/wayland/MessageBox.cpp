// The message box on Wayland: an xdg_toplevel of a fixed size, titled with the caption, showing
// the box the shared drawing layer draws. It is modal by the program's own nested loop, while
// which the forms take no clicks, and stands above its form where they overlap, as a box stands
// above its form on Windows: a toplevel form is its parent, which the compositor keeps it
// above. A layer surface cannot parent a toplevel, and the forms' layer surfaces are on the top
// layer, above every window: while a box is open they go to the bottom layer.
// The compositor draws the title bar where it offers xdg-decoration; elsewhere the box draws
// one of its own, by which it can be moved.
#include "MessageBox.h"

#include "Connection.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "Keyboard.h"
#include "Menu.h"
#include "SharedBuffer.h"
#include "forms/Form.h"
#include "forms/Upcalls.h"
#include "forms/Utf8.h"
#include "forms/drawn/DrawnBox.h"
#include "forms/unix/desktop/UiFont.h"

#include "Client.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"
#include <xkbcommon/xkbcommon-keysyms.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace forms::wayland {
namespace {

// Multiplied by the output's scale in Decorated: 56 device pixels at scale 2.
constexpr double TitleBarHeight = 28; // where the box draws its own, at 96 dpi

// Each Draw hands over a new buffer and forgets it; this destroys it once the compositor is done
// reading.
const wl_buffer_listener releaseListener = {
    .release = [](void*, wl_buffer* buffer) { wl_buffer_destroy(buffer); },
};

class BoxWindow final : public PointerTarget, public KeyTarget {
public:
    BoxWindow(TForm* owner, std::string_view text, std::string_view caption, unsigned flags);
    ~BoxWindow();
    BoxWindow(const BoxWindow&) = delete;
    BoxWindow& operator=(const BoxWindow&) = delete;

    void Run();
    // Only ends the loop in Run; the window goes with the destructor.
    void Close() { closed_ = true; }
    void Configured(std::uint32_t serial);
    void Decorated(std::uint32_t mode);
    void Pointer(const PointerInput& input) override;
    void Key(const KeyInput& input) override;

private:
    void Draw();
    bool OnButton(double x, double y) const;
    void SetButtonState(drawn::BoxButtonState state);

    const TForm* owner_;
    int scale_;
    std::string text_;    // what the lines of the layout point into
    std::string caption_; // valid UTF-8
    drawn::BoxIcon icon_;
    desktop::DesktopLook look_; // as the desktop asked when the box opened
    drawn::FittedBox box_;
    const drawn::BoxColours& colours_;
    int titleHeight_ = 0; // of the title bar the box draws itself; 0: the compositor's
    TSize logical_;       // the surface's size, in logical pixels
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr;
    // Until the first configure no buffer may be attached, so state changes are stored and not
    // drawn.
    bool configured_ = false;
    drawn::BoxButtonState button_;
    // The last position on the surface, in logical pixels, which the button events are judged by.
    double pointerX_ = 0;
    double pointerY_ = 0;
    bool closed_ = false;
};

// The layer of the windows of `owner` and of the main form (layer-shell 2 and later can change
// it), committed at once.
void PutFormsOn(const TForm* owner, zwlr_layer_shell_v1_layer layer) {
    const TForm* main = upcalls::MainForm();
    for (const TForm* form : {owner, owner == main ? nullptr : main}) {
        if (!form) continue;
        auto* window = dynamic_cast<FormWindow*>(form->Handle());
        if (!window || !window->Layer() ||
            zwlr_layer_surface_v1_get_version(window->Layer()) <
                ZWLR_LAYER_SURFACE_V1_SET_LAYER_SINCE_VERSION)
            continue;
        zwlr_layer_surface_v1_set_layer(window->Layer(), layer);
        wl_surface_commit(window->Surface());
    }
}

BoxWindow* BoxOf(void* data) {
    return static_cast<BoxWindow*>(data);
}

const xdg_surface_listener surfaceListener = {
    .configure = [](void* data, xdg_surface*,
                    uint32_t serial) { Guarded([&] { BoxOf(data)->Configured(serial); }); },
};

// The size the compositor proposes is ignored, as the box keeps its own. Closing from the
// compositor's side ends the box just as its button does.
const xdg_toplevel_listener toplevelListener = {
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close = [](void* data, xdg_toplevel*) { BoxOf(data)->Close(); },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

// The compositor may answer with another mode than the one asked for, so the size is worked out
// again from the answer.
const zxdg_toplevel_decoration_v1_listener decorationListener = {
    .configure = [](void* data, zxdg_toplevel_decoration_v1*,
                    uint32_t mode) { Guarded([&] { BoxOf(data)->Decorated(mode); }); },
};

BoxWindow::BoxWindow(TForm* owner, std::string_view text, std::string_view caption, unsigned flags)
    : owner_(owner), scale_(Connection::Get().Primary().scale), text_(text),
      caption_(ValidUtf8(caption)), icon_(drawn::BoxIconOf(flags)), look_(CurrentDesktopLook()),
      colours_(drawn::PaletteFor(look_.dark).box) {
    Connection& c = Connection::Get();
    const TRect monitor = c.Monitors().Primary();
    box_ = drawn::FitBox(
        text_, caption_, icon_, {monitor.Width, monitor.Height},
        desktop::UiFontPixelSize(owner, look_.font, scale_), scale_,
        [&](double zoom) -> drawn::FontSet& { return UiFont(owner, look_, scale_, zoom); });

    surface_ = wl_compositor_create_surface(c.compositor);
    c.Register(surface_, this);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(c.wmBase, surface_);
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    xdg_toplevel_set_title(toplevel_, caption_.c_str());
    xdg_toplevel_set_app_id(toplevel_, upcalls::DesktopEntryId());
    // Its owner's window, or the main form's where it has none, is its parent.
    const TForm* parent = owner ? owner : upcalls::MainForm();
    if (const auto* form = parent ? dynamic_cast<const FormWindow*>(parent->Handle()) : nullptr;
        form && form->Toplevel())
        xdg_toplevel_set_parent(toplevel_, form->Toplevel());
    if (c.decorations) {
        decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorations, toplevel_);
        zxdg_toplevel_decoration_v1_add_listener(decoration_, &decorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(decoration_,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
    Decorated(c.decorations ? ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                            : ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    // The first box lowers the forms before it shows (at its first buffer, once configured).
    if (c.openBoxes == 0) PutFormsOn(owner_, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM);
    wl_surface_commit(surface_);
    wl_display_flush(c.display);
}

BoxWindow::~BoxWindow() {
    Connection& c = Connection::Get();
    c.Unregister(surface_);
    if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
    xdg_toplevel_destroy(toplevel_);
    xdg_surface_destroy(xdgSurface_);
    wl_surface_destroy(surface_);
    // The last box raises them once it is gone.
    if (c.openBoxes == 0) PutFormsOn(owner_, ZWLR_LAYER_SHELL_V1_LAYER_TOP);
    wl_display_flush(c.display);
}

// Fixed size: the box and, where the compositor draws none, the title bar above it, in whole
// logical pixels.
void BoxWindow::Decorated(std::uint32_t mode) {
    titleHeight_ = mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                       ? 0
                       : static_cast<int>(std::lround(TitleBarHeight * scale_));
    const TSize size = box_.geometry.size;
    // Rounded up to whole logical pixels: a box of 401 by 200 at scale 2 with its own bar of 56
    // gives (401 + 1) / 2 = 201 by (200 + 56 + 1) / 2 = 128.
    logical_ = {(size.Width + scale_ - 1) / scale_,
                (size.Height + titleHeight_ + scale_ - 1) / scale_};
    // Equal least and greatest sizes tell the compositor that the window cannot be resized. They
    // take effect with the next commit, here in Draw or at the end of the constructor.
    xdg_toplevel_set_min_size(toplevel_, logical_.Width, logical_.Height);
    xdg_toplevel_set_max_size(toplevel_, logical_.Width, logical_.Height);
    if (configured_) Draw();
}

// The count of open boxes is raised for as long as the loop runs, and the guard lowers it even
// when the loop is left by an exception. The keyboard goes back to its previous owner after that.
void BoxWindow::Run() {
    Connection& c = Connection::Get();
    ++c.openBoxes;
    KeyboardOwner keys(*this);
    struct Closing {
        Connection& c;
        ~Closing() { --c.openBoxes; }
    } closing{c};
    RunUntil(closed_);
}

void BoxWindow::Configured(std::uint32_t serial) {
    // Must come before the commit in Draw, which is the answer to this configure.
    xdg_surface_ack_configure(xdgSurface_, serial);
    configured_ = true;
    Draw();
}

// Paints the box on a canvas of its own, then places it below the title bar on one of the
// surface's full size. What the rounding up adds at the right and bottom keeps the content colour.
void BoxWindow::Draw() {
    const int width = logical_.Width * scale_;
    const int height = logical_.Height * scale_;
    drawn::Canvas boxCanvas(box_.geometry.size, true);
    drawn::PaintBox(boxCanvas, box_, colours_, icon_, button_);
    drawn::Canvas canvas({width, height}, true);
    canvas.FillRect({0, 0, width, height}, colours_.content);
    if (titleHeight_ > 0) {
        // The title bar: the caption on the footer's ground, a rule below.
        drawn::FontSet& font = *box_.font;
        canvas.FillRect({0, 0, width, titleHeight_}, colours_.footer);
        canvas.FillRect({0, titleHeight_ - 1, width, 1}, colours_.footerRule);
        // Centres the line in the bar: with a bar of 56, a font height of 28 and an ascent of 22,
        // the baseline is at 14 + 22 = 36.
        const int baseline = (titleHeight_ - font.Height()) / 2 + font.Ascent();
        canvas.DrawText(font, static_cast<int>(std::lround(12 * box_.scale)), baseline, caption_,
                        colours_.text);
    }
    std::vector<std::uint32_t> pixels(canvas.Pixels().begin(), canvas.Pixels().end());
    const TSize boxSize = boxCanvas.Size();
    // Copied row by row, as the two pictures may differ in width. With a bar of 56, row 0 of the
    // box lands in row 56; both limits keep the copy inside the surface's picture.
    for (int y = 0; y < boxSize.Height && titleHeight_ + y < height; ++y)
        std::copy_n(&boxCanvas.Pixels()[static_cast<std::size_t>(y) * boxSize.Width],
                    std::min(boxSize.Width, width),
                    &pixels[static_cast<std::size_t>(titleHeight_ + y) * width]);
    wl_buffer* buffer = SharedBuffer(pixels, width);
    wl_buffer_add_listener(buffer, &releaseListener, nullptr);
    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, buffer, 0, 0);
    wl_surface_damage(surface_, 0, 0, logical_.Width, logical_.Height);
    wl_surface_commit(surface_);
    wl_display_flush(Connection::Get().display);
}

// Takes logical pixels of the surface and tests in the box's device pixels, below the bar: y = 100
// at scale 2 with a bar of 56 is 200 - 56 = 144. The right and bottom edges are outside.
bool BoxWindow::OnButton(double x, double y) const {
    const TRect& button = box_.geometry.button;
    const double deviceX = x * scale_;
    const double deviceY = y * scale_ - titleHeight_;
    return deviceX >= button.Left && deviceX < button.Left + button.Width &&
           deviceY >= button.Top && deviceY < button.Top + button.Height;
}

void BoxWindow::SetButtonState(drawn::BoxButtonState state) {
    // Motion that changes nothing about the button costs no redraw.
    if (state.hovered == button_.hovered && state.pressed == button_.pressed) return;
    button_ = state;
    if (configured_) Draw();
}

void BoxWindow::Pointer(const PointerInput& input) {
    switch (input.kind) {
    case PointerInput::Enter:
    case PointerInput::Motion:
        pointerX_ = input.x;
        pointerY_ = input.y;
        SetButtonState({OnButton(input.x, input.y), button_.pressed});
        break;
    case PointerInput::Leave:
        SetButtonState({false, button_.pressed});
        break;
    case PointerInput::Button:
        if (input.button != BTN_LEFT) break;
        if (input.pressed && pointerY_ * scale_ < titleHeight_) {
            // Its own title bar moves the box, as a compositor's would.
            xdg_toplevel_move(toplevel_, Connection::Get().seat, Connection::Get().buttonSerial);
            break;
        }
        if (input.pressed) {
            SetButtonState({OnButton(pointerX_, pointerY_), OnButton(pointerX_, pointerY_)});
            break;
        }
        if (button_.pressed && OnButton(pointerX_, pointerY_)) Close();
        SetButtonState({OnButton(pointerX_, pointerY_), false});
        break;
    }
}

// OK, Enter, Esc or the space bar close it, as they close a desktop's message boxes.
void BoxWindow::Key(const KeyInput& input) {
    // Releases are ignored, so letting go of the Enter that opened the box does not close it.
    if (!input.pressed) return;
    switch (input.symbol) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_space:
    case XKB_KEY_Escape:
        Close();
        break;
    default:
        break;
    }
}

} // namespace

// Blocks in the box's own loop. The answer is IDOK however the box was closed, by Esc or the
// window's close button too; `flags` only chooses the icon.
int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    BoxWindow box(owner, text, caption, flags);
    box.Run();
    return IDOK;
}

} // namespace forms::wayland
