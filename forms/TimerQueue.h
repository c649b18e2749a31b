// Deadlines for the timers of an event loop that waits with a timeout. A timer holds at most one
// pending tick: a late one is delivered once, and the next falls due one interval after that
// delivery, so a busy moment never turns into a burst of ticks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace forms {

class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using Id = std::uintptr_t;

    Id Start(std::chrono::milliseconds interval, std::function<void()> tick,
             Clock::time_point now) {
        timers_.push_back({++lastId_, interval, now + interval, std::move(tick)});
        return lastId_;
    }

    void Stop(Id id) {
        std::erase_if(timers_, [id](const Entry& e) { return e.id == id; });
    }

    bool Empty() const { return timers_.empty(); }

    std::optional<Clock::time_point> NextDeadline() const {
        std::optional<Clock::time_point> next;
        for (const Entry& e : timers_)
            if (!next || e.due < *next) next = e.due;
        return next;
    }

    // Delivers one tick to every timer due at `now`. A tick may start or stop timers, itself
    // included; timers started during delivery wait for their own deadline.
    void FireDue(Clock::time_point now) {
        // The list is kept between rounds, so a tick allocates nothing; a tick that runs a nested
        // loop (a box) fires the rounds inside it with a list of their own.
        std::vector<Id> due = std::move(dueScratch_);
        due.clear();
        for (const Entry& e : timers_)
            if (e.due <= now) due.push_back(e.id);
        for (Id id : due) {
            Entry* entry = Find(id);
            if (!entry) continue; // stopped by an earlier tick of this round
            entry->due = now + entry->interval;
            auto tick = entry->tick; // the entry may be erased while it runs
            tick();
        }
        dueScratch_ = std::move(due);
    }

private:
    struct Entry {
        Id id;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::function<void()> tick;
    };
    Entry* Find(Id id) {
        for (Entry& e : timers_)
            if (e.id == id) return &e;
        return nullptr;
    }

    std::vector<Entry> timers_;
    std::vector<Id> dueScratch_;
    Id lastId_ = 0;
};

} // namespace forms
