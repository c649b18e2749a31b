/*
 * Connects the shared drawing code to an X server. Text and shapes are drawn by the drawn:: base
 * class into pixels in this process, and Canvas::Show() copies a rectangle of them to a window.
 * Around that, the code settles what the drawing depends on: the scale, the panel's subpixel
 * order, and a font rendered by the server for when no other can be had. These answers are
 * function-local statics, worked out at first use and kept, so a setting changed during the run
 * has no effect on them.
 */
#include "Drawing.h"

#include "forms/Form.h"
#include "forms/PixelScale.h"
#include "forms/Upcalls.h"
#include "forms/drawn/Libraries.h"
#include "forms/unix/desktop/UiFont.h"
#include "forms/x11/desktop/DesktopScale.h"
#include "forms/x11/server/Connection.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace forms::x11 {
namespace {

// Completes the sentence "menus and messages show ..." in TellWhyPlain(), and is what
// CoreFont::Shows() returns.
constexpr const char* CoreFontShows =
    "only their Latin letters and digits, in the X server's font \"fixed\"";

// The X server's own font "fixed" (built into every server), for a run without any other font:
// the Latin letters, digits and signs of menus and boxes are drawn in it, the rest left out.
// Each glyph is drawn once by the server into a bitmap and read back.
class CoreFont final : public drawn::FallbackFont {
public:
    // Takes ownership of `font`, which must not be null: the metrics are read from it without a
    // check.
    explicit CoreFont(XFontStruct* font) : font_(font) {}
    // The only instance is a static that goes at exit, when the connection may already be closed;
    // the font is freed only while there is still a display to free it on.
    ~CoreFont() override {
        if (Connection::IsOpen()) XFreeFont(Connection::Get().display, font_);
    }
    CoreFont(const CoreFont&) = delete;
    CoreFont& operator=(const CoreFont&) = delete;

    int Ascent() const override { return font_->ascent; }
    int Descent() const override { return font_->descent; }
    std::string Shows() const override { return CoreFontShows; }

    // Null means the font lacks the character; a blank such as the space gives a mask without
    // coverage but with an advance. The cache is keyed by the character actually shown, so ｗ and w
    // share one entry. Entries are never erased and an unordered_map keeps its elements in place
    // when it grows, so the pointer holds as long as the font does.
    const drawn::GlyphMask* Glyph(char32_t character) override {
        const char32_t shown = CoreCharacter(character);
        if (!shown) return nullptr;
        auto found = glyphs_.find(shown);
        if (found == glyphs_.end()) found = glyphs_.emplace(shown, Render(shown)).first;
        return &found->second;
    }

private:
    // The character of the font that shows `character`, or 0 where it has none: fullwidth
    // forms (ｗ, ＾, ／) as their ASCII counterparts.
    char32_t CoreCharacter(char32_t character) const {
        // For example ｗ, U+FF57, less 0xFEE0 is 0x77, the ASCII w.
        if (character >= 0xFF01 && character <= 0xFF5E) character -= 0xFEE0;
        // The font is a table of rows and columns, one byte each. The row keeps all the higher
        // bits, so a character beyond U+FFFF fails the range check instead of wrapping: U+1F600
        // gives row 0x1F6, above any max_byte1.
        const unsigned row = character >> 8;
        const unsigned column = character & 0xFF;
        if (row < font_->min_byte1 || row > font_->max_byte1 || column < font_->min_char_or_byte2 ||
            column > font_->max_char_or_byte2)
            return 0;
        // Inside the table, a character the font lacks has all-zero metrics. A space has no ink
        // but does have a width, so it passes.
        if (const XCharStruct* glyph = Metrics(character);
            glyph && glyph->width == 0 && glyph->lbearing == 0 && glyph->rbearing == 0)
            return 0;
        return character;
    }

    // The character must be within the font's ranges, as CoreCharacter() ensures. Without a
    // per_char table all glyphs share max_bounds. With columns 32 to 126 there are 95 to a row, so
    // A (65) in the first row is entry 33.
    const XCharStruct* Metrics(char32_t character) const {
        if (!font_->per_char) return &font_->max_bounds;
        const unsigned columns = font_->max_char_or_byte2 - font_->min_char_or_byte2 + 1;
        return &font_->per_char[((character >> 8) - font_->min_byte1) * columns +
                                (character & 0xFF) - font_->min_char_or_byte2];
    }

