#include "Font.h"

#include "Libraries.h"
#include "forms/Upcalls.h"
#include "forms/Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace forms::drawn {
namespace {

// "; install the package P" for the application's fallback face, or nothing where it names none.
std::string InstallAdvice() {
    const std::string package = upcalls::FallbackFontPackage();
    return package.empty() ? std::string() : "; install the package " + package;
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
    // Only a strictly nearer step replaces the current one, so a tie goes to the lighter: 450 lies
    // 50 from both 400 and 500 and gives the regular weight. Weights beyond the table take its
    // first or last step.
    const Step* nearest = &steps[0];
    for (const Step& step : steps)
        if (std::abs(step.css - css) < std::abs(nearest->css - css)) nearest = &step;
    return nearest->fontconfig;
}

int FontconfigOrder(TextRendering::Subpixel order) {
    using Subpixel = TextRendering::Subpixel;
    constexpr int orders[] = {FC_RGBA_NONE, FC_RGBA_RGB, FC_RGBA_BGR, FC_RGBA_VRGB, FC_RGBA_VBGR};
    static_assert(std::size(orders) == std::size_t(Subpixel::Vbgr) + 1);
    return orders[std::size_t(order)];
}

// The desktop's rendering into the request, before fontconfig's configuration, which can still
// assign its own values (a rule that only appends, as the distributions' defaults do, leaves
// the desktop's first). Anti-aliasing and slight hinting where the desktop says nothing.
void AddRendering(const Libraries& f, FcPattern* request, const TextRendering& rendering) {
    using HintStyle = TextRendering::HintStyle;
    using LcdFilter = TextRendering::LcdFilter;
    f.FcPatternAddBool(request, FC_ANTIALIAS, rendering.antialias.value_or(true));
    constexpr int styles[] = {FC_HINT_NONE, FC_HINT_SLIGHT, FC_HINT_MEDIUM, FC_HINT_FULL};
    static_assert(std::size(styles) == std::size_t(HintStyle::Full) + 1);
    f.FcPatternAddInteger(request, FC_HINT_STYLE,
                          styles[std::size_t(rendering.hintStyle.value_or(HintStyle::Slight))]);
    if (rendering.hinting) f.FcPatternAddBool(request, FC_HINTING, *rendering.hinting);
    if (rendering.autohint) f.FcPatternAddBool(request, FC_AUTOHINT, *rendering.autohint);
    if (rendering.subpixel)
        f.FcPatternAddInteger(request, FC_RGBA, FontconfigOrder(*rendering.subpixel));
    if (rendering.lcdFilter) {
        constexpr int filters[] = {FC_LCD_NONE, FC_LCD_DEFAULT, FC_LCD_LIGHT, FC_LCD_LEGACY};
        static_assert(std::size(filters) == std::size_t(LcdFilter::Legacy) + 1);
        f.FcPatternAddInteger(request, FC_LCD_FILTER, filters[std::size_t(*rendering.lcdFilter)]);
    }
}

FT_LcdFilter FreeTypeLcdFilter(int fontconfig) {
    switch (fontconfig) {
    case FC_LCD_NONE:
        return FT_LCD_FILTER_NONE;
    case FC_LCD_LIGHT:
        return FT_LCD_FILTER_LIGHT;
    case FC_LCD_LEGACY:
        return FT_LCD_FILTER_LEGACY;
    default:
        return FT_LCD_FILTER_DEFAULT;
    }
}

// A coverage word as pixman's component-alpha masks hold it: the alpha is the green's, which
// only the alpha of a canvas with one sees.
std::uint32_t SubpixelWord(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t{green} << 24 | std::uint32_t{red} << 16 | std::uint32_t{green} << 8 | blue;
}

} // namespace

// A face opened from one of fontconfig's candidates, rendered as the pattern prepared for it
// asks: anti-aliased or not, in grey or by subpixels (in the panel's order, through its LCD
// filter), its hinting and hint style, its embedded bitmaps or not, its transform (a synthetic
// oblique or a user's matrix) and its synthetic bold.
struct FontSet::OpenFace {
    const Libraries& f;
    FcPattern* pattern = nullptr; // owned
    FcCharSet* charset = nullptr; // the candidate's, owned by fontconfig's list
    FT_Face face = nullptr;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    FT_Render_Mode renderMode = FT_RENDER_MODE_NORMAL;
    int subpixelOrder = FC_RGBA_NONE; // where renderMode is an LCD one
    FT_LcdFilter lcdFilter = FT_LCD_FILTER_DEFAULT;
    bool embolden = false; // fontconfig's bold for a face that has none in the weight asked for
    // Glyph hands out references into this map; they stay valid while it grows, because an
    // unordered_map does not move its elements.
    std::unordered_map<unsigned, GlyphMask> glyphs; // by glyph index

