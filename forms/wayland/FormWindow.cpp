#include "FormWindow.h"

#include "EventLoop.h"
#include "SharedBuffer.h"
#include "forms/Messages.h"
#include "forms/PixelScale.h"
#include "forms/Upcalls.h"

#include "Client.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cmath>

namespace forms::wayland {
namespace {

FormWindow* WindowOf(void* data) {
    return static_cast<FormWindow*>(data);
}

const zwlr_layer_surface_v1_listener layerListener = {
    .configure =
        [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
            Guarded([&] { WindowOf(data)->Configured(serial, int(width), int(height)); });
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            Guarded([&] { WindowOf(data)->ClosedByCompositor(); });
        },
};

} // namespace

FormWindow::FormWindow(TForm& form)
    : form_(form), scale_(form.PixelScale()), picture_(ComposeFormPicture(form)),
      visible_(picture_.VisibleRectangles()) {
    Connection& c = Connection::Get();
    const Output& output = c.Primary();
    origin_ = output.position;
    surface_ = wl_compositor_create_surface(c.compositor);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(c.layerShell, surface_, output.output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                   upcalls::ExecutableName());
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    // Anchored to every edge at size 0: the compositor sizes it to the output.
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
    zwlr_layer_surface_v1_set_anchor(
        layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1); // over panels, never pushing them
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    if (c.viewporter) cover_ = wp_viewporter_get_viewport(c.viewporter, surface_);

    pictureSurface_ = wl_compositor_create_surface(c.compositor);
    picturePlace_ = wl_subcompositor_get_subsurface(c.subcompositor, pictureSurface_, surface_);
    wl_region* nothing = wl_compositor_create_region(c.compositor);
    wl_surface_set_input_region(pictureSurface_, nothing);
    wl_region_destroy(nothing);
    if (c.viewporter && output.Fractional())
        pictureSize_ = wp_viewporter_get_viewport(c.viewporter, pictureSurface_);

    committed_ = MarginsFor(form.DevicePosition());
    wl_subsurface_set_position(picturePlace_, committed_.left, committed_.top);
    wl_surface_set_input_region(surface_, InputRegionAt(committed_));
    c.Register(surface_, this);
}

FormWindow::~FormWindow() {
    Connection& c = Connection::Get();
    c.Unregister(surface_);
    for (const PlacedRegion& placed : regions_)
        if (placed.region) wl_region_destroy(placed.region);
    if (pictureSize_) wp_viewport_destroy(pictureSize_);
    wl_subsurface_destroy(picturePlace_);
    wl_surface_destroy(pictureSurface_);
    if (cover_) wp_viewport_destroy(cover_);
    zwlr_layer_surface_v1_destroy(layer_);
    wl_surface_destroy(surface_);
    if (buffer_) wl_buffer_destroy(buffer_);
    if (clear_) wl_buffer_destroy(clear_);
    wl_display_flush(c.display);
}

FormWindow::Margins FormWindow::MarginsFor(TPoint device) const {
    return {FloorDiv(device.X, scale_) - origin_.X, FloorDiv(device.Y, scale_) - origin_.Y};
}

TPoint FormWindow::DeviceFor(Margins margins) const {
    return {(origin_.X + margins.left) * scale_, (origin_.Y + margins.top) * scale_};
}

// The region that takes the pointer with the picture at `margins`. Made anew for a new place;
// the last two are kept, so that a move back and forth makes none.
wl_region* FormWindow::InputRegionAt(Margins margins) {
    for (const PlacedRegion& placed : regions_)
        if (placed.region && placed.at == margins) return placed.region;
    PlacedRegion& oldest = regions_[1];
    if (oldest.region) wl_region_destroy(oldest.region);
    regions_[1] = regions_[0];
    wl_region* region = wl_compositor_create_region(Connection::Get().compositor);
    for (const FormPicture::Rectangle& rect : visible_)
        wl_region_add(region, margins.left + rect.x, margins.top + rect.y, rect.width, rect.height);
    regions_[0] = {margins, region};
    return region;
}

// The first commit, without a buffer, asks the compositor for the surface's configure; the
// picture is attached once that came.
void FormWindow::Show(TWindowState) {
    if (shown_) return;
    shown_ = true;
    wl_surface_commit(surface_);
}

void FormWindow::Configured(std::uint32_t serial, int width, int height) {
    zwlr_layer_surface_v1_ack_configure(layer_, serial);
    if (width <= 0 || height <= 0) {
        const TSize size = Connection::Get().Primary().size;
        width = size.Width, height = size.Height;
    }
    CoverOutput(width, height);
    if (!attached_) {
        AttachPicture();
        attached_ = true;
    }
    wl_surface_commit(surface_);
}

// The output-wide surface shows nothing: one clear pixel stretched over it, or a clear buffer of
// its size where the compositor has no viewporter.
void FormWindow::CoverOutput(int width, int height) {
    if (covered_ == TSize{width, height}) return;
    covered_ = {width, height};
    if (cover_) {
        wp_viewport_set_destination(cover_, width, height);
        if (clear_) return;
        const std::uint32_t clear = 0;
        clear_ = SharedBuffer({&clear, 1}, 1);
    } else {
        if (clear_) wl_buffer_destroy(clear_);
        clear_ = SharedBuffer(std::vector<std::uint32_t>(std::size_t(width) * height, 0), width);
    }
    wl_surface_attach(surface_, clear_, 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, width, height);
}

// The picture is put into shared memory once; the compositor shows it from there at every
// place. On a dense output each form pixel is scale_ × scale_ buffer pixels, and the buffer's
// scale says so: the picture stays the form's size in logical pixels. Where the output's scale
// is not whole, the picture is drawn at the nearest whole scale and the viewport keeps its
// logical size; the compositor fits it to the output's pixels.
void FormWindow::AttachPicture() {
    const std::vector<std::uint32_t> argb = picture_.PremultipliedArgb();
    buffer_ = scale_ == 1 ? SharedBuffer(argb, picture_.width)
                          : SharedBuffer(ScaledPixels(argb, picture_.width, scale_),
                                         picture_.width * scale_);
    if (pictureSize_)
        wp_viewport_set_destination(pictureSize_, picture_.width, picture_.height);
    else
        wl_surface_set_buffer_scale(pictureSurface_, scale_);
    wl_surface_attach(pictureSurface_, buffer_, 0, 0);
    wl_surface_damage_buffer(pictureSurface_, 0, 0, picture_.width * scale_,
                             picture_.height * scale_);
    wl_surface_commit(pictureSurface_); // taken with the output-wide surface's next commit
}

void FormWindow::ClosedByCompositor() {
    form_.Close();
}

// The picture's place and the region that takes the pointer change together, in one commit of
// the output-wide surface at the end of the event loop's turn.
void FormWindow::Place(Margins margins) {
    if (margins == committed_) return;
    committed_ = margins;
    wl_subsurface_set_position(picturePlace_, margins.left, margins.top);
    wl_surface_set_input_region(surface_, InputRegionAt(margins));
    if (shown_) Connection::Get().CommitLater(surface_); // else the first commit takes them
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
    // The form's own pixels: from the picture's corner.
    const TPoint device{int(std::floor((pointerX_ - committed_.left) * scale_)),
                        int(std::floor((pointerY_ - committed_.top) * scale_))};
    if (input.pressed)
        form_.MouseDown(button, shift, device);
    else if (button == mbRight) // the window system's context-menu request
        form_.ContextPopup(
            TPoint{form_.DevicePosition().X + device.X, form_.DevicePosition().Y + device.Y});
}

// The picture follows the pointer until the left button comes up; meanwhile the surface keeps
// the pointer (the compositor's implicit grab), and its positions tell the travel.
void FormWindow::Drag() {
    drag_ = {};
    drag_.start = committed_;
    drag_.pressX = pointerX_;
    drag_.pressY = pointerY_;
    drag_.ended = false;
    RunUntil(drag_.ended);
    drag_.ended = true;
}

void FormWindow::Follow(double x, double y) {
    const Margins to{drag_.start.left + int(std::lround(x - drag_.pressX)),
                     drag_.start.top + int(std::lround(y - drag_.pressY))};
    if (to == committed_) return;
    Place(to);
    form_.WindowMoved(DeviceFor(to));
}

} // namespace forms::wayland
