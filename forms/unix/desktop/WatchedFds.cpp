/*
 * Keeps a short table of descriptors and hands each wait a snapshot of it. A loop builds a Round,
 * lets Fill write its pollfds, polls them, and passes them to Deliver.
 */
#include "WatchedFds.h"

#include "forms/Upcalls.h"

#include <algorithm>
#include <exception>

namespace forms::desktop {

bool WatchedFds::Watch(int fd, short events, FdTarget* target) {
    // Leaves one entry per descriptor, and lets a full table still change one it holds.
    Unwatch(fd);
    if (watched_.size() == Max) return false;
    watched_.push_back({fd, events, target});
    return true;
}

void WatchedFds::Unwatch(int fd) {
    std::erase_if(watched_, [fd](const Watched& watched) { return watched.fd == fd; });
}

bool WatchedFds::StillWatches(int fd, const FdTarget* target) const {
    return std::any_of(watched_.begin(), watched_.end(), [&](const Watched& watched) {
        return watched.fd == fd && watched.target == target;
    });
}

WatchedFds::Round::Round(const WatchedFds& all) : all_(all), count_(all.watched_.size()) {
    for (std::size_t i = 0; i < count_; ++i) {
        fds_[i] = {all.watched_[i].fd, all.watched_[i].events, 0};
        targets_[i] = all.watched_[i].target;
    }
}

void WatchedFds::Round::Fill(pollfd* out) const {
    std::copy_n(fds_.begin(), count_, out);
}

void WatchedFds::Round::Deliver(const pollfd* polled) const {
    for (std::size_t i = 0; i < count_; ++i) {
        // The target is compared too, since a closed descriptor's number may already belong to
        // another.
        if (!polled[i].revents || !all_.StillWatches(fds_[i].fd, targets_[i])) continue;
        try {
            targets_[i]->FdReady(polled[i].revents);
        } catch (...) {
            // Caught here so that the targets after this one are still called.
            upcalls::HandleException(std::current_exception());
        }
    }
}

} // namespace forms::desktop