    OpenFace(const Libraries& libraries, FcPattern* prepared) : f(libraries), pattern(prepared) {}
    ~OpenFace() {
        // Load can fail before a face exists, so only the pattern is certain to be there.
        if (face) f.FT_Done_Face(face);
        f.FcPatternDestroy(pattern);
    }
    OpenFace(const OpenFace&) = delete;
    OpenFace& operator=(const OpenFace&) = delete;

    bool Flag(const char* name, bool absent) const {
        FcBool value = absent;
        return f.FcPatternGetBool(pattern, name, 0, &value) == FcResultMatch ? value != FcFalse
                                                                             : absent;
    }
    int Integer(const char* name, int absent) const {
        int value = absent;
        return f.FcPatternGetInteger(pattern, name, 0, &value) == FcResultMatch ? value : absent;
    }

    bool Subpixel() const {
        return renderMode == FT_RENDER_MODE_LCD || renderMode == FT_RENDER_MODE_LCD_V;
    }

    // The pattern's matrix on the face; false where it has none or the identity.
    bool Transform() {
        FcMatrix* matrix = nullptr;
        if (f.FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) != FcResultMatch || !matrix)
            return false;
        auto fixed = [](double v) { return static_cast<FT_Fixed>(std::lround(v * 0x10000)); };
        FT_Matrix transform{fixed(matrix->xx), fixed(matrix->xy), fixed(matrix->yx),
                            fixed(matrix->yy)};
        if (transform.xx == 0x10000 && transform.xy == 0 && transform.yx == 0 &&
            transform.yy == 0x10000)
            return false;
        f.FT_Set_Transform(face, &transform, nullptr);
        return true;
    }

    bool Load() {
        FcChar8* file = nullptr;
        int index = 0;
        double pixelSize = 0;
        double aspect = 1;
        if (f.FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return false;
        f.FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
        if (f.FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixelSize) != FcResultMatch)
            return false;
        f.FcPatternGetDouble(pattern, FC_ASPECT, 0, &aspect);
        if (f.FT_New_Face(f.freetype, reinterpret_cast<const char*>(file), index, &face) != 0) {
            face = nullptr;
            return false;
        }
        if (f.FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(pixelSize * aspect * 64),
                               static_cast<FT_F26Dot6>(pixelSize * 64), 0, 0) != 0)
            return false;

        const bool antialias = Flag(FC_ANTIALIAS, true);
        const bool hinting = Flag(FC_HINTING, true);
        const int hintStyle = Integer(FC_HINT_STYLE, FC_HINT_FULL);
        const int order = antialias ? Integer(FC_RGBA, FC_RGBA_UNKNOWN) : FC_RGBA_NONE;
        const bool horizontal = order == FC_RGBA_RGB || order == FC_RGBA_BGR;
        const bool vertical = order == FC_RGBA_VRGB || order == FC_RGBA_VBGR;
        // A bitmap cannot be transformed, nor (unless asked for) anti-aliased.
        const bool transformed = Transform();
        if ((antialias && !Flag(FC_EMBEDDED_BITMAP, false)) || transformed)
            loadFlags |= FT_LOAD_NO_BITMAP;
        if (!hinting || hintStyle == FC_HINT_NONE)
            loadFlags |= FT_LOAD_NO_HINTING;
        else if (!antialias)
            loadFlags |= FT_LOAD_TARGET_MONO;
        else if (hintStyle == FC_HINT_SLIGHT)
            loadFlags |= FT_LOAD_TARGET_LIGHT;
        else if (horizontal)
            loadFlags |= FT_LOAD_TARGET_LCD;
        else if (vertical)
            loadFlags |= FT_LOAD_TARGET_LCD_V;
        if (Flag(FC_AUTOHINT, false)) loadFlags |= FT_LOAD_FORCE_AUTOHINT;
        if (!Flag(FC_GLOBAL_ADVANCE, true)) loadFlags |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
        renderMode = !antialias   ? FT_RENDER_MODE_MONO
                     : horizontal ? FT_RENDER_MODE_LCD
                     : vertical   ? FT_RENDER_MODE_LCD_V
                                  : FT_RENDER_MODE_NORMAL;
        subpixelOrder = order;
        lcdFilter = FreeTypeLcdFilter(Integer(FC_LCD_FILTER, FC_LCD_DEFAULT));
        embolden = Flag(FC_EMBOLDEN, false);
        return true;
    }

    const GlyphMask& Glyph(unsigned index) {
        auto found = glyphs.find(index);
        if (found != glyphs.end()) return found->second;
        GlyphMask& mask = glyphs[index];
        if (f.FT_Load_Glyph(face, index, loadFlags) != 0) return mask; // draws nothing
        FT_GlyphSlot slot = face->glyph;
        // Outlines only, as bitmaps cannot be; the advance grows with the strokes.
        if (embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) f.FT_GlyphSlot_Embolden(slot);
        mask.advance = static_cast<int>(((slot->advance.x + 32) & -64) >> 6);
        if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
            // The filter belongs to the library, not the face: set for each glyph, as faces may
            // differ. A FreeType without the filters (rendering subpixels its own way, as
            // Harmony does) refuses it, which changes nothing.
            if (Subpixel()) f.FT_Library_SetLcdFilter(f.freetype, lcdFilter);
            if (f.FT_Render_Glyph(slot, renderMode) != 0) return mask;
        }
        const FT_Bitmap& bitmap = slot->bitmap;
        mask.left = slot->bitmap_left;
        mask.top = slot->bitmap_top;
        mask.width = static_cast<int>(bitmap.width);
        mask.height = static_cast<int>(bitmap.rows);
        if (bitmap.pixel_mode == FT_PIXEL_MODE_LCD) mask.width /= 3;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_LCD_V) mask.height /= 3;
        // In a subpixel face every glyph is in words, an embedded bitmap's too, so that a run
        // goes through one mask.
        mask.subpixel = Subpixel();
        const int bytesPerPixel = mask.subpixel ? 4 : 1;
        mask.stride = (mask.width * bytesPerPixel + 3) & ~3;
        mask.coverage.assign(static_cast<std::size_t>(mask.stride) * mask.height, 0);
        // FreeType's subpixels go left to right (top to bottom): red first, unless the panel's
        // order is blue first.
        const bool blueFirst = subpixelOrder == FC_RGBA_BGR || subpixelOrder == FC_RGBA_VBGR;
        for (int y = 0; y < mask.height; ++y) {
            const int rows = bitmap.pixel_mode == FT_PIXEL_MODE_LCD_V ? 3 : 1;
            auto row = [&](int subrow) {
                return bitmap.buffer +
                       static_cast<std::ptrdiff_t>(y * rows + subrow) * bitmap.pitch;
            };
            std::uint8_t* out = &mask.coverage[static_cast<std::size_t>(y) * mask.stride];
            for (int x = 0; x < mask.width; ++x) {
                std::uint8_t sub[3] = {};
                switch (bitmap.pixel_mode) {
                case FT_PIXEL_MODE_MONO:
                    sub[0] = (row(0)[x >> 3] & (0x80 >> (x & 7))) ? 0xFF : 0;
                    sub[1] = sub[2] = sub[0];
                    break;
                case FT_PIXEL_MODE_GRAY:
                    sub[0] = sub[1] = sub[2] = row(0)[x];
                    break;
                case FT_PIXEL_MODE_LCD:
                    for (int i = 0; i < 3; ++i)
                        sub[i] = row(0)[3 * x + i];
                    break;
                case FT_PIXEL_MODE_LCD_V:
                    for (int i = 0; i < 3; ++i)
                        sub[i] = row(i)[x];
                    break;
                default: // colour glyphs: none of the faces asked for has them
                    break;
                }
                if (!mask.subpixel) {
                    out[x] = sub[1];
                    continue;
                }
                const std::uint32_t word = blueFirst ? SubpixelWord(sub[2], sub[1], sub[0])
                                                     : SubpixelWord(sub[0], sub[1], sub[2]);
                std::memcpy(out + 4 * x, &word, sizeof word);
            }
        }
        return mask;
    }
};

