// The harness's own connection to its Xvfb: it watches the root's children (creation, mapping,
// moves, shapes) and every paint on the screen (DAMAGE on the root), stamps each event with the
// moment it was read from the socket, and plays input with XTEST.
#pragma once

#include "ProcessStats.h"
#include "harness/Geometry.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using harness::Rect;

struct TimedEvent {
    XEvent event;
    Clock::time_point at; // when the harness read it from the connection
};

// A child of the root as the events told it.
struct TopLevel {
    Window id = None;
    Rect rect;
    bool overrideRedirect = false;
    bool mapped = false;
    bool shaped = false; // the bounding shape is set
    Clock::time_point createdAt;
    std::optional<Clock::time_point> mappedAt;
    std::optional<Clock::time_point> shapedAt;
};

class XWatch {
public:
    explicit XWatch(const std::string& displayName);
    ~XWatch();
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    Display* Dpy() const { return display_; }
    Window Root() const { return root_; }

    // The next event read before `deadline`, or nothing. The root's children are kept up to date
    // with every event that passes through here.
    std::optional<TimedEvent> Next(Clock::time_point deadline);
    // Reads and keeps events until `deadline` (a wait that still follows the windows).
    void Pump(Clock::time_point deadline);
    // Forgets every event read so far and every paint so far: the start of a measurement.
    void Settle();

    bool IsDamage(const XEvent& event) const { return event.type == damageEvent_ + XDamageNotify; }
    static Rect DamageArea(const XEvent& event);
    // Makes the next paint anywhere report again.
    void RearmDamage();

    const std::map<Window, TopLevel>& TopLevels() const { return topLevels_; }
    const TopLevel* Find(Window window) const;

    // The root's pixels in `rect`, 0x00RRGGBB row by row.
    std::vector<std::uint32_t> Grab(const Rect& rect);

    // XTEST input; each call is sent at once.
    void MovePointer(int x, int y);
    void Button(unsigned button, bool press);
    void Key(const char* keysymName, bool press);
    void TapKey(const char* keysymName);

private:
    void Track(const TimedEvent& timed);
    // Keeps what Xlib has queued (read during a round trip), stamped `at`.
    void Absorb(Clock::time_point at);

    Display* display_ = nullptr;
    Window root_ = None;
    int damageEvent_ = 0;
    int shapeEvent_ = 0;
    Damage damage_ = 0;
    std::deque<TimedEvent> queue_;
    std::map<Window, TopLevel> topLevels_;
};

} // namespace bench
