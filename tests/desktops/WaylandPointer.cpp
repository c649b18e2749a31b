/*
 * Connects to a compositor as a Wayland client and turns pointer and key calls into input
 * requests. The constructor binds the globals the compositor announces, then picks the wlroots
 * virtual pointer if there is one and KWin's fake input otherwise; each later call branches on
 * that choice. Motions, buttons and keys are only sent, without waiting for an answer. Flush
 * waits, through Roundtrip, until the compositor has worked through them.
 */
#include "WaylandPointer.h"

#include "fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace e2e {

// Null members tell the later calls which path to take: a non-null virtualPointer selects the
// wlroots requests, even where fakeInput was bound too. fakeInputVersion stays 0 when nothing was
// bound, so tests for version 4 fail without a look at the pointer.
struct WaylandPointer::Globals {
    zwlr_virtual_pointer_manager_v1* virtualPointerManager = nullptr;
    zwlr_virtual_pointer_v1* virtualPointer = nullptr;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* virtualKeyboardManager = nullptr;
    zwp_virtual_keyboard_v1* virtualKeyboard = nullptr;
    org_kde_kwin_fake_input* fakeInput = nullptr;
    std::uint32_t fakeInputVersion = 0;
};

namespace {

// Runs once per announced global, inside the constructor's first Roundtrip, and binds at once
// whatever it recognises. Other interfaces fall through. Of several seats the first is kept.
void Announce(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto& globals = *static_cast<WaylandPointer::Globals*>(data);
    if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        globals.virtualPointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals.seat) {
        globals.seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        globals.virtualKeyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 &&
               version >= 3) {
        // Version 4 brings the keyboard.
        globals.fakeInputVersion = std::min(version, 4u);
        globals.fakeInput = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
            registry, name, &org_kde_kwin_fake_input_interface, globals.fakeInputVersion));
    }
}

// Must exist though it does nothing: libwayland aborts when an event arrives for a null listener
// entry.
void Withdraw(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {Announce, Withdraw};

std::uint32_t Now() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps about every 49.7 days. The clock is
    // steady, so apart from that wrap it does not run backwards.
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Buttons count as in X: 1 left, 2 middle, 3 right. Any other number throws before a request is
// made, so nothing is sent for it.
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

void Roundtrip(wl_display* display, std::string_view what) {
    bool done = false;
    // Static because libwayland keeps the pointer to the listener instead of copying it.
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    // The compositor handles requests in order, so its answer to this one shows that it has
    // handled all the earlier ones.
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &listener, &done);
    // Fixed once, before the loop, so a stream of unrelated events cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + DefaultTimeout;
    std::string failure;
    while (!done && failure.empty()) {
        if (wl_display_dispatch_pending(display) < 0) {
            failure = "the compositor closed the connection";
            break;
        }
        // The dispatch above may just have run the callback; going on would poll for events that
        // need not come.
        if (done) break;
        // Without this the sync request could stay in the client's buffer, and poll would wait for
        // an answer to a question never sent.
        wl_display_flush(display);
        if (wl_display_prepare_read(display) != 0) continue; // events came: dispatch them
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        // The check for time left comes first because poll takes a negative timeout as no limit. A
        // poll cut short by a signal also lands here, and the loop tries again until the deadline.
        if (left.count() <= 0 || poll(&readable, 1, int(left.count())) <= 0) {
            // A successful prepare_read must be ended by either a read or a cancel.
            wl_display_cancel_read(display);
            if (std::chrono::steady_clock::now() >= deadline)
                failure = "gave up after " + std::to_string(DefaultTimeout.count()) + " ms";
            continue;
        }
        // This only queues the events; the dispatch at the top of the loop runs their listeners.
        if (wl_display_read_events(display) < 0) failure = "the compositor closed the connection";
    }
    // Done on failure as well: the callback holds the address of the local `done`, which a late
    // answer would otherwise write to after the return.
    wl_callback_destroy(callback);
    if (!failure.empty())
        throw HarnessError(failure + " waiting for the compositor to answer: " + std::string(what));
}

namespace {

// A virtual keyboard types by the keymap it brings: a US one, from the compositor's own XKB
// files.
constexpr std::string_view UsKeymap = R"keymap(xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols { include "pc+us+inet(evdev)" };
};
)keymap";

// Reading one byte past the view is valid because UsKeymap views a string literal, whose
// terminator follows. A short write counts as failure.
UniqueFd KeymapFile() {
    UniqueFd file(memfd_create("e2e-keymap", MFD_CLOEXEC));
    // With its NUL, as the protocol wants it.
    if (file.Get() < 0 ||
        write(file.Get(), UsKeymap.data(), UsKeymap.size() + 1) != ssize_t(UsKeymap.size() + 1))
        throw HarnessError("cannot write a keymap for the virtual keyboard");
    return file;
}

} // namespace