FontSet::FontSet(const Face& face, double pixelSize, FallbackSource fallback)
    : libraries_(LoadLibraries()) {
    if (libraries_) Find(face, pixelSize);
    // The source is called only when no face was opened, whether the libraries or the fonts are
    // lacking.
    if (!primary_ && fallback) fallback_ = fallback();
    // Comes after the fallback is chosen, because the message says what the fallback shows.
    if (libraries_) TellMissingJapanese();
    if (primary_) {
        ascent_ = static_cast<int>(primary_->face->size->metrics.ascender >> 6);
        // FreeType's descender is negative below the baseline. Shifting before negating rounds the
        // descent up: -208 (-3.25 pixels) becomes -4, so the descent is 4 and no tail is cut.
        descent_ = static_cast<int>(-(primary_->face->size->metrics.descender >> 6));
    } else if (fallback_) {
        ascent_ = fallback_->Ascent();
        descent_ = fallback_->Descent();
    } else {
        // With nothing to draw text, lines still get a height: a size of 16 gives 13 above the
        // baseline and 3 below.
        ascent_ = static_cast<int>(std::lround(pixelSize * 0.8));
        descent_ = static_cast<int>(std::lround(pixelSize * 0.2));
    }
}

void FontSet::Find(const Face& face, double pixelSize) {
    const Libraries& f = *libraries_;
    cache_ = f.pixman_glyph_cache_create();
    request_ = f.FcPatternCreate();
    if (!request_ || !cache_) return;
    for (const std::string& family : face.families)
        if (!family.empty())
            f.FcPatternAddString(request_, FC_FAMILY,
                                 reinterpret_cast<const FcChar8*>(family.c_str()));
    if (face.weight != Face{}.weight)
        f.FcPatternAddInteger(request_, FC_WEIGHT, FontconfigWeight(face.weight));
    if (face.slant != Face::Slant::Roman)
        f.FcPatternAddInteger(request_, FC_SLANT,
                              face.slant == Face::Slant::Italic ? FC_SLANT_ITALIC
                                                                : FC_SLANT_OBLIQUE);
    // Where the face is missing, the application's fallback face, then any Japanese one.
    if (const std::string fallback = upcalls::FallbackFontName(); !fallback.empty())
        f.FcPatternAddString(request_, FC_FAMILY,
                             reinterpret_cast<const FcChar8*>(fallback.c_str()));
    if (FcLangSet* japanese = f.FcLangSetCreate()) {
        f.FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
        f.FcPatternAddLangSet(request_, FC_LANG, japanese);
        f.FcLangSetDestroy(japanese);
    }
    f.FcPatternAddDouble(request_, FC_PIXEL_SIZE, pixelSize);
    AddRendering(f, request_, face.rendering);
    f.FcConfigSubstitute(nullptr, request_, FcMatchPattern);
    if (int order = 0; face.rendering.panelSubpixel &&
                       f.FcPatternGetInteger(request_, FC_RGBA, 0, &order) != FcResultMatch)
        f.FcPatternAddInteger(request_, FC_RGBA, FontconfigOrder(*face.rendering.panelSubpixel));
    f.FcDefaultSubstitute(request_);

    FcResult result = FcResultNoMatch;
    candidates_ = f.FcFontSort(nullptr, request_, FcTrue, nullptr, &result);
    if (candidates_) opened_.resize(static_cast<std::size_t>(candidates_->nfont));
    for (std::size_t i = 0; i < opened_.size() && !primary_; ++i)
        primary_ = Open(i);
}

