/*
 * Stands in for the window system by writing requests into one shared record and answering from
 * fields a test fills in. A test calls Reset, sets its answers through Current, runs the
 * components and then reads what was recorded. No real events arrive, so ticks come from TickAll,
 * which walks the timers that StartTimer and StopTimer add and remove.
 */
#include "RecordingPlatform.h"

#include "forms/Upcalls.h"

#include <memory>

// The unit tests are a program on the components too.
const char forms::ExecutableName[] = "unit_tests";
const char forms::DesktopEntryId[] = "unit_tests";

namespace recording {
namespace {

std::unique_ptr<Platform> current = std::make_unique<Platform>();
// Kept outside Platform so that Reset does not restart it: an id left over from an earlier test
// matches no timer in the new record, and stopping it late erases nothing.
forms::platform::TimerId lastTimerId = 0;

class RecordingWindow final : public forms::platform::FormWindow {
public:
    void Show(forms::TWindowState state) override { Current().windowsShownAs.push_back(state); }
    void MoveTo(forms::TPoint topLeft) override { Current().moves.push_back(topLeft); }
    std::intptr_t DefaultHandler(unsigned message, std::uintptr_t wParam,
                                 std::intptr_t lParam) override {
        Current().defaultHandlerCalls.push_back({message, wParam, lParam});
        return 0;
    }
};

} // namespace

Platform& Current() {
    return *current;
}
// Destroys the old record, so a reference taken from Current before this call dangles after it.
void Reset() {
    current = std::make_unique<Platform>();
}

void Platform::TickAll() {
    auto timers = runningTimers; // a tick may stop its timer
    // Goes by ascending id, the order of starting. The copy may still name a timer that an earlier
    // tick stopped, so each id is looked up again before its pointer is used.
    for (auto& [id, timer] : timers)
        if (runningTimers.contains(id)) try {
                timer->Tick();
            } catch (...) {
                forms::upcalls::HandleException(std::current_exception());
            }
}

} // namespace recording

namespace forms::platform {

using recording::Current;

Startup Initialize() {
    return Current().startup;
}
void SetApplicationTitle(std::string_view) {}
TMonitors Monitors() {
    return Current().monitors;
}
int PixelScale() {
    return Current().scale;
}

std::unique_ptr<FormWindow> CreateFormWindow(TForm& form) {
    Current().windowsCreatedAt.push_back(form.DevicePosition());
    return std::make_unique<recording::RecordingWindow>();
}

void RunMessageLoop(const bool&) {}
void WakeMessageLoop() {}

TMenuItem* TrackPopupMenu(TPopupMenu& menu, TPoint screen) {
    Current().menusOpenedAt.push_back(screen);
    return Current().pick ? Current().pick(menu, screen) : nullptr;
}

int ShowMessageBox(TForm* owner, std::string_view text, std::string_view caption, unsigned flags) {
    Current().messageBoxes.push_back({owner, std::string(text), std::string(caption), flags});
    return IDOK;
}

TimerId StartTimer(TTimer& timer, unsigned intervalMs) {
    // Thrown before anything is recorded, so a refused start leaves timerStarts and runningTimers
    // unchanged.
    if (Current().timersExhausted) throw EOutOfResources("Not enough timers available");
    ++Current().timerStarts;
    TimerId id = ++recording::lastTimerId;
    Current().runningTimers[id] = &timer;
    Current().intervals[id] = intervalMs;
    return id;
}

void StopTimer(TimerId id) {
    Current().runningTimers.erase(id);
}

void ReleaseCapture() {
    ++Current().captureReleases;
}

} // namespace forms::platform
