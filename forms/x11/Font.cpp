#include "Font.h"

#include "Connection.h"
#include "Theme.h"
#include "forms/Object.h"

#include <memory>

namespace forms::x11 {
namespace {

const FcChar8* FcText(const char* text) {
    return reinterpret_cast<const FcChar8*>(text);
}

} // namespace

Font::Font(std::string_view face, double pixelSize) {
    Connection& c = Connection::Get();
    request_ = FcPatternCreate();
    if (!face.empty()) FcPatternAddString(request_, FC_FAMILY, FcText(std::string(face).c_str()));
    // Where the form's face is missing: the face that shares its metrics, then any sans-serif
    // face that writes Japanese.
    FcPatternAddString(request_, FC_FAMILY, FcText("IPAPGothic"));
    FcPatternAddString(request_, FC_FAMILY, FcText("sans-serif"));
    FcPatternAddString(request_, FC_LANG, FcText("ja"));
    FcPatternAddDouble(request_, FC_PIXEL_SIZE, pixelSize);

    XftResult result;
    FcPattern* match = XftFontMatch(c.display, c.screen, request_, &result);
    XftFont* font = match ? XftFontOpenPattern(c.display, match) : nullptr;
    if (!font) {
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(request_);
        throw Exception("No font is installed to show the text with");
    }
    fonts_.push_back(font);
    ascent_ = font->ascent;
    descent_ = font->descent;
}

Font::~Font() {
    Display* display = Connection::Get().display;
    for (XftFont* font : fonts_)
        XftFontClose(display, font);
    FcPatternDestroy(request_);
}

Font& Font::For(const TFont& font) {
    struct Opened {
        std::string face;
        double size;
        std::unique_ptr<Font> font;
    };
    // Opened after the connection, so closed before it at exit.
    static std::vector<Opened> opened;
    // A negative height is the characters' height in pixels; a positive one, the cell's.
    int height = font.Height < 0 ? -font.Height : font.Height > 0 ? font.Height : 12;
    double size = height * theme::Scale();
    for (Opened& entry : opened)
        if (entry.face == font.Name && entry.size == size) return *entry.font;
    opened.push_back({font.Name, size, std::make_unique<Font>(font.Name, size)});
    return *opened.back().font;
}

XftFont* Font::FontFor(char32_t character) {
    auto known = chosen_.find(character);
    if (known != chosen_.end()) return known->second;

    Display* display = Connection::Get().display;
    for (XftFont* font : fonts_)
        if (XftCharExists(display, font, character)) return chosen_[character] = font;

    // Ask fontconfig for the nearest font that has the character.
    FcCharSet* characters = FcCharSetCreate();
    FcCharSetAddChar(characters, character);
    FcPattern* request = FcPatternDuplicate(request_);
    FcPatternAddCharSet(request, FC_CHARSET, characters);
    XftResult result;
    FcPattern* match = XftFontMatch(display, Connection::Get().screen, request, &result);
    FcPatternDestroy(request);
    FcCharSetDestroy(characters);
    XftFont* standIn = match ? XftFontOpenPattern(display, match) : nullptr;
    if (!standIn) {
        if (match) FcPatternDestroy(match);
    } else if (XftCharExists(display, standIn, character)) {
        fonts_.push_back(standIn);
        return chosen_[character] = standIn;
    } else {
        XftFontClose(display, standIn);
    }
    // No font has it: the face's own box for a missing character shows where it stands.
    return chosen_[character] = fonts_.front();
}

int Font::Advance(char32_t character) {
    XftFont* font = FontFor(character);
    auto glyph = static_cast<FcChar32>(character);
    XGlyphInfo extents;
    XftTextExtents32(Connection::Get().display, font, &glyph, 1, &extents);
    return extents.xOff;
}

int Font::Width(std::u32string_view text) {
    int width = 0;
    for (char32_t character : text)
        width += Advance(character);
    return width;
}

void Font::Draw(XftDraw* draw, const XftColor& colour, int x, int baseline,
                std::u32string_view text) {
    // One call per run of characters that the same font draws.
    std::size_t start = 0;
    while (start < text.size()) {
        XftFont* font = FontFor(text[start]);
        std::size_t end = start + 1;
        while (end < text.size() && FontFor(text[end]) == font)
            ++end;
        std::u32string_view run = text.substr(start, end - start);
        static_assert(sizeof(FcChar32) == sizeof(char32_t));
        XftDrawString32(draw, &colour, font, x, baseline,
                        reinterpret_cast<const FcChar32*>(run.data()), int(run.size()));
        x += Width(run);
        start = end;
    }
}

} // namespace forms::x11
