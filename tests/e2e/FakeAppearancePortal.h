// A session bus of the test's own (dbus-daemon) with an appearance portal on it that answers
// what the test sets: the freedesktop Settings interface's "color-scheme", as desktops' portals
// serve it, and announces each change with SettingChanged. It answers on a thread of its own
// while the test drives the program.
#pragma once

#include "Harness.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct DBusConnection;
struct DBusMessage;
struct sockaddr;

namespace e2e {

// How the bus is reached: its socket by path or by abstract name, or TCP on the loopback.
enum class BusTransport { UnixPath, UnixAbstract, Tcp };

class FakeAppearancePortal {
public:
    // With `serve` false the bus runs without a portal on it.
    explicit FakeAppearancePortal(bool serve = true,
                                  BusTransport transport = BusTransport::UnixPath);
    ~FakeAppearancePortal();
    FakeAppearancePortal(const FakeAppearancePortal&) = delete;
    FakeAppearancePortal& operator=(const FakeAppearancePortal&) = delete;

    // For the program's environment.
    std::string BusVariable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }
    // 0 no preference, 1 dark, 2 light; said with SettingChanged, as portals do.
    void SetColourScheme(std::uint32_t scheme);
    // A string setting of GNOME's org.gnome.desktop.interface ("font-rgba-order" "bgr"), as
    // GNOME's portal relays them; said with SettingChanged. Unset ones are not found.
    void SetGnomeSetting(const std::string& key, const std::string& value);
    // Questions are taken but not answered until ReleaseAnswers, which answers them with the
    // colour scheme of then: a portal the bus starts on demand, which answers late.
    void HoldAnswers() { holding_ = true; }
    void ReleaseAnswers();
    // How many times it was asked for the colour scheme.
    int Questions() const { return questions_; }

private:
    void Serve();
    void Answer(DBusMessage* message);
    void AnswerRead(DBusMessage* question);
    // Runs `work` on the portal's thread, which alone uses the connection.
    void OnServerThread(std::function<void()> work);

    TempDir directory_; // the bus's configuration and socket
    std::unique_ptr<Process> bus_;
    std::string address_;
    DBusConnection* connection_ = nullptr;
    UniqueFd wake_; // an eventfd: written when there is work for the thread, or to end it
    std::mutex mutex_;
    std::vector<std::function<void()>> work_; // under mutex_
    bool stopping_ = false;                   // under mutex_
    std::atomic<std::uint32_t> scheme_{0};
    std::map<std::string, std::string> gnome_; // the server thread's
    std::atomic<int> questions_{0};
    std::atomic<bool> holding_{false};
    std::vector<DBusMessage*> held_; // the server thread's
    std::thread server_;
};

// A session bus address that leads nowhere a bus would: a socket that listens and never
// accepts (its backlog already full, so a connect would block), one that accepts and never says
// a word, or the same as the first over TCP.
class HangingBus {
public:
    enum class Kind { UnixNeverAccepts, UnixAcceptsAndIsSilent, TcpNeverAccepts };
    explicit HangingBus(Kind kind);
    ~HangingBus();
    HangingBus(const HangingBus&) = delete;
    HangingBus& operator=(const HangingBus&) = delete;
    std::string BusVariable() const { return "DBUS_SESSION_BUS_ADDRESS=" + address_; }

private:
    void FillBacklog(const sockaddr* address, unsigned length);

    TempDir directory_;
    std::string address_;
    UniqueFd listener_;
    std::vector<UniqueFd> fillers_;  // connections that keep the backlog full
    std::vector<UniqueFd> accepted_; // the silent one's, kept open
    UniqueFd stop_;
    std::thread acceptor_;
};

} // namespace e2e
