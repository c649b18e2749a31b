// What the server shows: shapes, screen pixels, screenshots, the root's background.
#include "Harness.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace e2e {
namespace {

// A pixel value of the default visual as 0xRRGGBB.
struct PixelLayout {
    // Each mask has its channel's bits set in a pixel value. Channel uses it both to pick the bits
    // and to learn how far to shift them.
    unsigned long redMask;
    unsigned long greenMask;
    unsigned long blueMask;

    // Moves the masked bits down to bit 0 and stretches them to 0..255, so a channel narrower than
    // 8 bits still reaches 255. With mask 0xF800 the maximum is 31: a field of 31 gives 255, and
    // 16 gives 4080 / 31 = 131.
    static std::uint32_t Channel(unsigned long pixel, unsigned long mask) {
        // Without this a zero mask would shift by the full width of the type and then divide by
        // zero.
        if (mask == 0) return 0;
        unsigned long value = (pixel & mask) >> std::countr_zero(mask);
        unsigned long maximum = mask >> std::countr_zero(mask);
        return std::uint32_t(value * 255 / maximum);
    }
    std::uint32_t Rgb(unsigned long pixel) const {
        return Channel(pixel, redMask) << 16 | Channel(pixel, greenMask) << 8 |
               Channel(pixel, blueMask);
    }
};

PixelLayout LayoutOf(Display* display) {
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    return {visual->red_mask, visual->green_mask, visual->blue_mask};
}

// Shifts rather than copies memory, so the host's byte order does not matter: 258 becomes 00 00 01
// 02. PNG stores its integers this way.
void PutBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xFF));
}

// A chunk is length, type, data, CRC. The length counts the data alone but the CRC covers type and
// data, hence the joined body. Empty data still makes a chunk of 12 bytes.
void PutChunk(std::string& out, std::string_view type, const std::string& data) {
    PutBigEndian(out, std::uint32_t(data.size()));
    std::string body(type);
    body += data;
    out += body;
    PutBigEndian(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                          uInt(body.size()))));
}

} // namespace

std::size_t Mask::Count() const {
    std::size_t count = 0;
    for (bool bit : bits)
        count += bit;
    return count;
}

Mask Mask::Inverted() const {
    Mask result = *this;
    result.bits.flip();
    return result;
}

// An empty result means the masks are equal, so the text serves as both test and message. Sizes go
// first because the loop reads both masks at the coordinates of the expected one.
std::string DescribeDifference(const Mask& expected, const Mask& actual) {
    std::ostringstream out;
    if (expected.width != actual.width || expected.height != actual.height) {
        out << "sizes differ: expected " << expected.width << "x" << expected.height << ", got "
            << actual.width << "x" << actual.height;
        return out.str();
    }
    std::size_t differing = 0;
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x) {
            if (expected.At(x, y) == actual.At(x, y)) continue;
            // The count goes on past five, so the total is exact while the text names only the
            // first five, row by row.
            if (++differing <= 5)
                out << " (" << x << ", " << y << "): expected " << (expected.At(x, y) ? 1 : 0)
                    << ", got " << (actual.At(x, y) ? 1 : 0) << ";";
        }
    if (differing == 0) return "";
    return std::to_string(differing) + " pixels differ, first:" + out.str();
}

// Sets each pixel covered by at least one rectangle of the shape, so overlaps do no harm. A window
// whose attributes cannot be read gives a default Mask.
Mask ShapeMask(Display* display, Window window, int kind) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    Mask mask(attributes.width, attributes.height);
    int count = 0;
    int ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, window, kind, &count, &ordering);
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rectangles[i];
        // Rectangles are relative to the window's inner corner and may start below zero or reach
        // past its size, as over a border. Both ends are clipped: x = -2 with width 5 sets columns
        // 0 to 2.
        for (int y = std::max<int>(r.y, 0); y < std::min(r.y + r.height, mask.height); ++y)
            for (int x = std::max<int>(r.x, 0); x < std::min(r.x + r.width, mask.width); ++x)
                mask.Set(x, y, true);
    }
    if (rectangles) XFree(rectangles);
    return mask;
}

namespace {

// Asked of the server: Xlib's idea of the screen's size is the one it had when the connection
// opened, and RandR may have changed it since.
Rect WholeRoot(Display* display) {
    return RootGeometry(display, DefaultRootWindow(display)).value_or(Rect{});
}

} // namespace

// The result has the size of the part on the screen, and its (0, 0) is that part's corner. An area
// at x = -10 of width 50 gives 40 columns, the first being screen column 0.
Image ScreenImage(Display* display, Rect area) {
    const Rect root = WholeRoot(display);
    const int right = std::min(area.x + area.width, root.width);
    const int bottom = std::min(area.y + area.height, root.height);
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    // XGetImage fails with BadMatch unless the rectangle lies inside the root, and a negative size
    // would turn huge as unsigned. An area with nothing on the screen ends here.
    if (right <= left || bottom <= top) return {};
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top,
                              unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
    if (!image) return {};
    const PixelLayout layout = LayoutOf(display);
    Image result(right - left, bottom - top);
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.Set(x, y, layout.Rgb(XGetPixel(image, x, y)));
    // Frees the pixel data along with the structure, so it must follow the last XGetPixel.
    XDestroyImage(image);
    return result;
}

