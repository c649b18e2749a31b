#include "Drawing.h"

#include "FontLibraries.h"
#include "forms/Form.h"
#include "forms/PixelScale.h"
#include "forms/Upcalls.h"
#include "forms/Utf8.h"
#include "forms/x11/desktop/DesktopScale.h"
#include "forms/x11/server/Connection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <string>

namespace forms::x11 {
namespace {

// The face shipped with the IPA fonts, proportional like the faces forms ask for.
constexpr const char* PreferredJapaneseFamily = "IPAPGothic";
constexpr double UiPointSize = 9;

XftColor XftColorOf(Rgb colour) {
    // The visual is 0xRRGGBB TrueColor (Connection checks), so a colour needs no allocation.
    XftColor xft{};
    xft.pixel = static_cast<unsigned long>(colour.r) << 16 |
                static_cast<unsigned long>(colour.g) << 8 | colour.b;
    xft.color = {static_cast<unsigned short>(colour.r * 257),
                 static_cast<unsigned short>(colour.g * 257),
                 static_cast<unsigned short>(colour.b * 257), 0xFFFF};
    return xft;
}

// Fontconfig's weight nearest to a CSS weight.
int FontconfigWeight(int css) {
    struct Step {
        int css;
        int fontconfig;
    };
    static constexpr Step steps[] = {
        {100, FC_WEIGHT_THIN},      {200, FC_WEIGHT_EXTRALIGHT}, {300, FC_WEIGHT_LIGHT},
        {350, FC_WEIGHT_DEMILIGHT}, {380, FC_WEIGHT_BOOK},       {400, FC_WEIGHT_REGULAR},
        {500, FC_WEIGHT_MEDIUM},    {600, FC_WEIGHT_DEMIBOLD},   {700, FC_WEIGHT_BOLD},
        {800, FC_WEIGHT_EXTRABOLD}, {900, FC_WEIGHT_BLACK},      {1000, FC_WEIGHT_EXTRABLACK}};
    const Step* nearest = &steps[0];
    for (const Step& step : steps)
        if (std::abs(step.css - css) < std::abs(nearest->css - css)) nearest = &step;
    return nearest->fontconfig;
}

// The X server's own font "fixed" (built into every server), for a run without any Xft font:
// the Latin letters, digits and signs of menus and boxes are drawn in it, the rest left out.
// Loaded at the first such menu or box and kept for the run; null where even it is missing.
const XFontStruct* ServerCoreFont() {
    struct Free {
        void operator()(XFontStruct* font) const {
            if (Connection::IsOpen()) XFreeFont(Connection::Get().display, font);
        }
    };
    static const std::unique_ptr<XFontStruct, Free> font = [] {
        std::unique_ptr<XFontStruct, Free> loaded(
            XLoadQueryFont(Connection::Get().display, "fixed"));
        if (!loaded)
            std::fprintf(stderr,
                         "%s: the X server has no font \"fixed\" either: menus and "
                         "messages show no text\n",
                         upcalls::ExecutableName());
        return loaded;
    }();
    return font.get();
}

// The character of the core font that shows `character`, or 0 where it has none: fullwidth
// forms (ｗ, ＾, ／) as their ASCII counterparts.
char32_t CoreCharacter(const XFontStruct& font, char32_t character) {
    if (character >= 0xFF01 && character <= 0xFF5E) character -= 0xFEE0;
    const unsigned row = character >> 8;
    const unsigned column = character & 0xFF;
    if (row < font.min_byte1 || row > font.max_byte1 || column < font.min_char_or_byte2 ||
        column > font.max_char_or_byte2)
        return 0;
    if (font.per_char) {
        const unsigned columns = font.max_char_or_byte2 - font.min_char_or_byte2 + 1;
        const XCharStruct& glyph =
            font.per_char[(row - font.min_byte1) * columns + column - font.min_char_or_byte2];
        if (glyph.width == 0 && glyph.lbearing == 0 && glyph.rbearing == 0) return 0;
    }
    return character;
}

std::vector<XChar2b> CoreText(std::span<const FcChar32> characters) {
    std::vector<XChar2b> text;
    text.reserve(characters.size());
    for (FcChar32 c : characters)
        text.push_back({static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
    return text;
}

} // namespace

// --- fonts ---------------------------------------------------------------------------------

FontSet::FontSet(const DesktopFont& face, double pixelSize) : libraries_(LoadFontLibraries()) {
    if (libraries_) Find(face, pixelSize);
    if (primary_) {
        ascent_ = primary_->ascent;
        descent_ = primary_->descent;
    } else if ((core_ = ServerCoreFont())) {
        ascent_ = core_->ascent;
        descent_ = core_->descent;
    } else {
        ascent_ = static_cast<int>(std::lround(pixelSize * 0.8));
        descent_ = static_cast<int>(std::lround(pixelSize * 0.2));
    }
}

void FontSet::Find(const DesktopFont& face, double pixelSize) {
    const FontLibraries& f = *libraries_;
    Connection& c = Connection::Get();
    f.XftInit(nullptr);
    request_ = f.FcPatternCreate();
    if (!request_) return;
    for (const std::string& family : face.families)
        if (!family.empty())
            f.FcPatternAddString(request_, FC_FAMILY,
                                 reinterpret_cast<const FcChar8*>(family.c_str()));
    if (face.weight != DesktopFont{}.weight)
        f.FcPatternAddInteger(request_, FC_WEIGHT, FontconfigWeight(face.weight));
    if (face.slant != DesktopFont::Slant::Roman)
        f.FcPatternAddInteger(request_, FC_SLANT,
                              face.slant == DesktopFont::Slant::Italic ? FC_SLANT_ITALIC
                                                                       : FC_SLANT_OBLIQUE);
    // Where the face is missing, a proportional Japanese face, then any Japanese one.
    f.FcPatternAddString(request_, FC_FAMILY,
                         reinterpret_cast<const FcChar8*>(PreferredJapaneseFamily));
    if (FcLangSet* japanese = f.FcLangSetCreate()) {
        f.FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
        f.FcPatternAddLangSet(request_, FC_LANG, japanese);
        f.FcLangSetDestroy(japanese);
    }
    f.FcPatternAddDouble(request_, FC_PIXEL_SIZE, pixelSize);
    f.FcPatternAddBool(request_, FC_ANTIALIAS, FcTrue);
    f.FcPatternAddInteger(request_, FC_HINT_STYLE, FC_HINT_SLIGHT);
    f.FcConfigSubstitute(nullptr, request_, FcMatchPattern);
    f.XftDefaultSubstitute(c.display, c.screen, request_);

    FcResult result = FcResultNoMatch;
    candidates_ = f.FcFontSort(nullptr, request_, FcTrue, nullptr, &result);
    if (candidates_) opened_.resize(static_cast<std::size_t>(candidates_->nfont));
    for (std::size_t i = 0; i < opened_.size() && !primary_; ++i)
        primary_ = Open(i);
    TellMissingJapanese();
}

bool FontSet::Covers(char32_t character) const {
    for (std::size_t i = 0; candidates_ && i < static_cast<std::size_t>(candidates_->nfont); ++i) {
        FcCharSet* charset = nullptr;
        if (libraries_->FcPatternGetCharSet(candidates_->fonts[i], FC_CHARSET, 0, &charset) ==
                FcResultMatch &&
            libraries_->FcCharSetHasChar(charset, character))
            return true;
    }
    return false;
}

// Without a Japanese face the text shows as boxes or not at all, which says nothing of why:
// once per run, one line says what is missing and what to install.
void FontSet::TellMissingJapanese() const {
    static bool told = false;
    if (told) return;
    struct Script {
        const char* name;
        char32_t sample;
    };
    constexpr Script scripts[] = {
        {"kana", U'\u30CC'}, {"kanji", U'\u9CE5'}, {"fullwidth forms", U'\uFF57'}};
    if (!primary_) {
        told = true;
        std::fprintf(stderr,
                     "%s: no font found: menus and messages show only their Latin letters and "
                     "digits, in the X server's font \"fixed\"; install the package "
                     "fonts-ipafont-gothic\n",
                     upcalls::ExecutableName());
        return;
    }
    std::string missing;
    for (const Script& script : scripts)
        if (!Covers(script.sample))
            missing += std::string(missing.empty() ? "" : ", ") + script.name;
    if (missing.empty()) return;
    told = true;
    std::fprintf(stderr,
                 "%s: no font covers Japanese (missing: %s): menus and messages show boxes or "
                 "gaps; install the package fonts-ipafont-gothic\n",
                 upcalls::ExecutableName(), missing.c_str());
}

FontSet::~FontSet() {
    if (!libraries_) return; // nothing was made
    if (Connection::IsOpen())
        for (const std::optional<XftFont*>& font : opened_)
            if (font && *font) libraries_->XftFontClose(Connection::Get().display, *font);
    if (candidates_) libraries_->FcFontSetDestroy(candidates_);
    if (request_) libraries_->FcPatternDestroy(request_);
}

XftFont* FontSet::Open(std::size_t candidate) {
    std::optional<XftFont*>& slot = opened_[candidate];
    if (!slot) {
        slot = nullptr;
        FcPattern* prepared =
            libraries_->FcFontRenderPrepare(nullptr, request_, candidates_->fonts[candidate]);
        if (prepared) {
            // On success the font owns the pattern.
            slot = libraries_->XftFontOpenPattern(Connection::Get().display, prepared);
            if (!*slot) libraries_->FcPatternDestroy(prepared);
        }
    }
    return *slot;
}

XftFont* FontSet::FontFor(FcChar32 character) {
    if (!primary_) return nullptr;
    const FontLibraries& f = *libraries_;
    if (f.XftCharExists(Connection::Get().display, primary_, character)) return primary_;
    for (std::size_t i = 0; i < opened_.size(); ++i) {
        FcCharSet* charset = nullptr;
        if (f.FcPatternGetCharSet(candidates_->fonts[i], FC_CHARSET, 0, &charset) !=
                FcResultMatch ||
            !f.FcCharSetHasChar(charset, character))
            continue;
        if (XftFont* font = Open(i)) return font;
    }
    return primary_; // nobody has it: the primary face's missing-glyph box
}

std::vector<FontSet::Run> FontSet::Shape(std::string_view utf8, std::optional<ByteRange> cut) {
    std::vector<Run> runs;
    Display* display = Connection::Get().display;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        char32_t character = DecodeUtf8(utf8, at);
        if (character < 0x20 || character == 0x7F) continue; // controls have no glyphs
        XftFont* font = FontFor(character);
        if (!font && core_ && !(character = CoreCharacter(*core_, character)))
            continue; // the core font lacks it: a gap, as no glyph stands for it
        const bool cutHere = cut && (start == cut->first || start == cut->second);
        if (runs.empty() || runs.back().font != font || cutHere)
            runs.push_back({font, {}, {start, start}, 0});
        runs.back().characters.push_back(character);
        runs.back().bytes.second = at;
    }
    for (Run& run : runs) {
        if (!run.font && core_) {
            const std::vector<XChar2b> text = CoreText(run.characters);
            run.advance = XTextWidth16(const_cast<XFontStruct*>(core_), text.data(),
                                       static_cast<int>(text.size()));
            continue;
        }
        if (!run.font) continue;
        XGlyphInfo extents{};
        libraries_->XftTextExtents32(display, run.font, run.characters.data(),
                                     static_cast<int>(run.characters.size()), &extents);
        run.advance = extents.xOff;
    }
    return runs;
}

int FontSet::Width(std::string_view utf8) {
    int width = 0;
    for (const Run& run : Shape(utf8))
        width += run.advance;
    return width;
}

double UiScale() {
    static const double scale =
        UiScaleFor(ResourceDpi(), EnvironmentScaleFactor(), DesktopSettingsScaleFactor());
    return scale;
}

int Scaled(double pixelsAt96) {
    return static_cast<int>(std::lround(pixelsAt96 * UiScale()));
}

namespace {

// The face and the pixel size of UiFontFor, before any zoom.
std::pair<DesktopFont, double> UiFace(const TForm* owner,
                                      const std::optional<DesktopFont>& desktopFont) {
    DesktopFont face;
    double points = UiPointSize;
    double pixelSize = 0;
    if (desktopFont) {
        face = *desktopFont;
        if (face.size > 0 && face.sizeInPixels) pixelSize = face.size * UiScale();
        if (face.size > 0 && !face.sizeInPixels) points = face.size;
    } else {
        if (!owner) owner = upcalls::MainForm();
        if (owner && !owner->Font.Name.empty()) face.families = {owner->Font.Name};
    }
    if (pixelSize <= 0) pixelSize = points * 96 / 72 * UiScale();
    return {std::move(face), pixelSize};
}

} // namespace

double UiFontPixelSize(const TForm* owner, const std::optional<DesktopFont>& desktopFont) {
    return UiFace(owner, desktopFont).second;
}

FontSet& UiFontFor(const TForm* owner, const std::optional<DesktopFont>& desktopFont, double zoom) {
    auto [face, pixelSize] = UiFace(owner, desktopFont);
    if (zoom != 1) pixelSize *= zoom;

    // Closed at exit; the connection they were opened on stays open until the process ends.
    static std::map<std::string, std::unique_ptr<FontSet>, std::less<>> faces;
    std::string key;
    for (const std::string& family : face.families)
        key += family + ',';
    key += ' ' + std::to_string(pixelSize) + ' ' + std::to_string(face.weight) + ' ' +
           std::to_string(static_cast<int>(face.slant));
    auto found = faces.find(key);
    if (found == faces.end())
        found = faces.emplace(std::move(key), std::make_unique<FontSet>(face, pixelSize)).first;
    return *found->second;
}

// --- canvas --------------------------------------------------------------------------------

Canvas::Canvas(Window window, TSize size, bool withAlpha)
    : libraries_(LoadFontLibraries()), size_(size) {
    Connection& c = Connection::Get();
    const bool alpha = withAlpha && c.argbVisual;
    depth_ = alpha ? 32 : c.depth;
    opaque_ = alpha ? 0xFF000000ul : 0;
    pixmap_ = XCreatePixmap(c.display, window, static_cast<unsigned>(size.Width),
                            static_cast<unsigned>(size.Height), static_cast<unsigned>(depth_));
    gc_ = XCreateGC(c.display, pixmap_, 0, nullptr);
    if (libraries_)
        draw_ = libraries_->XftDrawCreate(c.display, pixmap_, alpha ? c.argbVisual : c.visual,
                                          alpha ? c.argbColormap : c.colormap);
}

Canvas::~Canvas() {
    Display* display = Connection::Get().display;
    if (draw_) libraries_->XftDrawDestroy(draw_);
    XFreeGC(display, gc_);
    XFreePixmap(display, pixmap_);
}

void Canvas::FillRect(Rect area, Rgb colour) {
    if (area.width <= 0 || area.height <= 0) return;
    const XftColor xft = XftColorOf(colour);
    if (draw_) {
        libraries_->XftDrawRect(draw_, &xft, area.x, area.y, static_cast<unsigned>(area.width),
                                static_cast<unsigned>(area.height));
        return;
    }
    Display* display = Connection::Get().display;
    XSetForeground(display, gc_, xft.pixel | opaque_);
    XFillRectangle(display, pixmap_, gc_, area.x, area.y, static_cast<unsigned>(area.width),
                   static_cast<unsigned>(area.height));
}

void Canvas::FillConvexPolygon(std::span<const PointF> outline, Rgb colour) {
    if (outline.size() < 3) return;
    Display* display = Connection::Get().display;
    const Picture target = draw_ ? libraries_->XftDrawPicture(draw_) : None;
    if (target == None) {
        std::vector<XPoint> points;
        for (const PointF& p : outline)
            points.push_back(
                {static_cast<short>(std::lround(p.x)), static_cast<short>(std::lround(p.y))});
        XSetForeground(display, gc_, XftColorOf(colour).pixel | opaque_);
        XFillPolygon(display, pixmap_, gc_, points.data(), static_cast<int>(points.size()), Convex,
                     CoordModeOrigin);
        return;
    }
    // A fan from the first point covers a convex outline exactly, and the server rasterizes
    // it with anti-aliased edges into one mask.
    auto fixed = [](double v) { return static_cast<XFixed>(std::lround(v * 65536)); };
    std::vector<XPointFixed> points;
    points.reserve(outline.size());
    for (const PointF& p : outline)
        points.push_back({fixed(p.x), fixed(p.y)});
    const FontLibraries& f = *libraries_;
    const XRenderColor fill = XftColorOf(colour).color;
    const Picture source = f.XRenderCreateSolidFill(display, &fill);
    f.XRenderCompositeTriFan(display, PictOpOver, source, target,
                             f.XRenderFindStandardFormat(display, PictStandardA8), 0, 0,
                             points.data(), static_cast<int>(points.size()));
    f.XRenderFreePicture(display, source);
}

namespace {

// Points along an arc around `centre`, from `from` radians to `to`, both ends included.
void AppendArc(std::vector<PointF>& outline, PointF centre, double radiusX, double radiusY,
               double from, double to) {
    const double sweep = std::abs(to - from);
    const int steps = std::max(2, static_cast<int>(std::ceil(sweep / (std::numbers::pi / 16))));
    for (int i = 0; i <= steps; ++i) {
        const double angle = from + (to - from) * i / steps;
        outline.push_back(
            {centre.x + radiusX * std::cos(angle), centre.y + radiusY * std::sin(angle)});
    }
}

} // namespace

void Canvas::FillRoundedRect(double x, double y, double width, double height, double radius,
                             Rgb colour) {
    radius = std::min({radius, width / 2, height / 2});
    if (radius <= 0) {
        const PointF corners[] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}};
        FillConvexPolygon(corners, colour);
        return;
    }
    constexpr double pi = std::numbers::pi;
    std::vector<PointF> outline;
    AppendArc(outline, {x + width - radius, y + radius}, radius, radius, -pi / 2, 0);
    AppendArc(outline, {x + width - radius, y + height - radius}, radius, radius, 0, pi / 2);
    AppendArc(outline, {x + radius, y + height - radius}, radius, radius, pi / 2, pi);
    AppendArc(outline, {x + radius, y + radius}, radius, radius, pi, 3 * pi / 2);
    FillConvexPolygon(outline, colour);
}

