/*
 * Drives the pointer and keyboard of a Wayland compositor as a client on its socket, through
 * virtual devices or KDE's fake input. The constructor collects the globals the compositor
 * announces and settles on a pointer backend, and the motion and button methods then branch on
 * whether a virtual pointer exists. The keyboard is set up on the first key tap, not at connection
 * time. Pointer requests are flushed without waiting for an answer, while setup and key taps end
 * in a roundtrip, which also reveals a lost connection.
 */
#include "WaylandPointer.h"

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace e2e {

// Null means the compositor did not announce the global, or the device has not been created yet.
// The registry listener holds this struct's address, so it lives on the heap and must last as long
// as the registry.
struct WaylandPointer::Globals {
    zwlr_virtual_pointer_manager_v1* virtualPointerManager = nullptr;
    zwlr_virtual_pointer_v1* virtualPointer = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::uint32_t fakeInputVersion = 0;
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;
    wl_seat* seat = nullptr;
};

namespace {

// Runs once per announced global while the constructor waits in its roundtrip. Binding a version
// above the announced one is a protocol error, hence the fixed 1 and the capped fake input
// version.
void Announce(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto& globals = *static_cast<WaylandPointer::Globals*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals.virtualPointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 3) {
        globals.fakeInputVersion = std::min<std::uint32_t>(version, 4); // keys since 4
        globals.fakeInput = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, globals.fakeInputVersion));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals.virtualKeyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat)
        globals.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

// Empty but required, since libwayland aborts when an event arrives for a null listener entry.
void Withdraw(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {Announce, Withdraw};

// Event timestamps are 32-bit milliseconds with no fixed starting point, so the cast may wrap,
// about every 49.7 days; only differences between them matter.
std::uint32_t Now() {
    using namespace std::chrono;
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Takes X11-style numbering, where 2 is the middle button, whereas the evdev codes put right
// before middle. Other numbers, 0 and the wheel's 4 and 5 included, throw.
std::uint32_t EvdevButton(unsigned button) {
    switch (button) {
    case 1:
        return BTN_LEFT;
    case 2:
        return BTN_MIDDLE;
    case 3:
        return BTN_RIGHT;
    default:
        throw HarnessError("no pointer button " + std::to_string(button));
    }
}

} // namespace

WaylandPointer::WaylandPointer(const std::filesystem::path& socket, int width, int height)
    : globals_(std::make_unique<Globals>()), width_(width), height_(height) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw HarnessError("cannot connect to the compositor at " + socket.string());
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryListener, globals_.get());
    // Announce is called only while events are dispatched, so the globals are all still null
    // before this roundtrip returns.
    wl_display_roundtrip(display_);
    if (globals_->virtualPointerManager) {
        globals_->virtualPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
            globals_->virtualPointerManager, nullptr);
    } else if (globals_->fakeInput) {
        org_kde_kwin_fake_input_authenticate(globals_->fakeInput, "e2e",
                                             "end-to-end tests of a desktop program");
    } else {
        // A constructor that throws gets no destructor call, so the connection has to be closed
        // here.
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
        throw DesktopUnavailable("the compositor offers no virtual pointer and no fake input");
    }
    Flush();
}

WaylandPointer::~WaylandPointer() {
    if (globals_->virtualPointer) zwlr_virtual_pointer_v1_destroy(globals_->virtualPointer);
    if (globals_->virtualPointerManager)
        zwlr_virtual_pointer_manager_v1_destroy(globals_->virtualPointerManager);
    if (globals_->fakeInput) org_kde_kwin_fake_input_destroy(globals_->fakeInput);
    if (globals_->virtualKeyboard) zwp_virtual_keyboard_v1_destroy(globals_->virtualKeyboard);
    if (globals_->seat) wl_seat_destroy(globals_->seat);
    wl_registry_destroy(registry_);
    // Disconnecting does not send what is still buffered, so the roundtrip delivers the destroy
    // requests first. Its result is ignored, because Flush would throw out of a destructor.
    wl_display_roundtrip(display_);
    wl_display_disconnect(display_);
}

void WaylandPointer::MoveTo(Point screen) {
    if (globals_->virtualPointer) {
        // A pixel at a time: XWayland under sway follows the pointer by its relative motion,
        // which the X server accelerates, and a jump would put X's pointer elsewhere than the
        // compositor's.
        const int steps = std::max({1, std::abs(screen.x - at_.x), std::abs(screen.y - at_.y)});
        for (int i = 1; i <= steps; ++i) {
            const int x = at_.x + (screen.x - at_.x) * i / steps;
            const int y = at_.y + (screen.y - at_.y) * i / steps;
            // The position is read as a fraction of the given extent, so x = 960 with a width of
            // 1920 is the middle. Coordinates must not be negative, as the casts would turn them
            // into huge values.
            zwlr_virtual_pointer_v1_motion_absolute(globals_->virtualPointer, Now(),
                                                    std::uint32_t(x), std::uint32_t(y),
                                                    std::uint32_t(width_), std::uint32_t(height_));
            zwlr_virtual_pointer_v1_frame(globals_->virtualPointer);
        }
        at_ = screen;
    } else {
        org_kde_kwin_fake_input_pointer_motion_absolute(
            globals_->fakeInput, wl_fixed_from_int(screen.x), wl_fixed_from_int(screen.y));
    }
    wl_display_flush(display_);
}