// A single pixel is either kept whole by the clipping or clipped to nothing, so an empty image
// tells a point off the screen.
std::uint32_t ScreenPixel(Display* display, int x, int y) {
    Image image = ScreenImage(display, {x, y, 1, 1});
    if (image.pixels.empty()) throw HarnessError("ScreenPixel: a point off the screen");
    return image.pixels[0];
}

// Builds the file in memory before opening the path, so a failed compression leaves no file
// behind. Bits above the low 24 of a pixel are dropped.
void WritePng(const Image& image, const std::filesystem::path& path) {
    // Rows of filter type 0 (none) then RGB bytes, deflated by zlib.
    std::string raw;
    // One filter byte per row and three bytes per pixel: a 2x2 image takes 14 bytes.
    raw.reserve(std::size_t(image.height) * (std::size_t(image.width) * 3 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < image.width; ++x) {
            std::uint32_t rgb = image.At(x, y);
            raw.push_back(char(rgb >> 16 & 0xFF));
            raw.push_back(char(rgb >> 8 & 0xFF));
            raw.push_back(char(rgb & 0xFF));
        }
    }
    // compressBound gives the worst case. compress2 takes packedSize as the room available and
    // overwrites it with the length used, to which the string is then cut.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 6) != Z_OK)
        throw HarnessError("cannot compress a PNG");
    packed.resize(packedSize);

    std::string header;
    PutBigEndian(header, std::uint32_t(image.width));
    PutBigEndian(header, std::uint32_t(image.height));
    // The braces make a string of five chars, zeros included; a literal would end at its first
    // NUL. With the two sizes the header has the 13 bytes PNG demands.
    header +=
        std::string{8, 2, 0, 0, 0}; // 8 bits per channel, RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    // PNG fixes this order: IHDR first, IEND last.
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", packed);
    PutChunk(png, "IEND", "");
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), std::streamsize(png.size()));
    if (!out) throw HarnessError("cannot write " + path.string());
}

void Screenshot(Display* display, const std::filesystem::path& path) {
    WritePng(ScreenImage(display, WholeRoot(display)), path);
}

// The process id and a counter keep names apart between processes and calls: "a/b" in process 41,
// on the third call, ends in a_b-41-3.png.
std::filesystem::path ArtifactPath(std::string_view name) {
    static std::atomic<int> counter{0};
    std::filesystem::path directory;
    // An empty variable counts as unset.
    if (const char* chosen = std::getenv("E2E_ARTIFACTS"); chosen && *chosen)
        directory = chosen;
    else
        directory = NUBERAPONUKA_ARTIFACTS;
    std::filesystem::create_directories(directory);
    std::string file;
    // A slash becomes an underscore, so a name cannot lead into another directory. The cast is
    // needed because isalnum is undefined for negative chars, such as UTF-8 bytes where char is
    // signed.
    for (char c : name)
        file.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return directory /
           (file + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".png");
}

// A HarnessError becomes an empty path, so a caller already reporting a failure is not interrupted
// by it. Other exceptions pass through.
std::filesystem::path FailureScreenshot(Display* display, std::string_view name) {
    const auto path = ArtifactPath(name);
    try {
        Screenshot(display, path);
    } catch (const HarnessError&) {
        return {};
    }
    return path;
}

// The colour is used directly as a pixel value, which suits a 0xRRGGBB visual. A new background
// does not repaint by itself, hence the clear.
void SetRootBackground(Display* display, std::uint32_t rgb) {
    Window root = DefaultRootWindow(display);
    XSetWindowBackground(display, root, rgb);
    XClearWindow(display, root);
    XSync(display, False);
}

// A background pixmap is tiled from the root's corner, so a picture smaller than the screen
// repeats.
void SetRootPicture(Display* display, const Image& picture) {
    Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    const unsigned depth = unsigned(DefaultDepth(display, screen));
    Pixmap pixmap =
        XCreatePixmap(display, root, unsigned(picture.width), unsigned(picture.height), depth);
    // XCreateImage takes the buffer; XDestroyImage frees it with free().
    auto* buffer = static_cast<char*>(std::malloc(std::size_t(picture.width) * picture.height * 4));
    // Rows are padded to 32 bits and the 0 lets Xlib work out their length; at 32 bits per pixel
    // that is width times 4, the size allocated above.
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), depth, ZPixmap, 0, buffer,
                                 unsigned(picture.width), unsigned(picture.height), 32, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            XPutPixel(image, x, y, picture.At(x, y)); // a 24-bit TrueColor visual: 0xRRGGBB
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(picture.width),
              unsigned(picture.height));
    XFreeGC(display, gc);
    // XPutImage has taken its copy of the pixels by now, so the buffer can go.
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XFreePixmap(display, pixmap); // the root keeps its own reference
    XClearWindow(display, root);
    XSync(display, False);
}

} // namespace e2e
