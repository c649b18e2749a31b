// The Wayland window of a form, the picture's size, showing the picture and taking the pointer
// only over its visible pixels. Where the compositor offers KDE's plasma shell (KWin) it is an
// ordinary window, an xdg_toplevel titled with the application's title, with a taskbar entry and
// stacked among the other windows, placed by the plasma surface's set_position; elsewhere a
// layer surface on the top layer, placed by its margins. Either has no interactive move that
// tells the program where it went, so a drag is our own tracking, and while a drag runs the
// surface that took the press stays where it was, clear, and the picture moves as a subsurface
// of it: the positions the compositor reports for the held pointer then count from a place that
// does not change, on every compositor, whatever it does with a moving surface's positions. At
// the release the surface takes the picture's place and the picture again.
#pragma once

#include "Connection.h"
#include "forms/Form.h"
#include "forms/FormPicture.h"
#include "forms/Platform.h"

#include <optional>
#include <string_view>

struct wl_buffer;
struct wl_subsurface;
struct wp_viewport;
struct zwlr_layer_surface_v1;
struct xdg_surface;
struct xdg_toplevel;
struct zxdg_toplevel_decoration_v1;
struct org_kde_plasma_surface;

namespace forms::wayland {

class FormWindow final : public platform::FormWindow, public PointerTarget, public DeferredCommit {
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
    void CommitNow() override;

    // What a menu of the form opens from and a box of it stands above: its layer surface, or its
    // toplevel and that one's xdg_surface (each null in the other kind), whose top-left corner
    // is Origin() (in device pixels), and its device pixels per logical.
    zwlr_layer_surface_v1* Layer() const { return layer_; }
    xdg_surface* WindowSurface() const { return xdgSurface_; }
    xdg_toplevel* Toplevel() const { return toplevel_; }
    wl_surface* Surface() const { return surface_; }
    TPoint Origin() const { return DeviceFor(anchor_); }
    int Scale() const { return scale_; }

    // Every toplevel form's title (the application's, as on the taskbar).
    static void TitleAll(std::string_view title);

    // The compositor's answers (from the listeners).
    void Configured(std::uint32_t serial);
    void ClosedByCompositor();

private:
    // A place on the output: logical pixels from its top-left corner (the layer surface's
    // margins; the toplevel's position less the output's).
    struct Margins {
        int left = 0;
        int top = 0;
        bool operator==(const Margins&) const = default;
    };
    void MakeLayerSurface(const Output& output);
    void MakeToplevel();
    Margins MarginsFor(TPoint device) const;
    TPoint DeviceFor(Margins margins) const;
    void Place(Margins margins);
    void Arrange();
    void SendPlace();
    void MakeBuffers();
    void ShowPicture(bool onSubsurface);
    void Button(const PointerInput& input);
    void Drag();
    void Follow(double x, double y);

    TForm& form_;
    int scale_; // device pixels per form pixel: the picture's buffer pixels per logical pixel
    FormPicture picture_;           // its pixels only until they are in shared memory
    TPoint origin_;                 // the output's top-left corner, in logical pixels
    wl_surface* surface_ = nullptr; // the window's own, which takes the pointer
    zwlr_layer_surface_v1* layer_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_toplevel* toplevel_ = nullptr;
    zxdg_toplevel_decoration_v1* decoration_ = nullptr; // asks for none from the compositor
    org_kde_plasma_surface* placement_ = nullptr;       // the toplevel's place
    wp_viewport* cover_ = nullptr; // keeps the surface the picture's size, where offered
    wl_buffer* clear_ = nullptr;
    wl_surface* pictureSurface_ = nullptr; // the picture during a drag; it takes no input
    wl_subsurface* picturePlace_ = nullptr;
    wp_viewport* pictureSize_ = nullptr; // at a fractional scale, where offered
    wl_buffer* buffer_ = nullptr;
    bool shown_ = false;
    bool attached_ = false;
    bool lifted_ = false; // the picture is on the subsurface, the window's surface clear

    Margins committed_;           // where the last commit put the picture
    Margins anchor_;              // where it put the window: the picture's place but during a drag
    std::optional<Margins> sent_; // the window's place as last asked of the compositor
    Margins pictureOffset_;       // where it put the picture on the window's surface

    // The pointer over the window's surface, in its logical pixels.
    double pointerX_ = 0;
    double pointerY_ = 0;
    bool leftDown_ = false;

    struct DragState {
        Margins start;     // the picture's place at the press
        double pressX = 0; // where the press was on the window's surface
        double pressY = 0;
        bool ended = true;
    } drag_;
};

} // namespace forms::wayland
