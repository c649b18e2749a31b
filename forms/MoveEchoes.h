// Which reports of a window's place are echoes of the program's own moves. A window manager
// reports each move it carries out, sometimes twice (a real and a synthetic ConfigureNotify),
// sometimes late (after the next move was asked for): such a report says where the window was
// sent, not where it is now, and taking it for a move by someone else would make every later
// move start from a stale place. A report of a place none of the recent moves went to is a move
// by someone else: the user's, or the window manager's own.
#pragma once

#include "Graphics.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>

namespace forms {

class MoveEchoes {
public:
    // How many of the latest moves a report may still echo: at a move every 10 ms, more than
    // half a second's worth.
    static constexpr std::size_t Remembered = 64;

    void Requested(TPoint place) {
        recent_.push_back(place);
        if (recent_.size() > Remembered) recent_.pop_front();
    }

    // The place someone else moved the window to, or nullopt for an echo of one of our moves.
    std::optional<TPoint> Reported(TPoint place) {
        if (std::find(recent_.begin(), recent_.end(), place) != recent_.end()) return std::nullopt;
        return place;
    }

private:
    std::deque<TPoint> recent_; // oldest first
};

} // namespace forms
