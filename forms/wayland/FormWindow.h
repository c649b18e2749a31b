// The Wayland window of a form: a layer surface on the top layer, the picture's size, placed by
// its margins, showing the picture and taking the pointer only over its visible pixels. A layer
// surface has no interactive move, so a drag is our own tracking, and while a drag runs the layer
// surface that took the press stays where it was, clear, and the picture moves as a subsurface of
// it: the positions the compositor reports for the held pointer then count from a place that does
// not change, on every compositor, whatever it does with a moving surface's positions. At the
// release the layer surface takes the picture's place and the picture again.
#pragma once

#include "Connection.h"
#include "forms/Form.h"
#include "forms/FormPicture.h"
#include "forms/Platform.h"

struct wl_buffer;
struct wl_subsurface;
struct wp_viewport;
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

    // What a menu of the form opens from: its layer surface, whose top-left corner is Origin()
    // (in device pixels), and its device pixels per logical.
    zwlr_layer_surface_v1* Layer() const { return layer_; }
    wl_surface* Surface() const { return surface_; }
    TPoint Origin() const { return DeviceFor(anchor_); }
    int Scale() const { return scale_; }

    // The compositor's answers (from the listeners).
    void Configured(std::uint32_t serial, int width, int height);
    void ClosedByCompositor();

private:
    // A place on the output: logical pixels from its top-left corner (the layer surface's margins).
    struct Margins {
        int left = 0;
        int top = 0;
        bool operator==(const Margins&) const = default;
    };
    Margins MarginsFor(TPoint device) const;
    TPoint DeviceFor(Margins margins) const;
    void Place(Margins margins);
    void Arrange();
    void MakeBuffers();
    void ShowPicture(bool onSubsurface);
    void Button(const PointerInput& input);
    void Drag();
    void Follow(double x, double y);

    TForm& form_;
    int scale_; // device pixels per form pixel: the picture's buffer pixels per logical pixel
    FormPicture picture_;           // its pixels only until they are in shared memory
    TPoint origin_;                 // the output's top-left corner, in logical pixels
    wl_surface* surface_ = nullptr; // the layer surface's, which takes the pointer
    zwlr_layer_surface_v1* layer_ = nullptr;
    wp_viewport* cover_ = nullptr; // keeps the layer surface the picture's size, where offered
    wl_buffer* clear_ = nullptr;
    wl_surface* pictureSurface_ = nullptr; // the picture during a drag; it takes no input
    wl_subsurface* picturePlace_ = nullptr;
    wp_viewport* pictureSize_ = nullptr; // at a fractional scale, where offered
    wl_buffer* buffer_ = nullptr;
    bool shown_ = false;
    bool attached_ = false;
    bool lifted_ = false; // the picture is on the subsurface, the layer surface clear

    Margins committed_;     // where the last commit put the picture
    Margins anchor_;        // where it put the layer surface: the picture's place but during a drag
    Margins pictureOffset_; // where it put the picture on the layer surface

    // The pointer over the layer surface, in its logical pixels.
    double pointerX_ = 0;
    double pointerY_ = 0;
    bool leftDown_ = false;

    struct DragState {
        Margins start;     // the picture's place at the press
        double pressX = 0; // where the press was on the layer surface
        double pressY = 0;
        bool ended = true;
    } drag_;
};

} // namespace forms::wayland
