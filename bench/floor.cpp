// The floor of the start-up and footprint figures: the least Xlib program that shows the same
// keyed picture as the program. It reads the embedded BMP, puts it into a pixmap that becomes the
// window's background (so the server paints it at the map), shapes the window (bounding and
// input) from the key colour, titles it, centres and maps it, and then sleeps until it is killed.
// Nothing else: no menu, no fonts, no window manager hints.
#include "Bmp.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern const std::uint8_t resource_FLOOR_PICTURE[];
extern const std::size_t resource_FLOOR_PICTURE_size;

int main() {
    const auto picture = bench::ReadBmp({resource_FLOOR_PICTURE, resource_FLOOR_PICTURE_size});
    if (!picture) {
        std::fprintf(stderr, "bench_floor: the embedded picture is not a 24-bit BMP\n");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_floor: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const auto width = unsigned(picture->width);
    const auto height = unsigned(picture->height);
    const auto depth = unsigned(DefaultDepth(display, screen));
    if (depth != 24) {
        std::fprintf(stderr, "bench_floor: wants a 24-bit default visual\n");
        return 1;
    }

    const Pixmap contents = XCreatePixmap(display, root, width, height, depth);
    const GC gc = XCreateGC(display, contents, 0, nullptr);
    XImage* image =
        XCreateImage(display, DefaultVisual(display, screen), depth, ZPixmap, 0,
                     reinterpret_cast<char*>(const_cast<std::uint32_t*>(picture->pixels.data())),
                     width, height, 32, 0);
    XPutImage(display, contents, gc, image, 0, 0, 0, 0, width, height);
    image->data = nullptr; // the pixels belong to `picture`
    XDestroyImage(image);
    XFreeGC(display, gc);

    // The visible pixels as one rectangle per run in each row. (A 1-bit mask pixmap would cost
    // more: Xlib loads libXcursor the first time a client creates a depth-1 pixmap.)
    std::vector<XRectangle> runs;
    for (int y = 0; y < picture->height; ++y)
        for (int x = 0; x < picture->width;) {
            if (!picture->Visible(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < picture->width && picture->Visible(x, y))
                ++x;
            runs.push_back({short(start), short(y), static_cast<unsigned short>(x - start), 1});
        }

    XSetWindowAttributes attributes{};
    attributes.background_pixmap = contents;
    const int left = (DisplayWidth(display, screen) - picture->width) / 2;
    const int top = (DisplayHeight(display, screen) - picture->height) / 2;
    const Window window = XCreateWindow(display, root, left, top, width, height, 0, int(depth),
                                        InputOutput, CopyFromParent, CWBackPixmap, &attributes);
    for (int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, window, kind, 0, 0, runs.data(), int(runs.size()),
                                ShapeSet, YXBanded);

    char* names[] = {const_cast<char*>("_NET_WM_NAME"), const_cast<char*>("UTF8_STRING")};
    Atom atoms[2];
    XInternAtoms(display, names, 2, False, atoms);
    static const char title[] = "ヌベラーポヌカ";
    XChangeProperty(display, window, atoms[0], atoms[1], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(sizeof title - 1));

    XMapWindow(display, window);
    XFlush(display);
    for (;;) { // no events are selected: this sleeps until the harness ends it
        XEvent event;
        XNextEvent(display, &event);
    }
}
