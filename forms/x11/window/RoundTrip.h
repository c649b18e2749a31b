// A round trip through the window manager: the ConfigureRequest of an unmapped window of ours,
// which a manager passes on to the server only once it has handled all that came before, and the
// server carries out at once where none redirects.
#pragma once

#include "forms/x11/server/EventLoop.h"

#include <X11/Xlib.h>

#include <functional>

namespace forms::x11 {

class WindowManagerRoundTrip final : public EventTarget {
public:
    // `answered` runs when the answer to the latest Ask comes back. A manager that dies or hangs
    // holds the question: whoever asks keeps a limit of its own.
    explicit WindowManagerRoundTrip(std::function<void()> answered);
    ~WindowManagerRoundTrip();
    WindowManagerRoundTrip(const WindowManagerRoundTrip&) = delete;
    WindowManagerRoundTrip& operator=(const WindowManagerRoundTrip&) = delete;

    void Ask();
    void HandleEvent(XEvent& event) override;

private:
    std::function<void()> answered_;
    Window window_ = None;
    unsigned asked_ = 0; // the width the latest request asks for, to know its answer
};

} // namespace forms::x11
