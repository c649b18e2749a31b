/*
 * Opens the font and shape libraries at run time and fills a table of their functions.
 * LoadFontLibraries runs Load once and keeps the outcome, good or bad, in a static; Load opens the
 * shared objects in order and then looks up each function through Resolve. A failure leaves a
 * reason in a string, which is printed once, and callers get null from then on.
 */
#include "FontLibraries.h"

#include "forms/Upcalls.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>
#include <string>

namespace forms::x11 {
namespace {

// The function type is deduced from the table's field, so the cast always matches the declaration
// in the library's header.
template <class Function> bool Resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(dlsym(library, name));
    return slot != nullptr;
}

// Everything or nothing: a table with a gap would fail at some later call.
std::optional<FontLibraries> Load(std::string& failure) {
    // Parallel to FontLibrarySonames: the fixed indexes 0, 1 and 2 further down rely on that
    // array's order.
    void* libraries[std::size(FontLibrarySonames)] = {};
    for (std::size_t i = 0; i < std::size(FontLibrarySonames); ++i) {
        // Never closed: the fonts opened from them live until the process ends.
        libraries[i] = dlopen(FontLibrarySonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!libraries[i]) {
            // dlerror may return null, in which case the library's name alone serves as the
            // reason.
            const char* why = dlerror();
            failure = why ? why : FontLibrarySonames[i];
            return std::nullopt;
        }
    }
    void* const xft = libraries[0];
    void* const fontconfig = libraries[1];
    void* const render = libraries[2];

    FontLibraries f{};
    bool found = true;
    // Gathers every absent name instead of stopping at the first, each with a leading space, so
    // the message reads like "the font libraries lack XftInit FcFontSort".
    std::string missing;
// One name serves as both the symbol to look up and the field to fill, so the two can't drift
// apart.
#define FORMS_RESOLVE(library, function)                                                           \
    if (!Resolve(library, #function, f.function)) {                                                \
        found = false;                                                                             \
        missing += " " #function;                                                                  \
    }
    // A field added to FontLibraries needs a line in this list too. Without one it stays null from
    // `f{}` while `found` remains true, and the gap shows only when the function is called.
    FORMS_RESOLVE(xft, XftInit)
    FORMS_RESOLVE(xft, XftDefaultSubstitute)
    FORMS_RESOLVE(xft, XftFontOpenPattern)
    FORMS_RESOLVE(xft, XftFontClose)
    FORMS_RESOLVE(xft, XftCharExists)
    FORMS_RESOLVE(xft, XftTextExtents32)
    FORMS_RESOLVE(xft, XftDrawCreate)
    FORMS_RESOLVE(xft, XftDrawDestroy)
    FORMS_RESOLVE(xft, XftDrawPicture)
    FORMS_RESOLVE(xft, XftDrawRect)
    FORMS_RESOLVE(xft, XftDrawString32)
    FORMS_RESOLVE(fontconfig, FcPatternCreate)
    FORMS_RESOLVE(fontconfig, FcPatternDestroy)
    FORMS_RESOLVE(fontconfig, FcPatternAddString)
    FORMS_RESOLVE(fontconfig, FcPatternAddDouble)
    FORMS_RESOLVE(fontconfig, FcPatternAddBool)
    FORMS_RESOLVE(fontconfig, FcPatternAddInteger)
    FORMS_RESOLVE(fontconfig, FcPatternAddLangSet)
    FORMS_RESOLVE(fontconfig, FcPatternGetCharSet)
    FORMS_RESOLVE(fontconfig, FcLangSetCreate)
    FORMS_RESOLVE(fontconfig, FcLangSetAdd)
    FORMS_RESOLVE(fontconfig, FcLangSetDestroy)
    FORMS_RESOLVE(fontconfig, FcCharSetHasChar)
    FORMS_RESOLVE(fontconfig, FcConfigSubstitute)
    FORMS_RESOLVE(fontconfig, FcFontSort)
    FORMS_RESOLVE(fontconfig, FcFontRenderPrepare)
    FORMS_RESOLVE(fontconfig, FcFontSetDestroy)
    FORMS_RESOLVE(render, XRenderCreateSolidFill)
    FORMS_RESOLVE(render, XRenderCompositeTriFan)
    FORMS_RESOLVE(render, XRenderFindStandardFormat)
    FORMS_RESOLVE(render, XRenderFreePicture)
#undef FORMS_RESOLVE
    if (!found) {
        failure = "the font libraries lack" + missing;
        return std::nullopt;
    }
    return f;
}

} // namespace

const FontLibraries* LoadFontLibraries() {
    // A failed load isn't tried again, even if the libraries are installed while the program runs.
    static const std::optional<FontLibraries> libraries = [] {
        std::string failure;
        std::optional<FontLibraries> loaded = Load(failure);
        if (!loaded)
            std::fprintf(stderr,
                         "%s: %s: menus and messages show only their Latin letters and digits, "
                         "in the X server's font \"fixed\"\n",
                         upcalls::ExecutableName(), failure.c_str());
        return loaded;
    }();
    // Points into the static, so callers may keep the pointer and must not free it.
    return libraries ? &*libraries : nullptr;
}

} // namespace forms::x11