void Canvas::FillEllipse(PointF centre, double radiusX, double radiusY, Rgb colour) {
    std::vector<PointF> outline;
    AppendArc(outline, centre, radiusX, radiusY, 0, 2 * std::numbers::pi);
    outline.pop_back(); // the last point repeats the first
    FillConvexPolygon(outline, colour);
}

void Canvas::StrokePolyline(std::span<const PointF> points, double width, Rgb colour) {
    const double half = width / 2;
    // Convex pieces: a band along each segment and a disc at each point, for round joins and
    // ends alike.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PointF a = points[i];
        const PointF b = points[i + 1];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        if (length <= 0) continue;
        const PointF normal{-(b.y - a.y) / length * half, (b.x - a.x) / length * half};
        const PointF band[] = {{a.x + normal.x, a.y + normal.y},
                               {b.x + normal.x, b.y + normal.y},
                               {b.x - normal.x, b.y - normal.y},
                               {a.x - normal.x, a.y - normal.y}};
        FillConvexPolygon(band, colour);
    }
    for (const PointF& p : points)
        FillEllipse(p, half, half, colour);
}

int Canvas::DrawText(FontSet& font, int x, int baseline, std::string_view text, Rgb colour,
                     std::optional<ByteRange> underline) {
    const XftColor xft = XftColorOf(colour);
    const int thickness = std::max(1, Scaled(1));
    const int underlineY = baseline + std::max(1, (font.Descent() + 1) / 2);
    int pen = x;
    for (const FontSet::Run& run : font.Shape(text, underline)) {
        if (run.font && draw_)
            libraries_->XftDrawString32(draw_, &xft, run.font, pen, baseline, run.characters.data(),
                                        static_cast<int>(run.characters.size()));
        if (!run.font && font.CoreFont()) {
            Display* display = Connection::Get().display;
            const std::vector<XChar2b> core = CoreText(run.characters);
            XSetFont(display, gc_, font.CoreFont()->fid);
            XSetForeground(display, gc_, xft.pixel | opaque_);
            XDrawString16(display, pixmap_, gc_, pen, baseline, core.data(),
                          static_cast<int>(core.size()));
        }
        if (underline && run.bytes.first >= underline->first &&
            run.bytes.second <= underline->second)
            FillRect({pen, underlineY, run.advance, thickness}, colour);
        pen += run.advance;
    }
    return pen - x;
}

void Canvas::PutPixels(std::span<const std::uint32_t> pixels, int width) {
    Connection::Get().PutPixels(pixmap_, gc_, pixels, width, 0, 0, depth_);
}

void Canvas::Show(Window window, Rect area) const {
    if (area.width <= 0 || area.height <= 0) return;
    XCopyArea(Connection::Get().display, pixmap_, window, gc_, area.x, area.y,
              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), area.x,
              area.y);
}

} // namespace forms::x11
