#include "FormWindow.h"

#include "EventLoop.h"
#include "SharedBuffer.h"
#include "forms/Messages.h"
#include "forms/PixelScale.h"
#include "forms/Upcalls.h"

#include "Client.h"
#include "plasma-shell-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace forms::wayland {
namespace {

FormWindow* WindowOf(void* data) {
    return static_cast<FormWindow*>(data);
}

// The surface keeps the size it asked for, the picture's, whatever a configure says.
const zwlr_layer_surface_v1_listener layerListener = {
    .configure = [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t,
                    uint32_t) { Guarded([&] { WindowOf(data)->Configured(serial); }); },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            Guarded([&] { WindowOf(data)->ClosedByCompositor(); });
        },
};

const xdg_surface_listener windowSurfaceListener = {
    .configure = [](void* data, xdg_surface*,
                    uint32_t serial) { Guarded([&] { WindowOf(data)->Configured(serial); }); },
};

// The toplevel's close: the taskbar's Close, or the compositor's shortcut for it.
const xdg_toplevel_listener toplevelListener = {
    .configure = [](void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {},
    .close = [](void* data,
                xdg_toplevel*) { Guarded([&] { WindowOf(data)->ClosedByCompositor(); }); },
    .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
    .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
};

const zxdg_toplevel_decoration_v1_listener decorationListener = {
    .configure = [](void*, zxdg_toplevel_decoration_v1*, uint32_t) {},
};

// The toplevel forms, for their title.
std::vector<FormWindow*>& Toplevels() {
    static std::vector<FormWindow*> windows;
    return windows;
}

std::string TitleOfForms() {
    const std::string title = upcalls::ApplicationTitle();
    return title.empty() ? upcalls::ExecutableName() : title;
}

} // namespace

FormWindow::FormWindow(TForm& form)
    : form_(form), scale_(form.PixelScale()), picture_(ComposeFormPicture(form)) {
    Connection& c = Connection::Get();
    const Output& output = c.Primary();
    origin_ = output.position;
    surface_ = wl_compositor_create_surface(c.compositor);
    if (c.viewporter) cover_ = wp_viewporter_get_viewport(c.viewporter, surface_);

    pictureSurface_ = wl_compositor_create_surface(c.compositor);
    picturePlace_ = wl_subcompositor_get_subsurface(c.subcompositor, pictureSurface_, surface_);
    wl_region* nothing = wl_compositor_create_region(c.compositor);
    wl_surface_set_input_region(pictureSurface_, nothing);
    wl_region_destroy(nothing);
    if (c.viewporter && output.Fractional())
        pictureSize_ = wp_viewporter_get_viewport(c.viewporter, pictureSurface_);

    // The region that takes the pointer is the same at every place: the window moves with the
    // picture.
    wl_region* visible = wl_compositor_create_region(c.compositor);
    for (const FormPicture::Rectangle& rect : picture_.VisibleRectangles())
        wl_region_add(visible, rect.x, rect.y, rect.width, rect.height);
    wl_surface_set_input_region(surface_, visible);
    wl_region_destroy(visible);

    committed_ = anchor_ = MarginsFor(form.DevicePosition());
    if (c.PlacesToplevels())
        MakeToplevel();
    else
        MakeLayerSurface(output);
    SendPlace();
    c.Register(surface_, this);
}

// Anchored to the output's top-left corner, the picture's size; its margins are its place.
void FormWindow::MakeLayerSurface(const Output& output) {
    Connection& c = Connection::Get();
    layer_ = zwlr_layer_shell_v1_get_layer_surface(c.layerShell, surface_, output.output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                   upcalls::ExecutableName());
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    zwlr_layer_surface_v1_set_size(layer_, picture_.width, picture_.height);
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1); // over panels, never pushing them
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
}

