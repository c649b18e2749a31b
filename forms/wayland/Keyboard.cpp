/*
 * Decodes the seat's key events with xkbcommon and hands them to the menu or box that owns the
 * keyboard. The wayland callbacks only decode and queue; DeliverKeyInput later empties the queue
 * to whichever owner is current. KeyboardOwner objects nest like a stack, each keeping the owner
 * before it, and the keyboard is bound by the first of them that finds one on the seat. Keymap,
 * modifiers and keys meet in one shared state, so a key is read with the last keymap and modifiers
 * that came before it.
 */
#include "Keyboard.h"

#include "Connection.h"
#include "forms/Upcalls.h"

#include "Client.h"
#include <xkbcommon/xkbcommon.h>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <optional>

namespace forms::wayland {
namespace {

// Each pointer takes its type from the xkbcommon header, so a call through the table is checked
// like a direct one, though the program does not link the library.
struct Xkb {
    decltype(&::xkb_context_new) xkb_context_new;
    decltype(&::xkb_keymap_new_from_string) xkb_keymap_new_from_string;
    decltype(&::xkb_keymap_unref) xkb_keymap_unref;
    decltype(&::xkb_state_new) xkb_state_new;
    decltype(&::xkb_state_unref) xkb_state_unref;
    decltype(&::xkb_state_update_mask) xkb_state_update_mask;
    decltype(&::xkb_state_key_get_one_sym) xkb_state_key_get_one_sym;
    decltype(&::xkb_state_key_get_utf32) xkb_state_key_get_utf32;
};

// False for a missing symbol, which stops the chain of && in LoadXkb at the first one.
template <class Function> bool Resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// Loaded with the keyboard; null, told once, where it cannot be: the keys then do nothing.
const Xkb* LoadXkb() {
    // The initialiser runs once and its result is kept, failure included: the library is not
    // looked for again and the message is not repeated.
    static const std::optional<Xkb> xkb = []() -> std::optional<Xkb> {
        void* library = dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL); // never closed
        Xkb f{};
        const bool found =
            library && Resolve(library, "xkb_context_new", f.xkb_context_new) &&
            Resolve(library, "xkb_keymap_new_from_string", f.xkb_keymap_new_from_string) &&
            Resolve(library, "xkb_keymap_unref", f.xkb_keymap_unref) &&
            Resolve(library, "xkb_state_new", f.xkb_state_new) &&
            Resolve(library, "xkb_state_unref", f.xkb_state_unref) &&
            Resolve(library, "xkb_state_update_mask", f.xkb_state_update_mask) &&
            Resolve(library, "xkb_state_key_get_one_sym", f.xkb_state_key_get_one_sym) &&
            Resolve(library, "xkb_state_key_get_utf32", f.xkb_state_key_get_utf32);
        // One missing function counts as no library at all, so callers need not check single
        // pointers.
        if (found) return f;
        std::fprintf(stderr,
                     "%s: libxkbcommon.so.0 cannot be loaded: menus and messages answer "
                     "no keys\n",
                     upcalls::ExecutableName());
        return std::nullopt;
    }();
    return xkb ? &*xkb : nullptr;
}

// `state` stays null until a keymap has compiled, and keys are dropped until then. `owner` is null
// while no menu or box is open.
struct KeyboardState {
    wl_keyboard* keyboard = nullptr;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    KeyTarget* owner = nullptr;
    std::deque<KeyInput> input;
};

KeyboardState& Keys() {
    static KeyboardState keys; // for the run: the keyboard lives as long as the connection
    return keys;
}

// The descriptor is ours to close on every path. A keymap may come again during the run, for
// instance on a change of layout, and then replaces the one in use.
void Keymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    KeyboardState& k = Keys();
    const Xkb* xkb = LoadXkb();
    if (!xkb || format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (text == MAP_FAILED) return;
    if (!k.context) k.context = xkb->xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = k.context ? xkb->xkb_keymap_new_from_string(
                                         k.context, static_cast<const char*>(text),
                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
                                   : nullptr;
    munmap(text, size);
    // A keymap that does not compile leaves the previous one in use.
    if (!keymap) return;
    // The old state was made from the old keymap, so both go together; the new state has no
    // modifiers until the next modifiers event.
    if (k.state) xkb->xkb_state_unref(k.state);
    if (k.keymap) xkb->xkb_keymap_unref(k.keymap);
    k.keymap = keymap;
    k.state = xkb->xkb_state_new(keymap);
}

// Focus changes are ignored, as the owner alone decides where keys go. The repeat rate is ignored
// too: no repeats are made up here for a key held down.
const wl_keyboard_listener keyboardListener = {
    .keymap = Keymap,
    .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
    .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
    .key =
        [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
            KeyboardState& k = Keys();
            const Xkb* xkb = LoadXkb();
            if (!xkb || !k.state) return;
            const xkb_keycode_t code = key + 8; // evdev codes are X's less 8
            // Symbol and character are worked out on arrival: by the time of delivery the
            // modifiers may have changed.
            k.input.push_back({xkb->xkb_state_key_get_one_sym(k.state, code),
                               xkb->xkb_state_key_get_utf32(k.state, code),
                               state == WL_KEYBOARD_KEY_STATE_PRESSED});
        },
    .modifiers =
        [](void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
           uint32_t group) {
            // Wayland gives the layout as a single number, passed as the locked layout, with the
            // depressed and latched ones left at 0.
            KeyboardState& k = Keys();
            if (const Xkb* xkb = LoadXkb(); xkb && k.state)
                xkb->xkb_state_update_mask(k.state, depressed, latched, locked, 0, 0, group);
        },
    .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
};

void BindKeyboard() {
    KeyboardState& k = Keys();
    Connection& c = Connection::Get();
    // Where the seat has no keyboard yet, the menu or box answers no key; a keyboard that comes
    // later is bound at the next.
    if (k.keyboard || !c.seat || !(c.seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD) || !LoadXkb())
        return;
    k.keyboard = wl_seat_get_keyboard(c.seat);
    // The listener has to be in place before the roundtrip, which dispatches the keymap event.
    wl_keyboard_add_listener(k.keyboard, &keyboardListener, nullptr);
    // The keymap comes at once: the first key may follow right after.
    if (wl_display_roundtrip(c.display) < 0) c.Lost();
}

} // namespace

// The roundtrip in BindKeyboard can itself queue keys, so the queue is cleared after it and not
// before.
KeyboardOwner::KeyboardOwner(KeyTarget& target) : previous_(Keys().owner) {
    BindKeyboard();
    Keys().owner = &target;
    Keys().input.clear(); // what was typed before it opened is not for it
}

// Owners must end in the reverse order of their making, or `previous_` would bring back one
// already gone. Keys still queued go to the restored owner.
KeyboardOwner::~KeyboardOwner() {
    Keys().owner = previous_;
}

// Each key leaves the queue before its handler runs, so a handler that throws or delivers keys
// itself does not meet it again. The owner is read anew for each key, as a handler may change it;
// without one the key is dropped.
void DeliverKeyInput() {
    KeyboardState& k = Keys();
    while (!k.input.empty()) {
        const KeyInput input = k.input.front();
        k.input.pop_front();
        if (!k.owner) continue;
        try {
            k.owner->Key(input);
        } catch (...) {
            upcalls::HandleException(std::current_exception());
        }
    }
}

} // namespace forms::wayland
