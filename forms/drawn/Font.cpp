/*
 * Finds faces through fontconfig, opens them with FreeType and turns UTF-8 text into runs of
 * glyphs with their advances. The constructor sorts the candidates and takes the first that opens
 * as the primary face; where there is none, it asks the fallback source instead. Shape picks a
 * face for each character through FaceFor, which opens further candidates only when a character
 * needs them, and Width adds up the runs. Opened faces and the masks they render are kept as long
 * as the set, so measuring a text again renders nothing anew.
 */
#include "Font.h"

#include "Libraries.h"
#include "forms/Upcalls.h"
#include "forms/Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace

// A face opened from one of fontconfig's candidates, rendered as the pattern prepared for it
// asks: anti-aliased or not, its hinting and hint style, its embedded bitmaps or not.
struct FontSet::OpenFace {
    const Libraries& f;
    FcPattern* pattern = nullptr; // owned
    FcCharSet* charset = nullptr; // the candidate's, owned by fontconfig's list
    FT_Face face = nullptr;
    FT_Int32 loadFlags = FT_LOAD_DEFAULT;
    FT_Render_Mode renderMode = FT_RENDER_MODE_NORMAL;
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

    // `absent` is the answer when the pattern has no such property or holds it as another type.
    bool Flag(const char* name, bool absent) const {
        FcBool value = absent;
        return f.FcPatternGetBool(pattern, name, 0, &value) == FcResultMatch ? value != FcFalse
                                                                             : absent;
    }

    // On false the object may be half set up; Open then drops it and the destructor releases what
    // was made.
    bool Load() {
        FcChar8* file = nullptr;
        int index = 0;
        double pixelSize = 0;
        double aspect = 1;
        // The string belongs to the pattern and must not be freed here.
        if (f.FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return false;
        f.FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
        if (f.FcPatternGetDouble(pattern, FC_PIXEL_SIZE, 0, &pixelSize) != FcResultMatch)
            return false;
        f.FcPatternGetDouble(pattern, FC_ASPECT, 0, &aspect);
        if (f.FT_New_Face(f.freetype, reinterpret_cast<const char*>(file), index, &face) != 0) {
            face = nullptr;
            return false;
        }
        // Sizes are in 64ths of a point, and a resolution of 0 means 72 dpi, where a point is a
        // pixel: 13.5 pixels become 864. The aspect stretches the width only.
        if (f.FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(pixelSize * aspect * 64),
                               static_cast<FT_F26Dot6>(pixelSize * 64), 0, 0) != 0)
            return false;

        const bool antialias = Flag(FC_ANTIALIAS, true);
        const bool hinting = Flag(FC_HINTING, true);
        int hintStyle = FC_HINT_FULL;
        f.FcPatternGetInteger(pattern, FC_HINT_STYLE, 0, &hintStyle);
        // Embedded bitmaps are refused only for anti-aliased text; plain text may use them
        // whatever the pattern says.
        if (antialias && !Flag(FC_EMBEDDED_BITMAP, false)) loadFlags |= FT_LOAD_NO_BITMAP;
        // The order matters: switched-off hinting wins over every style, and plain text needs the
        // mono target whatever its style. Medium and full hinting of anti-aliased text keep the
        // default target.
        if (!hinting || hintStyle == FC_HINT_NONE)
            loadFlags |= FT_LOAD_NO_HINTING;
        else if (!antialias)
            loadFlags |= FT_LOAD_TARGET_MONO;
        else if (hintStyle == FC_HINT_SLIGHT)
            loadFlags |= FT_LOAD_TARGET_LIGHT;
        if (Flag(FC_AUTOHINT, false)) loadFlags |= FT_LOAD_FORCE_AUTOHINT;
        if (!Flag(FC_GLOBAL_ADVANCE, true)) loadFlags |= FT_LOAD_IGNORE_GLOBAL_ADVANCE_WIDTH;
        renderMode = antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
        return true;
    }

