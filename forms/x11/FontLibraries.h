// The libraries the menus and boxes draw text and shapes with (Xft, fontconfig, RENDER), loaded
// at the first menu or box rather than at exec. A program that only floats on the desktop never
// loads them, nor the freetype, expat, libpng, zlib and brotli they bring: about 2 ms of
// start-up and 0.7 MiB less.
#pragma once

#include <X11/Xft/Xft.h>
#include <X11/extensions/Xrender.h>

namespace forms::x11 {

// The shared objects, by the names their packages install them under. The .deb depends on them.
inline constexpr const char* FontLibrarySonames[] = {"libXft.so.2", "libfontconfig.so.1",
                                                     "libXrender.so.1"};

// One pointer per function the drawing layer calls, typed as the library's header declares it.
struct FontLibraries {
    decltype(&::XftInit) XftInit;
    decltype(&::XftDefaultSubstitute) XftDefaultSubstitute;
    decltype(&::XftFontOpenPattern) XftFontOpenPattern;
    decltype(&::XftFontClose) XftFontClose;
    decltype(&::XftCharExists) XftCharExists;
    decltype(&::XftTextExtents32) XftTextExtents32;
    decltype(&::XftDrawCreate) XftDrawCreate;
    decltype(&::XftDrawDestroy) XftDrawDestroy;
    decltype(&::XftDrawPicture) XftDrawPicture;
    decltype(&::XftDrawRect) XftDrawRect;
    decltype(&::XftDrawString32) XftDrawString32;

    decltype(&::FcPatternCreate) FcPatternCreate;
    decltype(&::FcPatternDestroy) FcPatternDestroy;
    decltype(&::FcPatternAddString) FcPatternAddString;
    decltype(&::FcPatternAddDouble) FcPatternAddDouble;
    decltype(&::FcPatternAddBool) FcPatternAddBool;
    decltype(&::FcPatternAddInteger) FcPatternAddInteger;
    decltype(&::FcPatternAddLangSet) FcPatternAddLangSet;
    decltype(&::FcPatternGetCharSet) FcPatternGetCharSet;
    decltype(&::FcLangSetCreate) FcLangSetCreate;
    decltype(&::FcLangSetAdd) FcLangSetAdd;
    decltype(&::FcLangSetDestroy) FcLangSetDestroy;
    decltype(&::FcCharSetHasChar) FcCharSetHasChar;
    decltype(&::FcConfigSubstitute) FcConfigSubstitute;
    decltype(&::FcFontSort) FcFontSort;
    decltype(&::FcFontRenderPrepare) FcFontRenderPrepare;
    decltype(&::FcFontSetDestroy) FcFontSetDestroy;

    decltype(&::XRenderCreateSolidFill) XRenderCreateSolidFill;
    decltype(&::XRenderCompositeTriFan) XRenderCompositeTriFan;
    decltype(&::XRenderFindStandardFormat) XRenderFindStandardFormat;
    decltype(&::XRenderFreePicture) XRenderFreePicture;
};

// The libraries, loaded by the first call. Null when one of them, or a function of one, cannot be
// found, which is told once on stderr; menus and boxes then draw their shapes in plain X and
// their text in the server's core font (FontSet).
const FontLibraries* LoadFontLibraries();

} // namespace forms::x11