// Sends a single event where MoveTo would send one per pixel. Recording the target in at_ lets the
// next MoveTo start its steps from here. Fake input already moves in one event, so MoveTo serves
// there.
void WaylandPointer::JumpTo(Point screen) {
    if (globals_->virtualPointer) {
        zwlr_virtual_pointer_v1_motion_absolute(globals_->virtualPointer, Now(),
                                                std::uint32_t(screen.x), std::uint32_t(screen.y),
                                                std::uint32_t(width_), std::uint32_t(height_));
        zwlr_virtual_pointer_v1_frame(globals_->virtualPointer);
        at_ = screen;
        wl_display_flush(display_);
    } else {
        MoveTo(screen);
    }
}

void WaylandPointer::MoveBy(Point delta) {
    if (globals_->virtualPointer) {
        zwlr_virtual_pointer_v1_motion(globals_->virtualPointer, Now(), wl_fixed_from_int(delta.x),
                                       wl_fixed_from_int(delta.y));
        zwlr_virtual_pointer_v1_frame(globals_->virtualPointer);
    } else {
        org_kde_kwin_fake_input_pointer_motion(globals_->fakeInput, wl_fixed_from_int(delta.x),
                                               wl_fixed_from_int(delta.y));
    }
    // The compositor reports no position back, so at_ is kept by adding up what was sent.
    at_ = at_ + delta;
    wl_display_flush(display_);
}

void WaylandPointer::Press(unsigned button) {
    Button(button, true);
}

void WaylandPointer::Release(unsigned button) {
    Button(button, false);
}

void WaylandPointer::Button(unsigned button, bool pressed) {
    const std::uint32_t state =
        pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED;
    if (globals_->virtualPointer) {
        // EvdevButton throws before anything is sent, so an unknown button leaves no half-finished
        // event. The frame then closes the group of events, as after each motion.
        zwlr_virtual_pointer_v1_button(globals_->virtualPointer, Now(), EvdevButton(button), state);
        zwlr_virtual_pointer_v1_frame(globals_->virtualPointer);
    } else {
        org_kde_kwin_fake_input_button(globals_->fakeInput, EvdevButton(button), state);
    }
    wl_display_flush(display_);
}

// On wlroots a keyboard device of its own, with a US keymap compiled here.
void WaylandPointer::StartKeyboard() {
    // Makes repeated calls harmless, and leaves TapKey to try fake input when there is no keyboard
    // manager.
    if (globals_->virtualKeyboard || !globals_->virtualKeyboardManager) return;
    if (!globals_->seat) throw HarnessError("the compositor has no seat for a keyboard");
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    // The text is a separate allocation, so the keymap and context can go before it is used; it is
    // released with free below.
    if (keymap) xkb_keymap_unref(keymap);
    if (context) xkb_context_unref(context);
    if (!text) throw HarnessError("no US keymap for the virtual keyboard");
    // The terminating null is counted, as the keymap format expects a null-terminated string.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    // A short write counts as failure too, since a truncated keymap would not parse.
    const bool written = fd >= 0 && write(fd, text, size) == ssize_t(size);
    std::free(text);
    if (!written) {
        if (fd >= 0) close(fd);
        throw HarnessError("cannot hand the keymap to the compositor");
    }
    globals_->virtualKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        globals_->virtualKeyboardManager, globals_->seat);
    // The keymap has to precede any key event, which the protocol otherwise rejects.
    zwp_virtual_keyboard_v1_keymap(globals_->virtualKeyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   std::uint32_t(size));
    // libwayland duplicates the descriptor when it queues the request, so this copy can be closed
    // before the flush.
    close(fd);
    Flush();
}

// Sends a press and then a release of one evdev key code, passed on unchanged. The virtual
// keyboard is preferred over fake input, and with neither the first pass throws before any key is
// pressed.
void WaylandPointer::TapKey(std::uint32_t key) {
    StartKeyboard();
    for (const std::uint32_t state : {std::uint32_t(WL_KEYBOARD_KEY_STATE_PRESSED),
                                      std::uint32_t(WL_KEYBOARD_KEY_STATE_RELEASED)}) {
        if (globals_->virtualKeyboard)
            zwp_virtual_keyboard_v1_key(globals_->virtualKeyboard, Now(), key, state);
        else if (globals_->fakeInput && globals_->fakeInputVersion >= 4)
            org_kde_kwin_fake_input_keyboard_key(globals_->fakeInput, key, state);
        else
            throw DesktopUnavailable("the compositor offers no virtual keyboard and no fake keys");
    }
    Flush();
}

// Waits until the compositor has handled everything sent so far, unlike wl_display_flush, which
// only writes the buffer out.
void WaylandPointer::Flush() {
    if (wl_display_roundtrip(display_) < 0)
        throw HarnessError("the compositor closed the pointer's connection");
}

} // namespace e2e
