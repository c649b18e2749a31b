// The two calls of the SHAPE extension the realization makes, under libXext's names and with its
// header's signatures, spoken on the connection's XCB side: no libXext is loaded for them (it
// would be one more library for every X11 start to find and map). The extension is looked up in
// XCB's cache of extensions, which asks the server once; a rectangle list goes as XCB's request,
// in one piece however long it is (XCB uses BIG-REQUESTS where it must).
#include <X11/Xlib-xcb.h>
#include <X11/extensions/shape.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>

namespace {

xcb_extension_t shapeExtension{"SHAPE", 0};

constexpr std::uint8_t RectanglesOpcode = 1; // X_ShapeRectangles

// ShapeRectangles without its first four bytes (opcodes and length, which XCB fills in).
struct RectanglesRequest {
    std::uint8_t pad0[4];
    std::uint8_t op;
    std::uint8_t destKind;
    std::uint8_t ordering;
    std::uint8_t pad1;
    std::uint32_t destination;
    std::int16_t xOffset;
    std::int16_t yOffset;
};
static_assert(sizeof(RectanglesRequest) == 16);
// An XRectangle is the wire's rectangle: two INT16 and two CARD16, in the client's byte order.
static_assert(sizeof(XRectangle) == 8);

} // namespace

#pragma GCC visibility push(hidden)
extern "C" {

Bool XShapeQueryExtension(Display* display, int* event_base, int* error_base) {
    const xcb_query_extension_reply_t* shape =
        xcb_get_extension_data(XGetXCBConnection(display), &shapeExtension);
    if (!shape || !shape->present) return False;
    *event_base = shape->first_event;
    *error_base = shape->first_error;
    return True;
}

void XShapeCombineRectangles(Display* display, Window dest, int dest_kind, int x_off, int y_off,
                             XRectangle* rectangles, int n_rects, int op, int ordering) {
    RectanglesRequest body{};
    body.op = static_cast<std::uint8_t>(op);
    body.destKind = static_cast<std::uint8_t>(dest_kind);
    body.ordering = static_cast<std::uint8_t>(ordering);
    body.destination = static_cast<std::uint32_t>(dest);
    body.xOffset = static_cast<std::int16_t>(x_off);
    body.yOffset = static_cast<std::int16_t>(y_off);
    iovec parts[4]; // XCB uses the two before the request's own
    parts[2] = {&body, sizeof body};
    parts[3] = {rectangles, sizeof(XRectangle) * static_cast<std::size_t>(n_rects)};
    xcb_protocol_request_t request{};
    request.count = 2;
    request.ext = &shapeExtension;
    request.opcode = RectanglesOpcode;
    request.isvoid = 1;
    xcb_send_request(XGetXCBConnection(display), 0, parts + 2, &request);
}

} // extern "C"
#pragma GCC visibility pop