// An ordinary window of a fixed size without a frame (the compositor is asked to draw none),
// titled as the X11 form is and known by the desktop entry, whose icon the taskbar shows. Its
// geometry is the picture's, whatever the subsurface covers during a drag, and its place is the
// plasma surface's position in the compositor's space.
void FormWindow::MakeToplevel() {
    Connection& c = Connection::Get();
    xdgSurface_ = xdg_wm_base_get_xdg_surface(c.wmBase, surface_);
    xdg_surface_add_listener(xdgSurface_, &windowSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &toplevelListener, this);
    xdg_toplevel_set_title(toplevel_, TitleOfForms().c_str());
    xdg_toplevel_set_app_id(toplevel_, upcalls::DesktopEntryId());
    xdg_toplevel_set_min_size(toplevel_, picture_.width, picture_.height);
    xdg_toplevel_set_max_size(toplevel_, picture_.width, picture_.height);
    xdg_surface_set_window_geometry(xdgSurface_, 0, 0, picture_.width, picture_.height);
    if (c.decorations) {
        decoration_ = zxdg_decoration_manager_v1_get_toplevel_decoration(c.decorations, toplevel_);
        zxdg_toplevel_decoration_v1_add_listener(decoration_, &decorationListener, this);
        zxdg_toplevel_decoration_v1_set_mode(decoration_,
                                             ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
    }
    placement_ = org_kde_plasma_shell_get_surface(c.plasmaShell, surface_);
    Toplevels().push_back(this);
}

FormWindow::~FormWindow() {
    Connection& c = Connection::Get();
    c.Unregister(surface_);
    c.ForgetCommit(this);
    std::erase(Toplevels(), this);
    if (pictureSize_) wp_viewport_destroy(pictureSize_);
    wl_subsurface_destroy(picturePlace_);
    wl_surface_destroy(pictureSurface_);
    if (cover_) wp_viewport_destroy(cover_);
    if (placement_) org_kde_plasma_surface_destroy(placement_);
    if (decoration_) zxdg_toplevel_decoration_v1_destroy(decoration_);
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    wl_surface_destroy(surface_);
    if (buffer_) wl_buffer_destroy(buffer_);
    if (clear_) wl_buffer_destroy(clear_);
    wl_display_flush(c.display);
}

void FormWindow::TitleAll(std::string_view title) {
    const std::string text = title.empty() ? upcalls::ExecutableName() : std::string(title);
    for (FormWindow* window : Toplevels())
        xdg_toplevel_set_title(window->toplevel_, text.c_str());
}

FormWindow::Margins FormWindow::MarginsFor(TPoint device) const {
    return {FloorDiv(device.X, scale_) - origin_.X, FloorDiv(device.Y, scale_) - origin_.Y};
}

TPoint FormWindow::DeviceFor(Margins margins) const {
    return {(origin_.X + margins.left) * scale_, (origin_.Y + margins.top) * scale_};
}

// The first commit, without a buffer, asks the compositor for the surface's configure; the
// picture goes into shared memory while the compositor answers, and is attached once that came.
void FormWindow::Show(TWindowState) {
    if (shown_) return;
    shown_ = true;
    SendPlace(); // where it was moved to before it showed
    wl_surface_commit(surface_);
    wl_display_flush(Connection::Get().display); // a full socket: the loop sends it later
    MakeBuffers();
}

void FormWindow::Configured(std::uint32_t serial) {
    if (layer_)
        zwlr_layer_surface_v1_ack_configure(layer_, serial);
    else
        xdg_surface_ack_configure(xdgSurface_, serial);
    if (attached_ || !buffer_) return; // no buffer: its making failed, and said so
    ShowPicture(false);
    attached_ = true;
    wl_surface_commit(surface_);
}

// The picture is put into shared memory once; the compositor shows it from there at every
// place. On a dense output each form pixel is scale_ × scale_ buffer pixels, and the buffer's
// scale says so: the picture stays the form's size in logical pixels. Where the output's scale
// is not whole, the picture is drawn at the nearest whole scale and a viewport keeps its logical
// size; the compositor fits it to the output's pixels. While a drag holds the window's surface, it
// shows a clear buffer instead: one clear pixel stretched over the picture's size, or a clear
// buffer of that size where the compositor has no viewporter.
void FormWindow::MakeBuffers() {
    const std::vector<std::uint32_t> argb = picture_.PremultipliedArgb();
    buffer_ = scale_ == 1 ? SharedBuffer(argb, picture_.width)
                          : SharedBuffer(ScaledPixels(argb, picture_.width, scale_),
                                         picture_.width * scale_);
    if (cover_) {
        wp_viewport_set_destination(cover_, picture_.width, picture_.height);
        const std::uint32_t clear = 0;
        clear_ = SharedBuffer({&clear, 1}, 1);
    } else {
        clear_ = SharedBuffer(
            std::vector<std::uint32_t>(std::size_t(picture_.width) * picture_.height, 0),
            picture_.width);
    }
    if (pictureSize_)
        wp_viewport_set_destination(pictureSize_, picture_.width, picture_.height);
    else
        wl_surface_set_buffer_scale(pictureSurface_, scale_);
    // The compositor has the pixels now; only the size is needed from here on.
    std::vector<std::uint32_t>().swap(picture_.pixels);
    std::vector<bool>().swap(picture_.visible);
    std::vector<FormPicture::Run>().swap(picture_.runs);
}

// The picture on the window's surface itself, or on the subsurface over a clear window surface:
// a compositor that repaints its whole output at every frame (KWin's headless one, with its
// software renderer) draws every surface whole at each move, so at rest there is one.
void FormWindow::ShowPicture(bool onSubsurface) {
    const int width = picture_.width * scale_, height = picture_.height * scale_;
    if (onSubsurface) {
        wl_surface_attach(pictureSurface_, buffer_, 0, 0);
        wl_surface_damage_buffer(pictureSurface_, 0, 0, width, height);
        wl_surface_attach(surface_, clear_, 0, 0);
        if (!cover_) wl_surface_set_buffer_scale(surface_, 1);
        wl_surface_damage_buffer(surface_, 0, 0, picture_.width, picture_.height);
    } else {
        wl_surface_attach(pictureSurface_, nullptr, 0, 0);
        wl_surface_attach(surface_, buffer_, 0, 0);
        if (!cover_) wl_surface_set_buffer_scale(surface_, scale_);
        wl_surface_damage_buffer(surface_, 0, 0, width, height);
    }
    wl_surface_commit(pictureSurface_); // taken with the window surface's next commit
}

void FormWindow::ClosedByCompositor() {
    form_.Close();
}

// A move is one request of the window's place and one commit, at the end of the event loop's
// turn: of its margins or position, or, while a drag holds the window where the press found it,
// of the picture's place on it.
void FormWindow::Place(Margins margins) {
    if (margins == committed_) return;
    committed_ = margins;
    Arrange();
}

// The window at the picture's place, showing it, but during a drag, when the picture moves as
// the subsurface once it left the press's place; at the drag's end the window takes the
// picture's place and the picture in one commit, and the region that takes the pointer is the
// picture's again.
void FormWindow::Arrange() {
    bool changed = false;
    if (drag_.ended && anchor_ != committed_) {
        anchor_ = committed_;
        changed = true;
    }
    const Margins offset{committed_.left - anchor_.left, committed_.top - anchor_.top};
    if (offset != pictureOffset_) {
        pictureOffset_ = offset;
        wl_subsurface_set_position(picturePlace_, offset.left, offset.top);
        changed = true;
    }
    const bool lift = !drag_.ended && (lifted_ || offset != Margins{});
    if (lift != lifted_ && attached_) {
        lifted_ = lift;
        ShowPicture(lift);
        changed = true;
    }
    if (changed && shown_) Connection::Get().CommitLater(this); // else the first commit
}

// The place asked of the compositor: a layer surface's margins take effect with the commit;
// KWin moves a toplevel at its plasma surface's set_position, which goes in the same flush as
// the commit that comes with it.
void FormWindow::SendPlace() {
    if (sent_ == anchor_) return;
    sent_ = anchor_;
    if (layer_)
        zwlr_layer_surface_v1_set_margin(layer_, anchor_.top, 0, 0, anchor_.left);
    else
        org_kde_plasma_surface_set_position(placement_, origin_.X + anchor_.left,
                                            origin_.Y + anchor_.top);
}

void FormWindow::CommitNow() {
    SendPlace();
    wl_surface_commit(surface_);
}

void FormWindow::MoveTo(TPoint topLeft) {
    Place(MarginsFor(topLeft));
}

std::intptr_t FormWindow::DefaultHandler(unsigned message, std::uintptr_t wParam, std::intptr_t) {
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION && leftDown_ && drag_.ended) Drag();
    return 0;
}

