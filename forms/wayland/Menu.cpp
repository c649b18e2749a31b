// The pop-up menu on Wayland: an xdg_popup of the form's window, placed by the compositor
// at the pointer (sliding or flipping where it would leave the output), drawn by the shared
// drawing layer into a shared-memory buffer, and picked with the pointer. A click elsewhere
// dismisses it (the compositor ends the popup's grab).
#include "Menu.h"

#include "Connection.h"
#include "EventLoop.h"
#include "FormWindow.h"
#include "Keyboard.h"
#include "SharedBuffer.h"
#include "forms/Form.h"
#include "forms/Menus.h"
#include "forms/Upcalls.h"
#include "forms/drawn/DrawnMenu.h"
#include "forms/unix/desktop/AppearancePortal.h"
#include "forms/unix/desktop/GtkFiles.h"
#include "forms/unix/desktop/UiFont.h"

#include "Client.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>

namespace forms::wayland {
namespace {

using namespace drawn::menu_look;

// A buffer the compositor has let go of is destroyed.
const wl_buffer_listener releaseListener = {
    .release = [](void*, wl_buffer* buffer) { wl_buffer_destroy(buffer); },
};

// One open menu, from its surface to its answer. The constructor lays the rows out and asks for
// the popup, the compositor's first configure leads to the first drawing, and input then moves the
// highlight until Close ends the loop in Track. items_, rows_ and bands_ run in parallel, so a row
// index found in bands_ also picks from items_. The object's address is held by the listeners and
// the Connection, so it must stay in place until the destructor.
class PopupMenu final : public PointerTarget, public KeyTarget {
public:
    // `local` is the pointer's place in device pixels from the parent window's top-left corner.
    PopupMenu(TPopupMenu& menu, FormWindow& parent, TPoint local);
    ~PopupMenu();
    PopupMenu(const PopupMenu&) = delete;
    PopupMenu& operator=(const PopupMenu&) = delete;

    TMenuItem* Track();
    void Close(TMenuItem* picked);
    void Configured(std::uint32_t serial);
    void Pointer(const PointerInput& input) override;
    void Key(const KeyInput& input) override;

private:
    void Draw();
    void SetHighlight(std::optional<std::size_t> row);
    std::optional<std::size_t> SelectableRowAt(double x, double y) const;

