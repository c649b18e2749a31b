// A relay between one Wayland client and the compositor, through which the harness learns when
// the client has handed the compositor its first frame: the first wl_surface.commit after an
// attach of a buffer. The client gets its end as WAYLAND_SOCKET (libwayland-client takes a
// connected socket from there); the relay connects to the compositor's socket and passes bytes
// and descriptors both ways unchanged, in a thread of its own, until either side closes. It reads
// the client's requests only as far as it must to know which objects are surfaces.
#pragma once

#include "ProcessStats.h"
#include "harness/Process.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace bench {

class WaylandRelay {
public:
    // Connects to the compositor at `socket`; throws harness::HarnessError where it cannot.
    explicit WaylandRelay(const std::filesystem::path& socket);
    ~WaylandRelay();
    WaylandRelay(const WaylandRelay&) = delete;
    WaylandRelay& operator=(const WaylandRelay&) = delete;

    // The client's end, to be passed to it (and closed here once it has been).
    int ClientEnd() const { return clientEnd_.Get(); }
    void ClientStarted() { clientEnd_ = harness::UniqueFd(); }

    // When the client's first request came (its start-up before it speaks the protocol), and
    // when the first commit with a buffer went to the compositor, once they have.
    std::optional<Clock::time_point> FirstRequest() const;
    std::optional<Clock::time_point> FirstFrame() const;
    // Waits for it until `deadline`.
    std::optional<Clock::time_point> AwaitFirstFrame(Clock::time_point deadline) const;

private:
    void Run();

    harness::UniqueFd clientEnd_;  // the client's, until it has it
    harness::UniqueFd client_;     // ours of the pair
    harness::UniqueFd compositor_; // the connection to the compositor
    harness::UniqueFd stopRead_;   // the destructor writes to stopWrite_
    harness::UniqueFd stopWrite_;
    mutable std::mutex mutex_;
    mutable std::condition_variable frameCame_;
    std::optional<Clock::time_point> firstRequest_;
    std::optional<Clock::time_point> firstFrame_;
    std::thread thread_;
};

} // namespace bench