    const GlyphMask& Glyph(unsigned index) {
        auto found = glyphs.find(index);
        if (found != glyphs.end()) return found->second;
        // The entry is made before loading, so a glyph that fails is remembered as an empty mask
        // and not tried again.
        GlyphMask& mask = glyphs[index];
        if (f.FT_Load_Glyph(face, index, loadFlags) != 0) return mask; // draws nothing
        FT_GlyphSlot slot = face->glyph;
        // Rounds 64ths of a pixel to the nearest whole pixel: 480 (7.5) gives 8, 474 (about 7.4)
        // gives 7.
        mask.advance = static_cast<int>(((slot->advance.x + 32) & -64) >> 6);
        // An embedded bitmap arrives already rendered. If rendering an outline fails, the advance
        // set above remains and the glyph shows as a gap.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && f.FT_Render_Glyph(slot, renderMode) != 0)
            return mask;
        const FT_Bitmap& bitmap = slot->bitmap;
        mask.left = slot->bitmap_left;
        mask.top = slot->bitmap_top;
        mask.width = static_cast<int>(bitmap.width);
        mask.height = static_cast<int>(bitmap.rows);
        // Rows are padded to a multiple of 4 bytes, as pixman requires: a width of 9 takes 12. The
        // padding stays 0.
        mask.stride = (mask.width + 3) & ~3;
        mask.coverage.assign(static_cast<std::size_t>(mask.stride) * mask.height, 0);
        for (int y = 0; y < mask.height; ++y) {
            // The pitch is the signed step from one row to the next and can differ from the width,
            // hence the signed arithmetic.
            const unsigned char* row =
                bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            std::uint8_t* out = &mask.coverage[static_cast<std::size_t>(y) * mask.stride];
            for (int x = 0; x < mask.width; ++x)
                switch (bitmap.pixel_mode) {
                case FT_PIXEL_MODE_MONO:
                    // Eight pixels to a byte, the leftmost in the highest bit: x = 10 reads byte 1
                    // with the mask 0x20. Each bit becomes no coverage or full coverage.
                    out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0xFF : 0;
                    break;
                case FT_PIXEL_MODE_GRAY:
                    out[x] = row[x];
                    break;
                default: // colour glyphs: none of the faces asked for has them
                    out[x] = 0;
                    break;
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
    // Leaves `primary_` null, so the constructor turns to the fallback; the destructor frees
    // whichever of the two was made.
    if (!request_ || !cache_) return;
    // The order of the families is the order of preference, so the fallback name further down must
    // be added after them.
    for (const std::string& family : face.families)
        if (!family.empty())
            f.FcPatternAddString(request_, FC_FAMILY,
                                 reinterpret_cast<const FcChar8*>(family.c_str()));
    // A default weight or slant is not stated here but left to the substitutions below.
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
        // The pattern holds its own copy of the set, so this one can go.
        f.FcLangSetDestroy(japanese);
    }
    f.FcPatternAddDouble(request_, FC_PIXEL_SIZE, pixelSize);
    f.FcPatternAddBool(request_, FC_ANTIALIAS, FcTrue);
    f.FcPatternAddInteger(request_, FC_HINT_STYLE, FC_HINT_SLIGHT);
    // The user's and system's rules are applied first and the defaults then fill what is still
    // absent. Both must follow the last property added above and precede the sort.
    f.FcConfigSubstitute(nullptr, request_, FcMatchPattern);
    f.FcDefaultSubstitute(request_);

    FcResult result = FcResultNoMatch;
    // Sorted by closeness to the request; FcTrue drops fonts that add no characters to those
    // before them.
    candidates_ = f.FcFontSort(nullptr, request_, FcTrue, nullptr, &result);
    if (candidates_) opened_.resize(static_cast<std::size_t>(candidates_->nfont));
    // Stops at the first candidate that opens. The slots after it stay empty, which marks those
    // candidates as not yet tried.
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