    drawn::GlyphMask Render(char32_t character) const {
        const XCharStruct& metrics = *Metrics(character);
        drawn::GlyphMask mask;
        // The metrics are filled in before the early return below, so that a blank glyph still
        // moves the pen.
        mask.advance = metrics.width;
        mask.left = metrics.lbearing;
        mask.top = metrics.ascent;
        mask.width = metrics.rbearing - metrics.lbearing;
        mask.height = metrics.ascent + metrics.descent;
        if (mask.width <= 0 || mask.height <= 0) return mask;
        // Rows are padded to a multiple of four bytes: a glyph 5 pixels wide gets a stride of 8.
        mask.stride = (mask.width + 3) & ~3;
        mask.coverage.assign(static_cast<std::size_t>(mask.stride) * mask.height, 0);

        Connection& c = Connection::Get();
        const Pixmap bitmap = XCreatePixmap(c.display, c.root, static_cast<unsigned>(mask.width),
                                            static_cast<unsigned>(mask.height), 1);
        GC gc = XCreateGC(c.display, bitmap, 0, nullptr);
        // A new pixmap's contents are undefined, so it is cleared before the glyph is drawn.
        XSetForeground(c.display, gc, 0);
        XFillRectangle(c.display, bitmap, gc, 0, 0, static_cast<unsigned>(mask.width),
                       static_cast<unsigned>(mask.height));
        XSetForeground(c.display, gc, 1);
        XSetFont(c.display, gc, font_->fid);
        const XChar2b text{static_cast<unsigned char>(character >> 8),
                           static_cast<unsigned char>(character)};
        // The origin is shifted so that the leftmost ink falls in column 0 and the baseline
        // `ascent` rows down: with an lbearing of 1 the text is drawn at x = -1.
        XDrawString16(c.display, bitmap, gc, -metrics.lbearing, metrics.ascent, &text, 1);
        // The bitmap has one bit a pixel, so coverage is either nothing or full, without grey
        // edges. If no image comes back, the mask stays blank and keeps its advance.
        if (XImage* image = XGetImage(c.display, bitmap, 0, 0, static_cast<unsigned>(mask.width),
                                      static_cast<unsigned>(mask.height), 1, ZPixmap)) {
            for (int y = 0; y < mask.height; ++y)
                for (int x = 0; x < mask.width; ++x)
                    if (XGetPixel(image, x, y))
                        mask.coverage[static_cast<std::size_t>(y) * mask.stride + x] = 0xFF;
            XDestroyImage(image);
        }
        XFreeGC(c.display, gc);
        XFreePixmap(c.display, bitmap);
        return mask;
    }

