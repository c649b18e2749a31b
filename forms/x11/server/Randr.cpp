#include "Randr.h"

#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// What an extension's event converter needs; last, since it defines min and max as macros.
#include <X11/Xlibint.h>

namespace forms::x11::randr {
namespace {

enum Opcode : std::uint8_t { QueryVersion = 0, SelectInputRequest = 4, GetMonitors = 42 };

// Sends one request of RandR's: `body` is the whole request, its first four bytes (opcodes and
// length) filled in by XCB.
unsigned Send(xcb_connection_t* c, Opcode opcode, void* body, std::size_t size, bool hasReply) {
    iovec parts[3]; // XCB uses the two before the request's own
    parts[2].iov_base = body;
    parts[2].iov_len = size;
    xcb_protocol_request_t request{};
    request.count = 1;
    request.ext = &Extension();
    request.opcode = opcode;
    request.isvoid = hasReply ? 0 : 1;
    return xcb_send_request(c, 0, parts + 2, &request);
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
using Reply = std::unique_ptr<std::uint8_t, FreeReply>;

// The whole reply to `request`, or null where it failed.
std::pair<Reply, std::size_t> Wait(xcb_connection_t* c, unsigned request) {
    xcb_generic_error_t* error = nullptr;
    Reply reply(static_cast<std::uint8_t*>(xcb_wait_for_reply(c, request, &error)));
    std::free(error);
    if (!reply) return {nullptr, 0};
    std::uint32_t length = 0; // in 4-byte units past the 32 bytes every reply has
    std::memcpy(&length, reply.get() + 4, 4);
    return {std::move(reply), 32 + std::size_t(length) * 4};
}

template <typename T> T Read(const std::uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

Window eventWindow = None;

Bool ConvertEvent(Display* display, XEvent* event, xEvent* wire) {
    // Only that something changed is read from them: what changed is asked afresh.
    XAnyEvent& any = event->xany;
    any.type = wire->u.u.type & 0x7F;
    any.serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply*>(wire));
    any.send_event = (wire->u.u.type & 0x80) != 0;
    any.display = display;
    any.window = eventWindow;
    return True;
}

} // namespace

xcb_extension_t& Extension() {
    static xcb_extension_t extension{"RANDR", 0};
    return extension;
}

unsigned AskVersion(xcb_connection_t* c, std::uint32_t major, std::uint32_t minor) {
    struct {
        std::uint8_t head[4];
        std::uint32_t major, minor;
    } body{{}, major, minor};
    return Send(c, QueryVersion, &body, sizeof body, true);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Version(xcb_connection_t* c,
                                                               unsigned request) {
    const auto [reply, size] = Wait(c, request);
    if (!reply || size < 16) return std::nullopt;
    return std::pair{Read<std::uint32_t>(reply.get() + 8), Read<std::uint32_t>(reply.get() + 12)};
}

unsigned AskMonitors(xcb_connection_t* c, Window window) {
    struct {
        std::uint8_t head[4];
        std::uint32_t window;
        std::uint8_t active, pad[3];
    } body{{}, xcb_window_t(window), 1, {}};
    return Send(c, GetMonitors, &body, sizeof body, true);
}

std::optional<std::vector<Monitor>> Monitors(xcb_connection_t* c, unsigned request) {
    const auto [reply, size] = Wait(c, request);
    if (!reply) return std::nullopt;
    return ParseMonitors({reply.get(), size});
}

std::vector<Monitor> ParseMonitors(std::span<const std::uint8_t> reply) {
    // The reply's head: the count of monitors at 12; each monitor then takes 24 bytes and 4 for
    // each of its outputs.
    std::vector<Monitor> monitors;
    if (reply.size() < 32) return monitors;
    const std::uint32_t count = Read<std::uint32_t>(reply.data() + 12);
    std::size_t at = 32;
    for (std::uint32_t i = 0; i < count && reply.size() - at >= 24; ++i) {
        const std::uint8_t* info = reply.data() + at;
        const std::size_t outputs = Read<std::uint16_t>(info + 6);
        Monitor monitor;
        monitor.primary = info[4] != 0;
        monitor.x = Read<std::int16_t>(info + 8);
        monitor.y = Read<std::int16_t>(info + 10);
        monitor.width = Read<std::uint16_t>(info + 12);
        monitor.height = Read<std::uint16_t>(info + 14);
        monitors.push_back(monitor);
        if (reply.size() - at - 24 < outputs * 4) break;
        at += 24 + outputs * 4;
    }
    return monitors;
}

void SelectInput(xcb_connection_t* c, Window window, std::uint16_t mask) {
    struct {
        std::uint8_t head[4];
        std::uint32_t window;
        std::uint16_t enable, pad;
    } body{{}, xcb_window_t(window), mask, 0};
    Send(c, SelectInputRequest, &body, sizeof body, false);
}

void ConvertEvents(Display* display, int eventBase, Window window) {
    eventWindow = window;
    for (int type : {ScreenChangeNotify, Notify})
        XESetWireToEvent(display, eventBase + type, ConvertEvent);
}

} // namespace forms::x11::randr