WaylandPointer::WaylandPointer(const std::filesystem::path& socket, int width, int height)
    : globals_(std::make_unique<Globals>()), width_(width), height_(height) {
    display_ = wl_display_connect(socket.c_str());
    if (!display_) throw HarnessError("cannot connect to the compositor at " + socket.string());
    registry_ = wl_display_get_registry(display_);
    // Has to precede the Roundtrip, which dispatches the announcements that fill globals_.
    wl_registry_add_listener(registry_, &RegistryListener, globals_.get());
    Roundtrip(display_, "its list of globals");
    if (globals_->virtualPointerManager) {
        globals_->virtualPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
            globals_->virtualPointerManager, nullptr);
        if (globals_->virtualKeyboardManager && globals_->seat) {
            globals_->virtualKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
                globals_->virtualKeyboardManager, globals_->seat);
            // May close at the end of this block, before the request has gone out: libwayland
            // duplicates the descriptor when it queues the request.
            UniqueFd keymap = KeymapFile();
            // The protocol demands a keymap before any key or modifiers request.
            zwp_virtual_keyboard_v1_keymap(globals_->virtualKeyboard,
                                           WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymap.Get(),
                                           std::uint32_t(UsKeymap.size() + 1));
            zwp_virtual_keyboard_v1_modifiers(globals_->virtualKeyboard, 0, 0, 0, 0);
        }
    } else if (globals_->fakeInput) {
        // KWin ignores fake input from a client that has not authenticated, so this precedes any
        // motion or key.
        org_kde_kwin_fake_input_authenticate(globals_->fakeInput, "e2e",
                                             "end-to-end tests of a desktop program");
    } else {
        // A constructor that throws gets no destructor call, so the connection is taken down by
        // hand here.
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
    if (globals_->virtualKeyboard) zwp_virtual_keyboard_v1_destroy(globals_->virtualKeyboard);
    if (globals_->virtualKeyboardManager) // version 1 has no request to destroy it
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals_->virtualKeyboardManager));
    if (globals_->seat) wl_seat_destroy(globals_->seat);
    if (globals_->fakeInput) org_kde_kwin_fake_input_destroy(globals_->fakeInput);
    wl_registry_destroy(registry_);
    // The round trip lets the compositor handle the destroy requests before the connection ends.
    // An exception must not leave a destructor, so a failure is only printed.
    try {
        Roundtrip(display_, "the input devices' end");
    } catch (const HarnessError& error) {
        std::fprintf(stderr, "e2e: %s\n", error.what());
    }
    wl_display_disconnect(display_);
}

void WaylandPointer::MoveTo(Point screen) {
    if (globals_->virtualPointer) {
        // A pixel at a time: XWayland under sway follows the pointer by its relative motion,
        // which the X server accelerates, and a jump would put X's pointer elsewhere than the
        // compositor's.
        const int steps = std::max({1, std::abs(screen.x - at_.x), std::abs(screen.y - at_.y)});
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing keeps the integer fraction, and the last step, i ==
            // steps, lands exactly on the target.
            const int x = at_.x + (screen.x - at_.x) * i / steps;
            const int y = at_.y + (screen.y - at_.y) * i / steps;
            // The position is given relative to the extent width_ × height_. Coordinates must not
            // be negative, as the unsigned cast would make them huge.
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

// Records the new place, so that a later MoveTo walks on from here. With fake input MoveTo is a
// single motion already.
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
    // Reckoned, not read back from the compositor. If the two differ, the next MoveTo starts its
    // walk elsewhere but still ends on its target, its motions being absolute.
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
        zwlr_virtual_pointer_v1_button(globals_->virtualPointer, Now(), EvdevButton(button), state);
        zwlr_virtual_pointer_v1_frame(globals_->virtualPointer);
    } else {
        org_kde_kwin_fake_input_button(globals_->fakeInput, EvdevButton(button), state);
    }
    wl_display_flush(display_);
}

// Tests the same two conditions as Key, which throws where this returns false.
bool WaylandPointer::HasKeyboard() const {
    return globals_->virtualKeyboard || globals_->fakeInputVersion >= 4;
}

void WaylandPointer::Key(KeySym key, bool pressed) {
    const std::uint32_t code = EvdevKey(key);
    if (globals_->virtualKeyboard)
        zwp_virtual_keyboard_v1_key(globals_->virtualKeyboard, Now(), code,
                                    pressed ? WL_KEYBOARD_KEY_STATE_PRESSED
                                            : WL_KEYBOARD_KEY_STATE_RELEASED);
    else if (globals_->fakeInputVersion >= 4)
        org_kde_kwin_fake_input_keyboard_key(globals_->fakeInput, code, pressed ? 1 : 0);
    else
        throw HarnessError("the compositor offers no keyboard to type on");
    wl_display_flush(display_);
}

// The other calls only push their requests out; this one returns once the compositor has processed
// them. It does not show that the program under test has handled the resulting events.
void WaylandPointer::Flush() {
    Roundtrip(display_, "the input made so far");
}

} // namespace e2e
