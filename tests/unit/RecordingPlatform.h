// A stand-in for the window system: it records what the components ask of it and answers as a
// test tells it to.
#pragma once

#include "forms/Forms.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace recording {

struct MessageBoxCall {
    forms::TForm* owner;
    std::string text;
    std::string caption;
    unsigned flags;
};

struct DefaultHandlerCall {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

struct Platform {
    forms::TMonitors monitors{forms::TSize{1024, 768}};
    int scale = 1;
    // What Initialize finds about the start of the process.
    forms::platform::Startup startup{forms::wsNormal};
    // What the next menu returns; by default it is dismissed.
    std::function<forms::TMenuItem*(forms::TPopupMenu&, forms::TPoint)> pick;
    bool timersExhausted = false;

    std::vector<forms::TPoint> moves;
    std::vector<forms::TPoint> windowsCreatedAt; // device positions
    std::vector<forms::TWindowState> windowsShownAs;
    std::vector<DefaultHandlerCall> defaultHandlerCalls;
    std::vector<MessageBoxCall> messageBoxes;
    std::vector<forms::TPoint> menusOpenedAt;
    int captureReleases = 0;
    std::map<forms::platform::TimerId, forms::TTimer*> runningTimers;
    std::map<forms::platform::TimerId, unsigned> intervals;
    int timerStarts = 0;

    // Delivers one tick to every running timer, as the window system would: an exception that
    // escapes a tick goes to the components' exception handler and the other timers still tick.
    void TickAll();
};

// Fresh for each test.
Platform& Current();
void Reset();

} // namespace recording
