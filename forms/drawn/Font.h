// The text of menus and boxes: one face at one size with fontconfig's fallbacks for the
// characters it lacks, each glyph rendered once by FreeType and kept as a coverage mask.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

typedef struct _FcPattern FcPattern;
typedef struct _FcFontSet FcFontSet;
typedef struct pixman_glyph_cache_t pixman_glyph_cache_t;

namespace forms::drawn {

struct Libraries;

// A byte range of a text, such as the underlined access key of a caption.
using ByteRange = std::pair<std::size_t, std::size_t>;

// How the desktop asks text to be rendered; each choice absent where it says nothing. They go
// to fontconfig with the face asked for, so that its configuration can still change them, and
// where neither says anything text is anti-aliased in grey with slight hinting.
struct TextRendering {
    enum class HintStyle { Unhinted, Slight, Medium, Full };
    // The order of a panel's subpixels, left to right (Rgb, Bgr) or top to bottom (Vrgb, Vbgr);
    // Grey: anti-aliasing by whole pixels.
    enum class Subpixel { Grey, Rgb, Bgr, Vrgb, Vbgr };
    // How subpixel coverage is spread over its neighbours against colour fringes.
    enum class LcdFilter { Unfiltered, Default, Light, Legacy };
    std::optional<bool> antialias = {};
    std::optional<bool> hinting = {};
    std::optional<HintStyle> hintStyle = {};
    std::optional<bool> autohint = {};
    std::optional<Subpixel> subpixel = {};
    std::optional<LcdFilter> lcdFilter = {};
    // The order of the screen's own panel, as its window system reports it: taken only where
    // neither the desktop (`subpixel`) nor fontconfig's configuration says one.
    std::optional<Subpixel> panelSubpixel = {};
    friend bool operator==(const TextRendering&, const TextRendering&) = default;
};

// The face asked for: families best first, a CSS weight and a slant, rendered as `rendering`.
struct Face {
    enum class Slant { Roman, Italic, Oblique };
    std::vector<std::string> families;
    int weight = 400;
    Slant slant = Slant::Roman;
    TextRendering rendering = {};
};

// A glyph's coverage, one byte per pixel, or for subpixel text one 32-bit word per pixel
// (0xAARRGGBB in the machine's byte order) with a coverage for each of red, green and blue;
// `left` and `top` place its top-left corner from the pen on the baseline (x right, y up, as
// FreeType's bitmap_left and bitmap_top).
struct GlyphMask {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int stride = 0; // bytes per row: a multiple of 4, as pixman's images want
    std::vector<std::uint8_t> coverage;
    int advance = 0;
    bool subpixel = false; // words of three coverages, composited channel by channel
};

// Glyphs from elsewhere for a run without any face, such as the X server's own font: the
// characters it has are drawn in it, the rest left out.
class FallbackFont {
public:
    virtual ~FallbackFont() = default;
    virtual int Ascent() const = 0;
    virtual int Descent() const = 0;
    // Null where it has no glyph for `character`.
    virtual const GlyphMask* Glyph(char32_t character) = 0;
    // What menus and boxes show with it, for the line that says why there is no font.
    virtual std::string Shows() const = 0;
};

// Gives the fallback font, once it is needed; null where there is none.
using FallbackSource = FallbackFont* (*)();

// One face at one size: the first of `face`'s families there is (or the best Japanese face there
// is), in its weight and slant, and for each character it lacks the next font of fontconfig's
// list that has it. Without any usable font, or without the libraries, it measures and draws
// what the fallback has, and where there is none, nothing.
class FontSet {
public:
    FontSet(const Face& face, double pixelSize, FallbackSource fallback);
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int Height() const { return ascent_ + descent_; }

    struct OpenFace;
    // A stretch of text that one face draws.
    struct Run {
        OpenFace* face = nullptr;     // null: the fallback's characters, or none
        std::vector<unsigned> glyphs; // the face's glyph indices, or the fallback's characters
        ByteRange bytes;
        int advance = 0;
    };
    // The text in runs, cut also at the ends of `cut` so that a range can be underlined.
    std::vector<Run> Shape(std::string_view utf8, std::optional<ByteRange> cut = std::nullopt);
    int Width(std::string_view utf8);

    // A glyph of a run; null for one that draws nothing.
    const GlyphMask* Glyph(const Run& run, unsigned glyph);
    // Where the canvas keeps the glyphs of this font while it composites them.
    pixman_glyph_cache_t* GlyphCache() const { return cache_; }
    const Libraries* UsedLibraries() const { return libraries_; }

private:
    void Find(const Face& face, double pixelSize);
    bool Covers(char32_t character) const;
    void TellMissingJapanese() const;
    OpenFace* FaceFor(char32_t character);
    OpenFace* Open(std::size_t candidate);

    const Libraries* libraries_;       // null: they cannot be loaded, so there is no face
    FallbackFont* fallback_ = nullptr; // not owned; only where no face is found
    FcPattern* request_ = nullptr;     // what was asked for; fallbacks are prepared from it
    FcFontSet* candidates_ = nullptr;  // fontconfig's list, best first
    // Per candidate: not tried yet, failed to open (null), or open.
    std::vector<std::optional<std::unique_ptr<OpenFace>>> opened_;
    OpenFace* primary_ = nullptr;
    pixman_glyph_cache_t* cache_ = nullptr;
    int ascent_ = 0;
    int descent_ = 0;
};

} // namespace forms::drawn