bool FontSet::Covers(char32_t character) const {
    // Reads the character sets fontconfig has on record, so no font file is opened. With no
    // candidates the loop does not run and the answer is false.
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
    // Shared by every FontSet in the process. It stays false while nothing is missing, so a later
    // set with other candidates is still checked.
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
        const std::string shows = fallback_ ? fallback_->Shows() : "no text";
        std::fprintf(stderr, "%s: no font found: menus and messages show %s%s\n",
                     upcalls::ExecutableName(), shows.c_str(), InstallAdvice().c_str());
        return;
    }
    std::string missing;
    // One sample character stands for each script; with the first two lacking, the list reads
    // "kana, kanji".
    for (const Script& script : scripts)
        if (!Covers(script.sample))
            missing += std::string(missing.empty() ? "" : ", ") + script.name;
    if (missing.empty()) return;
    told = true;
    std::fprintf(stderr,
                 "%s: no font covers Japanese (missing: %s): menus and messages show boxes or "
                 "gaps%s\n",
                 upcalls::ExecutableName(), missing.c_str(), InstallAdvice().c_str());
}

FontSet::~FontSet() {
    if (!libraries_) return; // nothing was made
    // The faces go first: they borrow their character sets from the candidates freed next.
    opened_.clear();
    if (candidates_) libraries_->FcFontSetDestroy(candidates_);
    if (request_) libraries_->FcPatternDestroy(request_);
    if (cache_) libraries_->pixman_glyph_cache_destroy(cache_);
}