    FormWindow& parent_;
    int scale_;
    desktop::DesktopLook look_; // as the desktop asked when the menu opened
    drawn::FontSet* font_ = nullptr;
    const drawn::MenuColours& colours_;
    std::vector<TMenuItem*> items_; // null: a separator
    std::vector<drawn::MenuRowPicture> rows_;
    std::vector<drawn::layout::MenuRow> bands_;
    // In device pixels, rounded up to whole logical ones, so it may be slightly larger than the
    // laid-out menu.
    drawn::Rect body_;
    drawn::Rect rowsArea_;
    std::unique_ptr<drawn::Canvas> canvas_;
    wl_surface* surface_ = nullptr;
    xdg_surface* xdgSurface_ = nullptr;
    xdg_popup* popup_ = nullptr;
    // xdg-shell allows no buffer on the surface before the first configure is acknowledged, so
    // Draw does nothing until this is set.
    bool configured_ = false;
    std::optional<std::size_t> highlight_;
    bool pressedInside_ = false;
    bool closed_ = false;
    TMenuItem* picked_ = nullptr;
    // Filled only once the popup exists. Being the last member, it gives the keyboard back before
    // the other members go.
    std::optional<KeyboardOwner> keys_;
};

PopupMenu* PopupOf(void* data) {
    return static_cast<PopupMenu*>(data);
}

const xdg_surface_listener surfaceListener = {
    .configure = [](void* data, xdg_surface*,
                    uint32_t serial) { Guarded([&] { PopupOf(data)->Configured(serial); }); },
};

// The popup's size and place from configure are not needed, as the menu draws at the size it asked
// for. popup_done is the compositor's dismissal and closes with nothing picked.
const xdg_popup_listener popupListener = {
    .configure = [](void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {},
    .popup_done = [](void* data, xdg_popup*) { PopupOf(data)->Close(nullptr); },
    .repositioned = [](void*, xdg_popup*, uint32_t) {},
};

PopupMenu::PopupMenu(TPopupMenu& menu, FormWindow& parent, TPoint local)
    : parent_(parent), scale_(parent.Scale()), look_(CurrentDesktopLook()),
      colours_(drawn::PaletteFor(look_.dark).menu) {
    const TForm* owner = dynamic_cast<const TForm*>(menu.Owner());
    font_ = &UiFont(owner, look_, scale_);
    std::vector<drawn::layout::MenuEntry> entries;
    for (TMenuItem* item : menu.Items) {
        // Hidden items get no row, so row indices count the shown items and do not match positions
        // in menu.Items.
        if (!item || !item->Visible) continue;
        drawn::MenuRowPicture row;
        row.separator = item->IsLine();
        if (!row.separator) {
            row.enabled = item->Enabled;
            row.checked = item->Checked;
            row.caption = item->ShownCaption();
            row.accessKey = item->AccessKeyRange();
        }
        // The caption is measured here because the row is moved away below.
        entries.push_back({row.separator, row.enabled, font_->Width(row.caption)});
        items_.push_back(row.separator ? nullptr : item);
        rows_.push_back(std::move(row));
    }
    drawn::layout::MenuGeometry geometry =
        drawn::layout::LayOutMenu(entries, drawn::MenuMetricsAt(*font_, scale_));
    // Whole logical pixels: the buffer is `scale_` device pixels to each.
    const int width = (geometry.body.Width + scale_ - 1) / scale_;
    const int height = (geometry.body.Height + scale_ - 1) / scale_;
    // Back to device pixels from the rounded logical size: at scale 2 a laid-out width of 101
    // gives (101 + 1) / 2 = 51 logical pixels, so a body of 102.
    body_ = {0, 0, width * scale_, height * scale_};
    bands_ = std::move(geometry.rows);
    const int padding = static_cast<int>(std::lround(BodyPadding * scale_));
    rowsArea_ = {padding, padding, body_.width - 2 * padding, body_.height - 2 * padding};
    canvas_ = std::make_unique<drawn::Canvas>(TSize{body_.width, body_.height}, true);

    Connection& c = Connection::Get();
    surface_ = wl_compositor_create_surface(c.compositor);
    // From here the pointer's input over this surface comes to Pointer; the destructor undoes it
    // before the surface goes.
    c.Register(surface_, this);
    xdgSurface_ = xdg_wm_base_get_xdg_surface(c.wmBase, surface_);
    xdg_surface_add_listener(xdgSurface_, &surfaceListener, this);
    xdg_positioner* positioner = xdg_wm_base_create_positioner(c.wmBase);
    xdg_positioner_set_size(positioner, width, height);
    xdg_positioner_set_anchor_rect(positioner, local.X / scale_, local.Y / scale_, 1, 1);
    // Anchored at the top-left of a one-pixel rectangle and growing to the bottom right, the menu
    // has its own top-left corner at the pointer unless the compositor has to slide or flip it.
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(positioner,
                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y);
    // A toplevel form is the popup's parent; a layer surface takes it as its own.
    popup_ = xdg_surface_get_popup(xdgSurface_, parent.WindowSurface(), positioner);
    // The popup has taken its placement rules from the positioner when it was created, so the
    // positioner can go at once.
    xdg_positioner_destroy(positioner);
    xdg_popup_add_listener(popup_, &popupListener, this);
    keys_.emplace(*this);
    if (parent.Layer()) {
        // The popup was created without a parent, and layer-shell wants the parent given before
        // the popup's first commit.
        zwlr_layer_surface_v1_get_popup(parent.Layer(), popup_);
        // The keys go to the layer surface, which must take the keyboard before the popup's grab
        // (asked for after it, sway gives every key to the window below): on demand where
        // layer-shell has it (v4), else exclusively until the menu closes. A toplevel has the
        // keyboard once the click that opens the menu has activated it.
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            parent.Layer(), zwlr_layer_shell_v1_get_version(c.layerShell) >= 4
                                ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND
                                : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
        // Keyboard interactivity is pending state of the parent surface and takes effect only with
        // this commit.
        wl_surface_commit(parent.Surface());
    }
    // The pointer's clicks go to the menu until it closes; one elsewhere ends the grab.
    xdg_popup_grab(popup_, c.seat, c.buttonSerial);
    // A first commit without a buffer, which asks the compositor for a configure; the picture
    // follows from Configured. The grab has to be requested before the popup is mapped, hence
    // before this.
    wl_surface_commit(surface_);
    wl_display_flush(c.display);
}

PopupMenu::~PopupMenu() {
    Close(picked_);
    Connection& c = Connection::Get();
    // Takes back the keyboard request made in the constructor, whichever of the two modes it was.
    if (parent_.Layer()) {
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            parent_.Layer(), ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        wl_surface_commit(parent_.Surface());
    }
    c.Unregister(surface_);
    // xdg-shell requires this order: the popup role first, then its xdg_surface, then the
    // wl_surface beneath.
    xdg_popup_destroy(popup_);
    xdg_surface_destroy(xdgSurface_);
    wl_surface_destroy(surface_);
    wl_display_flush(c.display);
}

// Blocks in a nested event loop, from which the listeners and input methods reach this object.
// Null comes back when the menu was dismissed or the loop ended without a pick.
TMenuItem* PopupMenu::Track() {
    RunUntil(closed_);
    Close(picked_); // the application may be ending, which ends the loop too
    return picked_;
}

// Only records the outcome, and the first call wins, so a dismissal arriving after a pick cannot
// erase it. The Wayland objects stay until the destructor, since this can run inside one of their
// own listeners.
void PopupMenu::Close(TMenuItem* picked) {
    if (closed_) return;
    closed_ = true;
    picked_ = picked;
}

void PopupMenu::Configured(std::uint32_t serial) {
    // The acknowledgement must go out before the commit that answers it, which Draw makes.
    xdg_surface_ack_configure(xdgSurface_, serial);
    configured_ = true;
    Draw();
}

// Paints the whole menu again and gives the compositor a buffer for it. The buffer belongs to
// releaseListener from then on, so nothing here may keep it or destroy it.
void PopupMenu::Draw() {
    if (!configured_ || closed_) return;
    drawn::PaintMenuBody(*canvas_, body_, false, colours_, scale_);
    drawn::PaintMenuRows(*canvas_, *font_, rows_, bands_, body_, rowsArea_, highlight_, colours_,
                         scale_, std::max(1, scale_));
    wl_buffer* buffer = SharedBuffer(canvas_->Pixels(), canvas_->Size().Width);
    wl_buffer_add_listener(buffer, &releaseListener, nullptr);
    // The buffer's sides must be multiples of this scale, which the rounding in the constructor
    // ensures.
    wl_surface_set_buffer_scale(surface_, scale_);
    wl_surface_attach(surface_, buffer, 0, 0);
    // Damage is counted in logical pixels, so the device size is divided; the division leaves no
    // remainder.
    wl_surface_damage(surface_, 0, 0, body_.width / scale_, body_.height / scale_);
    wl_surface_commit(surface_);
    wl_display_flush(Connection::Get().display);
}

void PopupMenu::SetHighlight(std::optional<std::size_t> row) {
    // Pointer motion within one row comes here many times and must not cost a redraw each time.
    if (row == highlight_) return;
    highlight_ = row;
    Draw();
}

std::optional<std::size_t> PopupMenu::SelectableRowAt(double x, double y) const {
    // The pointer's place is in fractional logical pixels. Rounding down rather than toward zero
    // keeps points just outside out: at scale 2, -0.25 becomes -0.5 and then -1, beyond the body,
    // where a plain cast would give 0 and hit the edge.
    const int deviceX = static_cast<int>(std::floor(x * scale_));
    const int deviceY = static_cast<int>(std::floor(y * scale_));
    if (!body_.Contains(deviceX, deviceY)) return std::nullopt;
    const auto row = drawn::layout::RowAt(bands_, deviceY);
    return row && bands_[*row].selectable ? row : std::nullopt;
}

void PopupMenu::Pointer(const PointerInput& input) {
    if (closed_) return;
    switch (input.kind) {
    case PointerInput::Enter:
    case PointerInput::Motion:
        SetHighlight(SelectableRowAt(input.x, input.y));
        break;
    case PointerInput::Leave:
        SetHighlight(std::nullopt);
        break;
    case PointerInput::Button:
        if (input.button != BTN_LEFT && input.button != BTN_RIGHT) break;
        if (input.pressed) {
            // Set by a press anywhere on the menu's surface, on a selectable row or not.
            pressedInside_ = true;
            break;
        }
        // Only a press made in the open menu picks; the release that opened it came before.
        if (!std::exchange(pressedInside_, false)) break;
        // The row under the pointer at the release counts, not the one pressed: press on the first
        // row, drag to the third, and the third is picked. With no row highlighted the menu stays
        // open.
        if (highlight_) Close(items_[*highlight_]);
        break;
    }
}

void PopupMenu::Key(const KeyInput& input) {
    if (closed_ || !input.pressed) return;
    using drawn::layout::MenuKey;
    const MenuKey pressed = drawn::layout::MenuKeyOf(input.symbol, input.character);
    // One entry per row, so that the indices agree with bands_; 0 stands for a separator or an
    // item without an access key.
    std::vector<char> accessKeys;
    for (TMenuItem* item : items_)
        accessKeys.push_back(item ? item->AccessKey().value_or(0) : 0);
    const char typed = pressed == MenuKey::Character
                           ? static_cast<char>(std::tolower(static_cast<int>(input.character)))
                           : 0;
    // OnMenuKey only decides, from the rows and the present highlight; the switch below carries
    // the decision out.
    const auto outcome = drawn::layout::OnMenuKey(bands_, accessKeys, highlight_, pressed, typed);
    switch (outcome.kind) {
    case drawn::layout::MenuKeyOutcome::Kind::Dismiss:
        Close(nullptr);
        break;
    case drawn::layout::MenuKeyOutcome::Kind::Highlight:
        // Keys and pointer share one highlight, so the next pointer motion replaces what the keys
        // chose.
        SetHighlight(outcome.row);
        break;
    case drawn::layout::MenuKeyOutcome::Kind::Pick:
        Close(items_[*outcome.row]);
        break;
    case drawn::layout::MenuKeyOutcome::Kind::Nothing:
        break;
    }
}

} // namespace

desktop::DesktopLook CurrentDesktopLook() {
    return desktop::FollowedLook(desktop::GtkSettingsFiles());
}

drawn::FontSet& UiFont(const TForm* owner, const desktop::DesktopLook& look, int scale,
                       double zoom) {
    return desktop::UiFontFor(owner, look.font, look.text, scale, zoom, nullptr);
}

TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen) {
    Connection& c = Connection::Get();
    const TForm* owner = dynamic_cast<const TForm*>(menu.Owner());
    auto* parent = owner ? dynamic_cast<FormWindow*>(owner->Handle()) : nullptr;
    if (!parent || !c.wmBase || !c.seat) return nullptr; // nothing a popup could open from
    // Both are in device pixels: a click at 700 on a form whose origin is 400 gives 300, which at
    // scale 2 anchors the popup at logical 150.
    const TPoint local{screen.X - parent->Origin().X, screen.Y - parent->Origin().Y};
    PopupMenu popup(menu, *parent, local);
    // The result is taken before `popup` is destroyed, so by the time the caller gets the item the
    // menu's surface and its keyboard hold are gone.
    return popup.Track();
}

} // namespace forms::wayland
