#include "FormWindow.h"

#include "EventLoop.h"
#include "SharedBuffer.h"
#include "forms/Messages.h"
#include "forms/PixelScale.h"
#include "forms/Upcalls.h"

#include "Client.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cmath>

namespace forms::wayland {
namespace {

// Which place of the surface the compositor counts a held pointer's positions from while the
// surface moves: the place it had at the press (wlroots), or the place it has now (KWin). With
// relative motion coming in, the positions are taken as counting from the place at the press
// until they part from the relative travel: from then on this compositor counts from the place
// now, and the travel is the relative one (KWin moves the surface only when it next arranges its
// layers, so its positions may still count from an older place). Without relative motion the
// place now is taken to be the last commit the compositor has read, which on KWin may be a step
// or more ahead.
enum class MotionFrame { Unknown, PlaceNow };
MotionFrame motionFrame = MotionFrame::Unknown;

FormWindow* WindowOf(void* data) {
    return static_cast<FormWindow*>(data);
}

const zwlr_layer_surface_v1_listener layerListener = {
    .configure = [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t,
                    uint32_t) { Guarded([&] { WindowOf(data)->Configured(serial); }); },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            Guarded([&] { WindowOf(data)->ClosedByCompositor(); });
        },
};

const wl_callback_listener syncListener = {
    .done = [](void* data, wl_callback* callback, uint32_t) { WindowOf(data)->Synced(callback); },
};

} // namespace

FormWindow::FormWindow(TForm& form)
    : form_(form), scale_(form.PixelScale()), picture_(ComposeFormPicture(form)) {
    Connection& c = Connection::Get();
    const Output& output = c.Primary();
    origin_ = output.position;
    surface_ = wl_compositor_create_surface(c.compositor);
    layer_ = zwlr_layer_shell_v1_get_layer_surface(c.layerShell, surface_, output.output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_TOP,
                                                   upcalls::ExecutableName());
    zwlr_layer_surface_v1_add_listener(layer_, &layerListener, this);
    zwlr_layer_surface_v1_set_size(layer_, unsigned(picture_.width), unsigned(picture_.height));
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1); // it never pushes panels aside
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    committed_ = applied_ = MarginsFor(form.DevicePosition());
    zwlr_layer_surface_v1_set_margin(layer_, committed_.top, 0, 0, committed_.left);
    c.Register(surface_, this);
}

FormWindow::~FormWindow() {
    Connection& c = Connection::Get();
    c.Unregister(surface_);
    for (const PendingSync& sync : syncs_)
        wl_callback_destroy(sync.callback);
    zwlr_layer_surface_v1_destroy(layer_);
    wl_surface_destroy(surface_);
    if (buffer_) wl_buffer_destroy(buffer_);
    wl_display_flush(c.display);
}

FormWindow::Margins FormWindow::MarginsFor(TPoint device) const {
    return {FloorDiv(device.X, scale_) - origin_.X, FloorDiv(device.Y, scale_) - origin_.Y};
}

TPoint FormWindow::DeviceFor(Margins margins) const {
    return {(origin_.X + margins.left) * scale_, (origin_.Y + margins.top) * scale_};
}

// The first commit, without a buffer, asks the compositor for the surface's configure; the
// picture is attached once that came.
void FormWindow::Show(TWindowState) {
    if (shown_) return;
    shown_ = true;
    wl_surface_commit(surface_);
}

void FormWindow::Configured(std::uint32_t serial) {
    zwlr_layer_surface_v1_ack_configure(layer_, serial);
    if (attached_) return;
    AttachPicture();
    attached_ = true;
}

