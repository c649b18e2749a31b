#pragma once

#include "EventLoop.h"

#include <X11/Xlib.h>

#include <utility>

namespace forms::x11 {

// A window of ours: its events go to its target for as long as it exists, and it is destroyed
// with its owner.
class OwnedWindow {
public:
    OwnedWindow() = default;
    OwnedWindow(Window window, EventTarget* target);
    ~OwnedWindow();
    OwnedWindow(OwnedWindow&& other) noexcept : window_(std::exchange(other.window_, None)) {}
    OwnedWindow& operator=(OwnedWindow&& other) noexcept {
        std::swap(window_, other.window_);
        return *this;
    }

    operator Window() const { return window_; }

private:
    Window window_ = None;
};

} // namespace forms::x11
