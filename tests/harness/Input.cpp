// Real input: the server's XTest extension makes it as a device would.
#include "Harness.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <utility>

namespace e2e {
namespace {

// Checked before pointer motion and before button and key presses, so a server without XTest
// raises HarnessError at once.
void RequireXTest(Display* display) {
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
        throw HarnessError("the X server has no XTest extension");
}

// A keycode with no keysym at all, to lend to a keysym no key carries.
KeyCode SpareKeycode(Display* display) {
    int minCode = 0;
    int maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    KeyCode spare = 0;
    // Searches from the highest keycode down and stops at the first free one; 0 stands for none
    // found.
    for (int code = maxCode; code >= minCode && !spare; --code) {
        bool empty = true;
        // The map holds perCode keysyms for each keycode in turn: with minCode 8 and perCode 7,
        // keycode 10 owns entries 14 to 20.
        for (int i = 0; i < perCode; ++i)
            empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
        if (empty) spare = KeyCode(code);
    }
    // Freed before the check below, so the throw does not leak the map.
    XFree(map);
    if (!spare) throw HarnessError("no spare keycode for a keysym no key carries");
    return spare;
}

struct KeyPlace {
    KeyCode code;
    bool shifted;
};

// Finds the key that types a keysym and whether it needs Shift. A keysym on no key is put on a
// spare keycode, and that mapping is left in place afterwards.
KeyPlace PlaceOf(Display* display, KeySym key) {
    KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0) {
        code = SpareKeycode(display);
        // The same keysym on both levels, so it comes out alike with or without Shift held.
        KeySym both[2] = {key, key};
        XChangeKeyboardMapping(display, code, 2, both, 1);
        XSync(display, False);
        return {code, false};
    }
    // Only the first group's two levels are looked at. On a US layout, XK_A shares its key with
    // XK_a: the base level gives XK_a, the shifted one XK_A, so shifted is true.
    const bool onBase = XkbKeycodeToKeysym(display, code, 0, 0) == key;
    return {code, !onBase && XkbKeycodeToKeysym(display, code, 0, 1) == key};
}

void FakeKey(Display* display, KeyCode code, bool press) {
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event happens at
    // once.
    XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    XSync(display, False);
}

} // namespace

void MovePointer(Display* display, int x, int y) {
    RequireXTest(display);
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

namespace {

struct PointerQuery {
    Point root;
    unsigned mask = 0;
};
PointerQuery QueryPointer(Display* display) {
    Window root = None;
    Window child = None;
    PointerQuery query;
    int winX = 0;
    int winY = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &query.root.x, &query.root.y,
                  &winX, &winY, &query.mask);
    return query;
}

} // namespace

Point PointerPosition(Display* display) {
    return QueryPointer(display).root;
}

unsigned PointerButtons(Display* display) {
    return QueryPointer(display).mask &
           (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

// Finds out by trying to grab the pointer itself: the server refuses while another client holds
// it.
bool PointerIsGrabbed(Display* display) {
    const int result = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    // A grab that succeeded was only a probe, and would keep the pointer from other clients if
    // kept.
    if (result == GrabSuccess) XUngrabPointer(display, CurrentTime);
    XSync(display, False);
    return result == AlreadyGrabbed || result == GrabFrozen;
}

void PressButton(Display* display, unsigned button) {
    RequireXTest(display);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
}

void ReleaseButton(Display* display, unsigned button) {
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void Click(Display* display, int x, int y, unsigned button) {
    MovePointer(display, x, y);
    PressButton(display, button);
    ReleaseButton(display, button);
}

void PressKey(Display* display, KeySym key) {
    RequireXTest(display);
    KeyPlace place = PlaceOf(display, key);
    // Shift goes down before the key, and ReleaseKey lifts it after the key, so the key is shifted
    // throughout.
    if (place.shifted) FakeKey(display, XKeysymToKeycode(display, XK_Shift_L), true);
    FakeKey(display, place.code, true);
}

void ReleaseKey(Display* display, KeySym key) {
    KeyPlace place = PlaceOf(display, key);
    FakeKey(display, place.code, false);
    if (place.shifted) FakeKey(display, XKeysymToKeycode(display, XK_Shift_L), false);
}

void TapKey(Display* display, KeySym key, std::initializer_list<KeySym> modifiers) {
    // Destroyed on return, after ReleaseKey, so the modifiers outlast the key.
    HeldKeys held(display, modifiers);
    PressKey(display, key);
    ReleaseKey(display, key);
}

HeldKeys::HeldKeys(Display* display, std::vector<KeySym> keys)
    : display_(display), keys_(std::move(keys)) {
    for (KeySym key : keys_)
        PressKey(display_, key);
}

HeldKeys::~HeldKeys() {
    // Last pressed, first released: Control then Shift down means Shift then Control up.
    for (auto key = keys_.rbegin(); key != keys_.rend(); ++key)
        ReleaseKey(display_, *key);
}

} // namespace e2e