void FormWindow::Pointer(const PointerInput& input) {
    switch (input.kind) {
    case PointerInput::Enter:
    case PointerInput::Motion:
        pointerX_ = input.x;
        pointerY_ = input.y;
        if (!drag_.ended) Follow(input.x, input.y);
        break;
    case PointerInput::Leave:
        break;
    case PointerInput::Button:
        Button(input);
        break;
    }
}

void FormWindow::Button(const PointerInput& input) {
    if (Connection::Get().openBoxes > 0) return; // a box is modal for the program
    TMouseButton button;
    TShiftState shift;
    switch (input.button) {
    case BTN_LEFT:
        button = mbLeft, shift = {ssLeft};
        leftDown_ = input.pressed;
        if (!input.pressed) drag_.ended = true;
        break;
    case BTN_MIDDLE:
        button = mbMiddle, shift = {ssMiddle};
        break;
    case BTN_RIGHT:
        button = mbRight, shift = {ssRight};
        break;
    default:
        return;
    }
    // The form's own pixels: from the picture's corner, which is the window's but during a
    // drag.
    const TPoint device{int(std::floor((pointerX_ - pictureOffset_.left) * scale_)),
                        int(std::floor((pointerY_ - pictureOffset_.top) * scale_))};
    if (input.pressed)
        form_.MouseDown(button, shift, device);
    else if (button == mbRight) // the window system's context-menu request
        form_.ContextPopup(
            TPoint{form_.DevicePosition().X + device.X, form_.DevicePosition().Y + device.Y});
}

// The picture follows the pointer until the left button comes up; meanwhile the window's surface
// keeps the pointer (the compositor's implicit grab) and stays where it is, and the pointer's
// positions on it tell the travel.
void FormWindow::Drag() {
    drag_ = {};
    drag_.start = committed_;
    drag_.pressX = pointerX_;
    drag_.pressY = pointerY_;
    drag_.ended = false;
    RunUntil(drag_.ended);
    drag_.ended = true;
    Arrange();
}

void FormWindow::Follow(double x, double y) {
    const Margins to{drag_.start.left + int(std::lround(x - drag_.pressX)),
                     drag_.start.top + int(std::lround(y - drag_.pressY))};
    if (to == committed_) return;
    Place(to);
    form_.WindowMoved(DeviceFor(to));
}

} // namespace forms::wayland