// The picture is put into shared memory once; the compositor shows it from there at every
// place. On a dense output each form pixel is scale_ × scale_ buffer pixels, and the buffer's
// scale says so: the surface stays the form's size in logical pixels.
void FormWindow::AttachPicture() {
    Connection& c = Connection::Get();
    const std::vector<std::uint32_t> argb = picture_.PremultipliedArgb();
    buffer_ = scale_ == 1 ? SharedBuffer(argb, picture_.width)
                          : SharedBuffer(ScaledPixels(argb, picture_.width, scale_),
                                         picture_.width * scale_);
    if (!picture_.AllVisible()) {
        // The pointer over a key pixel reaches whatever lies below.
        wl_region* region = wl_compositor_create_region(c.compositor);
        for (const FormPicture::Run& run : picture_.runs)
            wl_region_add(region, run.x, run.y, run.width, 1);
        wl_surface_set_input_region(surface_, region);
        wl_region_destroy(region);
    }
    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, buffer_, 0, 0);
    wl_surface_damage_buffer(surface_, 0, 0, picture_.width * scale_, picture_.height * scale_);
    wl_surface_commit(surface_);
}

void FormWindow::ClosedByCompositor() {
    form_.Close();
}

// One move is one margin change and one commit; a sync after it tells when the compositor has
// read it.
void FormWindow::CommitMargins(Margins margins) {
    if (margins == committed_) return;
    committed_ = margins;
    zwlr_layer_surface_v1_set_margin(layer_, margins.top, 0, 0, margins.left);
    wl_surface_commit(surface_);
    wl_callback* callback = wl_display_sync(Connection::Get().display);
    wl_callback_add_listener(callback, &syncListener, this);
    syncs_.push_back({callback, margins});
}

void FormWindow::Synced(wl_callback* callback) {
    for (auto sync = syncs_.begin(); sync != syncs_.end(); ++sync)
        if (sync->callback == callback) {
            const PendingSync answered = *sync;
            syncs_.erase(sync);
            wl_callback_destroy(callback);
            applied_ = answered.margins;
            return;
        }
}

void FormWindow::MoveTo(TPoint topLeft) {
    const Margins margins = MarginsFor(topLeft);
    if (!shown_) {
        // Not mapped yet: the first commit takes it.
        committed_ = applied_ = margins;
        zwlr_layer_surface_v1_set_margin(layer_, margins.top, 0, 0, margins.left);
        return;
    }
    CommitMargins(margins);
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
    case PointerInput::Relative:
        if (!drag_.ended) {
            drag_.travelX += input.x;
            drag_.travelY += input.y;
            drag_.relativeSeen = true;
            if (motionFrame == MotionFrame::PlaceNow) MoveBy(drag_.travelX, drag_.travelY);
        }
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
    const TPoint device{int(std::floor(pointerX_ * scale_)), int(std::floor(pointerY_ * scale_))};
    if (input.pressed)
        form_.MouseDown(button, shift, device);
    else if (button == mbRight) // the window system's context-menu request
        form_.ContextPopup(
            TPoint{form_.DevicePosition().X + device.X, form_.DevicePosition().Y + device.Y});
}

// The surface follows the pointer until the left button comes up; meanwhile the press's surface
// keeps the pointer (the compositor's implicit grab), and its positions tell the travel.
void FormWindow::Drag() {
    drag_ = {};
    drag_.start = committed_;
    drag_.pressX = pointerX_;
    drag_.pressY = pointerY_;
    drag_.ended = false;
    RunUntil(drag_.ended);
    drag_.ended = true;
}

void FormWindow::Follow(double localX, double localY) {
    const double atPressX = localX - drag_.pressX;
    const double atPressY = localY - drag_.pressY;
    if (!drag_.relativeSeen) {
        MoveBy(applied_.left - drag_.start.left + atPressX,
               applied_.top - drag_.start.top + atPressY);
        return;
    }
    if (std::hypot(atPressX - drag_.travelX, atPressY - drag_.travelY) > 1)
        motionFrame = MotionFrame::PlaceNow;
    if (motionFrame == MotionFrame::PlaceNow)
        MoveBy(drag_.travelX, drag_.travelY);
    else
        MoveBy(atPressX, atPressY);
}

void FormWindow::MoveBy(double travelX, double travelY) {
    const Margins to{drag_.start.left + int(std::lround(travelX)),
                     drag_.start.top + int(std::lround(travelY))};
    if (to == committed_) return;
    CommitMargins(to);
    form_.WindowMoved(DeviceFor(to));
}

} // namespace forms::wayland
