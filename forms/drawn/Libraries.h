// The libraries the menus and boxes draw with: fontconfig finds the faces, FreeType renders their
// glyphs, pixman fills, rasterizes and composites. They are loaded at the first menu or box, not
// at exec: a program that only floats on the desktop never loads them, nor the expat, libpng,
// zlib and brotli they bring.
//
// pixman rather than cairo, for what loading costs at the first menu: cairo brings pixman and
// adds itself, libpng and (in Debian) the X render and xcb surfaces, for paths and text layout
// the menus and boxes do not need (their shapes are convex polygons, their text one line of
// glyphs). Measured by a bare program that dlopens each set: fontconfig, FreeType and pixman
// 0.3-0.6 ms and 13 shared objects mapped; the same with cairo for pixman 0.85-1.4 ms and 24.
// pixman is also what the X server composites RENDER with, so the same operators give a window
// the same pixels they gave it through the server.
#pragma once

// clang-format off
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H
#include FT_SYNTHESIS_H
#include <fontconfig/fcfreetype.h>
#include <pixman.h>
// clang-format on

#include <string>

namespace forms::drawn {

// The shared objects, by the names their packages install them under. The .deb depends on them.
inline constexpr const char* DrawingLibrarySonames[] = {"libfontconfig.so.1", "libfreetype.so.6",
                                                        "libpixman-1.so.0"};

// One pointer per function the drawing layer calls, typed as the library's header declares it.
struct Libraries {
    decltype(&::FcPatternCreate) FcPatternCreate;
    decltype(&::FcPatternDestroy) FcPatternDestroy;
    decltype(&::FcPatternAddString) FcPatternAddString;
    decltype(&::FcPatternAddDouble) FcPatternAddDouble;
    decltype(&::FcPatternAddBool) FcPatternAddBool;
    decltype(&::FcPatternAddInteger) FcPatternAddInteger;
    decltype(&::FcPatternAddLangSet) FcPatternAddLangSet;
    decltype(&::FcPatternGetCharSet) FcPatternGetCharSet;
    decltype(&::FcPatternGetString) FcPatternGetString;
    decltype(&::FcPatternGetInteger) FcPatternGetInteger;
    decltype(&::FcPatternGetDouble) FcPatternGetDouble;
    decltype(&::FcPatternGetBool) FcPatternGetBool;
    decltype(&::FcPatternGetMatrix) FcPatternGetMatrix;
    decltype(&::FcLangSetCreate) FcLangSetCreate;
    decltype(&::FcLangSetAdd) FcLangSetAdd;
    decltype(&::FcLangSetDestroy) FcLangSetDestroy;
    decltype(&::FcCharSetHasChar) FcCharSetHasChar;
    decltype(&::FcConfigSubstitute) FcConfigSubstitute;
    decltype(&::FcDefaultSubstitute) FcDefaultSubstitute;
    decltype(&::FcFontSort) FcFontSort;
    decltype(&::FcFontRenderPrepare) FcFontRenderPrepare;
    decltype(&::FcFontSetDestroy) FcFontSetDestroy;
    decltype(&::FcFreeTypeCharIndex) FcFreeTypeCharIndex;

    decltype(&::FT_Init_FreeType) FT_Init_FreeType;
    decltype(&::FT_New_Face) FT_New_Face;
    decltype(&::FT_Done_Face) FT_Done_Face;
    decltype(&::FT_Set_Char_Size) FT_Set_Char_Size;
    decltype(&::FT_Load_Glyph) FT_Load_Glyph;
    decltype(&::FT_Render_Glyph) FT_Render_Glyph;
    decltype(&::FT_Set_Transform) FT_Set_Transform;
    decltype(&::FT_GlyphSlot_Embolden) FT_GlyphSlot_Embolden;
    decltype(&::FT_Library_SetLcdFilter) FT_Library_SetLcdFilter;

    decltype(&::pixman_image_create_bits) pixman_image_create_bits;
    decltype(&::pixman_image_create_solid_fill) pixman_image_create_solid_fill;
    decltype(&::pixman_image_unref) pixman_image_unref;
    decltype(&::pixman_image_fill_rectangles) pixman_image_fill_rectangles;
    decltype(&::pixman_image_composite32) pixman_image_composite32;
    decltype(&::pixman_composite_triangles) pixman_composite_triangles;
    decltype(&::pixman_glyph_cache_create) pixman_glyph_cache_create;
    decltype(&::pixman_glyph_cache_destroy) pixman_glyph_cache_destroy;
    decltype(&::pixman_glyph_cache_freeze) pixman_glyph_cache_freeze;
    decltype(&::pixman_glyph_cache_thaw) pixman_glyph_cache_thaw;
    decltype(&::pixman_glyph_cache_lookup) pixman_glyph_cache_lookup;
    decltype(&::pixman_glyph_cache_insert) pixman_glyph_cache_insert;
    decltype(&::pixman_glyph_get_extents) pixman_glyph_get_extents;
    decltype(&::pixman_composite_glyphs) pixman_composite_glyphs;

    FT_Library freetype = nullptr; // one for the run, never done: its faces live as long
};

// The libraries, loaded by the first call. Null when one of them, or a function of one, cannot be
// found; `failure` then says why (on every call, so each realization can tell its user once
// what its menus fall back to). Canvases then draw their shapes plainly and their text only
// through a FallbackFont.
const Libraries* LoadLibraries(std::string* failure = nullptr);

} // namespace forms::drawn
