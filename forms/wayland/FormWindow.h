// The Wayland window of a form: a layer surface on the top layer, anchored to the top-left
// corner of the primary output with the form's place as its margins, showing the form's picture
// with the key pixels transparent and taking the pointer only over the others.
#pragma once

#include "Connection.h"
#include "forms/Form.h"
#include "forms/FormPicture.h"
#include "forms/Platform.h"

#include <deque>

struct wl_buffer;
struct wl_callback;
struct wl_region;
struct zwlr_layer_surface_v1;

namespace forms::wayland {

class FormWindow final : public platform::FormWindow, public PointerTarget {
public:
    explicit FormWindow(TForm& form);
    ~FormWindow() override;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    void Show(TWindowState state) override;
    void MoveTo(TPoint topLeft) override;
    std::intptr_t DefaultHandler(unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam) override;
    void Pointer(const PointerInput& input) override;

    // What a menu of the form opens from: its layer surface, and its device pixels per logical.
    zwlr_layer_surface_v1* Layer() const { return layer_; }
    wl_surface* Surface() const { return surface_; }
    int Scale() const { return scale_; }

    // The compositor's answers (from the listeners).
    void Configured(std::uint32_t serial);
    void ClosedByCompositor();
    void Synced(wl_callback* callback);

private:
    // Where the window is, as the margins of the surface: logical pixels from the output's
    // top-left corner.
    struct Margins {
        int left = 0;
        int top = 0;
        bool operator==(const Margins&) const = default;
    };
    Margins MarginsFor(TPoint device) const;
    TPoint DeviceFor(Margins margins) const;
    void CommitMargins(Margins margins);
    void PreparePicture();
    void AttachPicture();
    void Button(const PointerInput& input);
    void Drag();
    void Follow(double localX, double localY);
    // Puts the surface where a travel of the pointer since the press takes it.
    void MoveBy(double travelX, double travelY);

    TForm& form_;
    int scale_;           // device pixels per form pixel: the surface's buffer scale
    FormPicture picture_; // its pixels only until they are in shared memory
    TPoint origin_;       // the output's top-left corner, in logical pixels
    wl_surface* surface_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    wl_region* inputRegion_ = nullptr; // made with the buffer, set with the first attach
    bool shown_ = false;
    bool attached_ = false;

    Margins committed_; // what the last commit asked for
    // What the compositor has read: the margins of the last commit a sync answered. On a
    // compositor that counts a held pointer's positions from the surface's place now, they
    // count from there, or from an older commit's place that it has not arranged yet.
    Margins applied_;
    struct PendingSync {
        wl_callback* callback;
        Margins margins;
    };
    std::deque<PendingSync> syncs_;

    // The pointer over the surface, in its logical pixels.
    double pointerX_ = 0;
    double pointerY_ = 0;
    bool leftDown_ = false;

    // A drag by our own tracking: a layer surface has no interactive move.
    struct DragState {
        Margins start;     // the margins at the press
        double pressX = 0; // where the press was on the surface
        double pressY = 0;
        double travelX = 0; // the relative motion since the press, where the compositor sends it
        double travelY = 0;
        bool relativeSeen = false;
        bool ended = true;
    } drag_;
};

} // namespace forms::wayland