FontSet::OpenFace* FontSet::Open(std::size_t candidate) {
    // Two levels: an empty optional means not tried, a null pointer inside it means tried and
    // failed. A candidate that does not open is therefore never tried twice.
    std::optional<std::unique_ptr<OpenFace>>& slot = opened_[candidate];
    if (!slot) {
        slot.emplace();
        // Merges the request with the candidate's own properties into a new pattern that the
        // caller must destroy; OpenFace takes that over.
        FcPattern* prepared =
            libraries_->FcFontRenderPrepare(nullptr, request_, candidates_->fonts[candidate]);
        if (prepared) {
            auto face = std::make_unique<OpenFace>(*libraries_, prepared); // owns the pattern
            libraries_->FcPatternGetCharSet(candidates_->fonts[candidate], FC_CHARSET, 0,
                                            &face->charset);
            if (face->Load()) *slot = std::move(face);
        }
    }
    return slot->get();
}

FontSet::OpenFace* FontSet::FaceFor(char32_t character) {
    if (!primary_) return nullptr;
    const Libraries& f = *libraries_;
    // The primary face is asked first, so text it covers stays in one face and the candidates are
    // not searched.
    if (primary_->charset && f.FcCharSetHasChar(primary_->charset, character)) return primary_;
    for (std::size_t i = 0; i < opened_.size(); ++i) {
        FcCharSet* charset = nullptr;
        if (f.FcPatternGetCharSet(candidates_->fonts[i], FC_CHARSET, 0, &charset) !=
                FcResultMatch ||
            !f.FcCharSetHasChar(charset, character))
            continue;
        // Opened only once its character set is known to have the character; if opening fails, the
        // search goes on with the next candidate.
        if (OpenFace* face = Open(i)) return face;
    }
    return primary_; // nobody has it: the primary face's missing-glyph box
}

std::vector<FontSet::Run> FontSet::Shape(std::string_view utf8, std::optional<ByteRange> cut) {
    std::vector<Run> runs;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t start = at;
        // DecodeUtf8 moves `at` past the character; the loop has no other step.
        const char32_t character = DecodeUtf8(utf8, at);
        if (character < 0x20 || character == 0x7F) continue; // controls have no glyphs
        OpenFace* face = FaceFor(character);
        // Without a face the character itself serves as the glyph number, which is what the
        // fallback's Glyph is asked for.
        unsigned glyph = character;
        if (face)
            glyph = libraries_->FcFreeTypeCharIndex(face->face, character);
        else if (!fallback_ || !fallback_->Glyph(character))
            continue; // the fallback lacks it: a gap, as no glyph stands for it
        // A run starts at both ends of `cut`, so its characters never share a run with their
        // neighbours: cutting {2, 3} from "abcd" in one face gives the bytes 0 to 2, 2 to 3 and 3
        // to 4.
        const bool cutHere = cut && (start == cut->first || start == cut->second);
        if (runs.empty() || runs.back().face != face || cutHere)
            runs.push_back({face, {}, {start, start}, 0});
        runs.back().glyphs.push_back(glyph);
        runs.back().bytes.second = at;
    }
    // A glyph with no mask adds nothing to the advance.
    for (Run& run : runs)
        for (unsigned glyph : run.glyphs)
            if (const GlyphMask* mask = Glyph(run, glyph)) run.advance += mask->advance;
    return runs;
}

const GlyphMask* FontSet::Glyph(const Run& run, unsigned glyph) {
    // Points into the face's own cache, so the caller must not keep it beyond the set.
    if (run.face) return &run.face->Glyph(glyph);
    return fallback_ ? fallback_->Glyph(glyph) : nullptr;
}

int FontSet::Width(std::string_view utf8) {
    int width = 0;
    // Glyph advances are whole pixels and are not adjusted between neighbours, so a text shaped
    // with a cut is as wide as this one without.
    for (const Run& run : Shape(utf8))
        width += run.advance;
    return width;
}

} // namespace forms::drawn
