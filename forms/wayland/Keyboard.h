// The keyboard on Wayland, for the menus and boxes that answer keys: bound at the first of them,
// its keys turned into key symbols and characters by xkbcommon (loaded then, not at exec).
#pragma once

#include <cstdint>

namespace forms::wayland {

struct KeyInput {
    std::uint32_t symbol = 0; // an xkb key symbol (XKB_KEY_*)
    char32_t character = 0;   // what it types with the modifiers held; 0: nothing
    bool pressed = false;
};

class KeyTarget {
public:
    virtual void Key(const KeyInput& input) = 0;

protected:
    ~KeyTarget() = default;
};

// While it lives, every key the program gets goes to `target`: the open menu or box, innermost
// last. Binds the keyboard the first time.
class KeyboardOwner {
public:
    explicit KeyboardOwner(KeyTarget& target);
    ~KeyboardOwner();
    KeyboardOwner(const KeyboardOwner&) = delete;
    KeyboardOwner& operator=(const KeyboardOwner&) = delete;

private:
    KeyTarget* previous_;
};

// The keys that came in since the last call, to the owner of the keyboard.
void DeliverKeyInput();

} // namespace forms::wayland
