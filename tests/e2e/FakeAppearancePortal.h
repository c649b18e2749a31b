// A session bus of the test's own (dbus-daemon) with an appearance portal on it that answers
// what the test sets: the freedesktop Settings interface's "color-scheme", as desktops' portals
// serve it. It answers on a thread of its own while the test drives the program.
#pragma once

#include "Harness.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct DBusConnection;
struct DBusMessage;

namespace e2e {

class FakeAppearancePortal {
public:
    // With `serve` false the bus runs without a portal on it.
    explicit FakeAppearancePortal(bool serve = true);
    ~FakeAppearancePortal();
    FakeAppearancePortal(const FakeAppearancePortal&) = delete;
    FakeAppearancePortal& operator=(const FakeAppearancePortal&) = delete;

    // For the program's environment.
    std::string BusVariable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    // 0 no preference, 1 dark, 2 light.
    void SetColourScheme(std::uint32_t scheme) { scheme_ = scheme; }
    // How many times it was asked.
    int Questions() const { return questions_; }

private:
    void Serve();
    void Answer(DBusMessage* message);

    TempDir directory_; // the bus's configuration and socket
    std::unique_ptr<Process> bus_;
    std::string address_;
    DBusConnection* connection_ = nullptr;
    UniqueFd stop_; // an eventfd: written once to end the thread
    std::atomic<std::uint32_t> scheme_{0};
    std::atomic<int> questions_{0};
    std::thread server_;
};

// A socket that takes connections as a bus would and then never says a word: a bus that hangs.
class SilentBus {
public:
    SilentBus();
    std::string BusVariable() const { return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + path_; }

private:
    TempDir directory_;
    std::string path_;
    UniqueFd listener_;
};

} // namespace e2e
