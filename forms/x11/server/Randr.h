// The little of RandR that the monitors need, spoken on the connection's XCB side: its questions
// go to the server together and their answers are read when they are needed, where libXrandr
// waits for each answer before it asks the next question. The extension itself is asked for in
// the connection's first batch (Connection::Open).
#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace forms::x11::randr {

// The key of RandR's data in XCB's cache of extensions.
xcb_extension_t& Extension();

// The two event types, from the extension's first event, and what SelectInput takes.
constexpr int ScreenChangeNotify = 0;
constexpr int Notify = 1;
constexpr std::uint16_t ScreenChangeNotifyMask = 1;
constexpr std::uint16_t CrtcChangeNotifyMask = 2;
constexpr std::uint16_t OutputChangeNotifyMask = 4;

// Each question returns its request's sequence number; its answer takes that number and waits
// for the reply where it has not come yet.
unsigned AskVersion(xcb_connection_t* c, std::uint32_t major, std::uint32_t minor);
std::optional<std::pair<std::uint32_t, std::uint32_t>> Version(xcb_connection_t* c,
                                                               unsigned request);

struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
};
// The monitors of `window`'s screen (RandR 1.5), the active ones; nullopt where the server
// refused the question (a RandR older than 1.5).
unsigned AskMonitors(xcb_connection_t* c, Window window);
std::optional<std::vector<Monitor>> Monitors(xcb_connection_t* c, unsigned request);
// The monitors in a GetMonitors reply, as far as its bytes hold them.
std::vector<Monitor> ParseMonitors(std::span<const std::uint8_t> reply);

void SelectInput(xcb_connection_t* c, Window window, std::uint16_t mask);

// Lets Xlib queue RandR's events, which it drops without a converter for their types (that of
// libXrandr, where it is loaded, takes over). Each is queued for `window`, the one window they
// are selected on.
void ConvertEvents(Display* display, int eventBase, Window window);

} // namespace forms::x11::randr
