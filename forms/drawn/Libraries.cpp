/*
 * Opens the drawing libraries at run time and fills one table with the addresses of their
 * functions, so that drawing code calls through pointers. LoadLibraries is the way in: its first
 * call runs Load, which opens each shared object, resolves the names through Resolve and starts
 * FreeType last. The outcome, table or failure text, is kept in function statics and serves later
 * calls.
 */
#include "Libraries.h"

#include <dlfcn.h>

#include <optional>

namespace forms::drawn {
namespace {

// Function is deduced from the slot, so dlsym's untyped address is cast to exactly the type the
// table declares. A name that is not found leaves the slot null and returns false.
template <class Function> bool Resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// Everything or nothing: a table with a gap would fail at some later call.
std::optional<Libraries> Load(std::string& failure) {
    void* libraries[std::size(DrawingLibrarySonames)] = {};
    // RTLD_NOW makes an undefined function surface here, as a failed dlopen, rather than at a
    // later call. The first failure ends the loop.
    for (std::size_t i = 0; i < std::size(DrawingLibrarySonames); ++i) {
        // Never closed: the faces and images made with them live until the process ends.
        libraries[i] = dlopen(DrawingLibrarySonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!libraries[i]) {
            // dlerror clears its message once read and may return null, which a std::string cannot
            // be built from; the soname then stands in.
            const char* why = dlerror();
            failure = why ? why : DrawingLibrarySonames[i];
            return std::nullopt;
        }
    }
    // These indices follow the order of DrawingLibrarySonames; change both together.
    void* const fontconfig = libraries[0];
    void* const freetype = libraries[1];
    void* const pixman = libraries[2];

    Libraries f{};
    bool found = true;
    std::string missing;
// The one argument serves as both member name and symbol name, so the two must match. A miss does
// not stop the run: without FcLangSetAdd and FT_Load_Glyph, `missing` ends as " FcLangSetAdd
// FT_Load_Glyph".
#define FORMS_RESOLVE(library, function)                                                           \
    if (!Resolve(library, #function, f.function)) {                                                \
        found = false;                                                                             \
        missing += " " #function;                                                                  \
    }
    FORMS_RESOLVE(fontconfig, FcPatternCreate)
    FORMS_RESOLVE(fontconfig, FcPatternDestroy)
    FORMS_RESOLVE(fontconfig, FcPatternAddString)
    FORMS_RESOLVE(fontconfig, FcPatternAddDouble)
    FORMS_RESOLVE(fontconfig, FcPatternAddBool)
    FORMS_RESOLVE(fontconfig, FcPatternAddInteger)
    FORMS_RESOLVE(fontconfig, FcPatternAddLangSet)
    FORMS_RESOLVE(fontconfig, FcPatternGetCharSet)
    FORMS_RESOLVE(fontconfig, FcPatternGetString)
    FORMS_RESOLVE(fontconfig, FcPatternGetInteger)
    FORMS_RESOLVE(fontconfig, FcPatternGetDouble)
    FORMS_RESOLVE(fontconfig, FcPatternGetBool)
    FORMS_RESOLVE(fontconfig, FcPatternGetMatrix)
    FORMS_RESOLVE(fontconfig, FcLangSetCreate)
    FORMS_RESOLVE(fontconfig, FcLangSetAdd)
    FORMS_RESOLVE(fontconfig, FcLangSetDestroy)
    FORMS_RESOLVE(fontconfig, FcCharSetHasChar)
    FORMS_RESOLVE(fontconfig, FcConfigSubstitute)
    FORMS_RESOLVE(fontconfig, FcDefaultSubstitute)
    FORMS_RESOLVE(fontconfig, FcFontSort)
    FORMS_RESOLVE(fontconfig, FcFontRenderPrepare)
    FORMS_RESOLVE(fontconfig, FcFontSetDestroy)
    FORMS_RESOLVE(fontconfig, FcFreeTypeCharIndex)
    FORMS_RESOLVE(freetype, FT_Init_FreeType)
    FORMS_RESOLVE(freetype, FT_New_Face)
    FORMS_RESOLVE(freetype, FT_Done_Face)
    FORMS_RESOLVE(freetype, FT_Set_Char_Size)
    FORMS_RESOLVE(freetype, FT_Load_Glyph)
    FORMS_RESOLVE(freetype, FT_Render_Glyph)
    FORMS_RESOLVE(freetype, FT_Set_Transform)
    FORMS_RESOLVE(freetype, FT_GlyphSlot_Embolden)
    FORMS_RESOLVE(freetype, FT_Library_SetLcdFilter)
    FORMS_RESOLVE(pixman, pixman_image_create_bits)
    FORMS_RESOLVE(pixman, pixman_image_create_solid_fill)
    FORMS_RESOLVE(pixman, pixman_image_unref)
    FORMS_RESOLVE(pixman, pixman_image_fill_rectangles)
    FORMS_RESOLVE(pixman, pixman_image_composite32)
    FORMS_RESOLVE(pixman, pixman_composite_triangles)
    FORMS_RESOLVE(pixman, pixman_glyph_cache_create)
    FORMS_RESOLVE(pixman, pixman_glyph_cache_destroy)
    FORMS_RESOLVE(pixman, pixman_glyph_cache_freeze)
    FORMS_RESOLVE(pixman, pixman_glyph_cache_thaw)
    FORMS_RESOLVE(pixman, pixman_glyph_cache_lookup)
    FORMS_RESOLVE(pixman, pixman_glyph_cache_insert)
    FORMS_RESOLVE(pixman, pixman_glyph_get_extents)
    FORMS_RESOLVE(pixman, pixman_composite_glyphs)
#undef FORMS_RESOLVE
    if (!found) {
        failure = "the drawing libraries lack" + missing;
        return std::nullopt;
    }
    // Called through the table, so it must come after the check of `found`.
    if (f.FT_Init_FreeType(&f.freetype) != 0) {
        failure = "FreeType cannot start";
        return std::nullopt;
    }
    return f;
}

} // namespace

const Libraries* LoadLibraries(std::string* failure) {
    static std::string why;
    // Initialized once, even with threads racing to the first call; a failure is kept too and not
    // retried. `why` is declared first because Load writes to it.
    static const std::optional<Libraries> libraries = Load(why);
    // On success the caller's string is left untouched.
    if (!libraries && failure) *failure = why;
    return libraries ? &*libraries : nullptr;
}

} // namespace forms::drawn