    XFontStruct* font_; // owned
    std::unordered_map<char32_t, drawn::GlyphMask> glyphs_;
};

// Loaded at the first menu or box that needs it and kept for the run; null where even the
// server's font is missing.
CoreFont* ServerCoreFont() {
    // A failure is kept too: the null is remembered, so the font is not asked for again and the
    // message appears once.
    static const std::unique_ptr<CoreFont> font = []() -> std::unique_ptr<CoreFont> {
        XFontStruct* loaded = XLoadQueryFont(Connection::Get().display, "fixed");
        if (!loaded) {
            std::fprintf(stderr,
                         "%s: the X server has no font \"fixed\" either: menus and "
                         "messages show no text\n",
                         upcalls::ExecutableName());
            return nullptr;
        }
        return std::make_unique<CoreFont>(loaded);
    }();
    return font.get();
}

// Where the drawing libraries cannot be loaded, says so once, before the first menu or box.
void TellWhyPlain() {
    static const bool told = [] {
        std::string failure;
        if (!drawn::LoadLibraries(&failure))
            std::fprintf(stderr, "%s: %s: menus and messages show %s\n", upcalls::ExecutableName(),
                         failure.c_str(), CoreFontShows);
        return true;
    }();
    (void)told;
}

// The subpixel order the server reports for the primary output (else the first one lit), as
// the drivers read it from the panel; nullopt where it does not know. Asked at the first menu or
// box and kept for the run.
std::optional<drawn::TextRendering::Subpixel> PanelSubpixel() {
    using Subpixel = drawn::TextRendering::Subpixel;
    static const std::optional<Subpixel> order = []() -> std::optional<Subpixel> {
        Connection& c = Connection::Get();
        int event = 0, error = 0, major = 0, minor = 0;
        // The calls below for the current resources and the primary output need RandR 1.3.
        if (!XRRQueryExtension(c.display, &event, &error) ||
            !XRRQueryVersion(c.display, &major, &minor) || (major == 1 && minor < 3))
            return std::nullopt;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(c.display, c.root);
        if (!resources) return std::nullopt;
        const RROutput primary = XRRGetOutputPrimary(c.display, c.root);
        int found = SubPixelUnknown;
        bool lit = false;
        // Index -1 stands for the primary output, which may be None; the others follow in the
        // server's order until one is lit, that is, connected and driven by a CRTC.
        for (int i = -1; i < resources->noutput && !lit; ++i) {
            const RROutput output = i < 0 ? primary : resources->outputs[i];
            if (output == None) continue;
            if (XRROutputInfo* info = XRRGetOutputInfo(c.display, resources, output)) {
                lit = info->crtc != None && info->connection == RR_Connected;
                if (lit) found = info->subpixel_order;
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(resources);
        // "None" is a definite answer, a panel without subpixels, and gives grey; only an unknown
        // order leaves the choice open.
        switch (found) {
        case SubPixelHorizontalRGB:
            return Subpixel::Rgb;
        case SubPixelHorizontalBGR:
            return Subpixel::Bgr;
        case SubPixelVerticalRGB:
            return Subpixel::Vrgb;
        case SubPixelVerticalBGR:
            return Subpixel::Vbgr;
        case SubPixelNone:
            return Subpixel::Grey;
        default:
            return std::nullopt;
        }
    }();
    return order;
}

} // namespace

double UiScale() {
    static const double scale =
        UiScaleFor(ResourceDpi(), EnvironmentScaleFactor(), DesktopSettingsScaleFactor());
    return scale;
}

// Rounds to the nearest pixel, halves away from zero: 5 at a scale of 1.5 is 7.5 and gives 8. A
// small size can round to 0, so a caller that must see something sets its own minimum.
int Scaled(double pixelsAt96) {
    return static_cast<int>(std::lround(pixelsAt96 * UiScale()));
}

double UiFontPixelSize(const TForm* owner, const std::optional<DesktopFont>& desktopFont) {
    return desktop::UiFontPixelSize(owner, desktopFont, UiScale());
}

FontSet& UiFontFor(const TForm* owner, const DesktopLook& look, double zoom) {
    // Comes first so that the reason the libraries failed is printed before ServerCoreFont() can
    // add that the server has no font "either".
    TellWhyPlain();
    drawn::TextRendering rendering = look.text;
    rendering.panelSubpixel = PanelSubpixel();
    // The server's font is asked for only where no other can be had.
    return desktop::UiFontFor(owner, look.font, rendering, UiScale(), zoom,
                              []() -> drawn::FallbackFont* { return ServerCoreFont(); });
}

// --- canvas --------------------------------------------------------------------------------

Canvas::Canvas(Window, TSize size, bool withAlpha)
    : drawn::Canvas(size, withAlpha && Connection::Get().argbVisual),
      depth_(WithAlpha() ? 32 : Connection::Get().depth) {
    TellWhyPlain();
}

// The underline is one pixel at 96 dpi, scaled, and never thinner than one real pixel.
int Canvas::DrawText(FontSet& font, int x, int baseline, std::string_view text, Rgb colour,
                     std::optional<ByteRange> underline) {
    return drawn::Canvas::DrawText(font, x, baseline, text, colour, underline,
                                   std::max(1, Scaled(1)));
}

void Canvas::Show(Window window, Rect area) const {
    const TSize size = Size();
    const int left = std::max(0, area.x);
    const int top = std::max(0, area.y);
    const int right = std::min(size.Width, area.x + area.width);
    const int bottom = std::min(size.Height, area.y + area.height);
    // Nothing of the area lies on the canvas. Going on would turn a negative extent into a huge
    // unsigned one.
    if (right <= left || bottom <= top) return;
    Connection& c = Connection::Get();
    // The image header lives on the stack and borrows the canvas's pixels, so it must not go to
    // XDestroyImage, which would free them.
    XImage image{};
    image.width = size.Width;
    image.height = size.Height;
    image.format = ZPixmap;
    // XPutImage only reads the pixels.
    image.data = reinterpret_cast<char*>(const_cast<std::uint32_t*>(Pixels().data()));
    // Describes each pixel as a 32-bit word with its low byte first; Xlib reorders the bytes where
    // the server wants them otherwise.
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    // Must equal the window's depth, or the server refuses the image with BadMatch: 32 for a
    // canvas with alpha, else the connection's.
    image.depth = depth_;
    image.bytes_per_line = size.Width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    // Checks the fields and installs the image's access functions, so it has to follow the
    // assignments above.
    XInitImage(&image);
    GC gc = XCreateGC(c.display, window, 0, nullptr);
    // Source and target offsets are the same because the canvas and the window share their
    // top-left corner.
    XPutImage(c.display, window, gc, &image, left, top, left, top,
              static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
    XFreeGC(c.display, gc);
}

} // namespace forms::x11
