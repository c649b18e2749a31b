/*
 * Settles which font the interface text uses and opens each distinct one once. UiFace takes the
 * family and the unzoomed pixel size from the desktop's font or from a form's. UiFontPixelSize
 * returns that size alone, while UiFontFor applies the zoom and looks the face up under a text
 * key, opening it where the key is new.
 */
#include "UiFont.h"

#include "forms/Form.h"
#include "forms/Upcalls.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace forms::desktop {
namespace {

constexpr double UiPointSize = 9;

drawn::Face FaceOf(const DesktopFont& font) {
    drawn::Face face;
    face.families = font.families;
    face.weight = font.weight;
    face.slant = font.slant == DesktopFont::Slant::Italic    ? drawn::Face::Slant::Italic
                 : font.slant == DesktopFont::Slant::Oblique ? drawn::Face::Slant::Oblique
                                                             : drawn::Face::Slant::Roman;
    return face;
}

// The face and the pixel size of UiFontFor, before any zoom.
std::pair<DesktopFont, double> UiFace(const TForm* owner,
                                      const std::optional<DesktopFont>& desktopFont, double scale) {
    DesktopFont face;
    double points = UiPointSize;
    double pixelSize = 0;
    if (desktopFont) {
        face = *desktopFont;
        if (face.size > 0 && face.sizeInPixels) pixelSize = face.size * scale;
        // A size of zero or less changes neither value, so the face keeps its family and gets the
        // default 9 points.
        if (face.size > 0 && !face.sizeInPixels) points = face.size;
    } else {
        if (!owner) owner = upcalls::MainForm();
        if (owner && !owner->Font.Name.empty()) face.families = {owner->Font.Name};
    }
    // A point is 1/72 inch and scale 1 is 96 dpi: 9 points give 12 pixels, or 18 at a scale of
    // 1.5. A size given in pixels was only multiplied by the scale above.
    if (pixelSize <= 0) pixelSize = points * 96 / 72 * scale;
    return {std::move(face), pixelSize};
}

// The rendering as part of a face's key: each choice's value, or '-' where it says nothing.
std::string RenderingKey(const drawn::TextRendering& rendering) {
    // One character for each choice in a fixed order, so its place tells which choice it is.
    // Leaving a choice out would let two different renderings share one opened face.
    std::string key = " ";
    auto add = [&](const auto& choice) {
        key += choice ? static_cast<char>('0' + static_cast<int>(*choice)) : '-';
    };
    add(rendering.antialias);
    add(rendering.hinting);
    add(rendering.hintStyle);
    add(rendering.autohint);
    add(rendering.subpixel);
    add(rendering.lcdFilter);
    add(rendering.panelSubpixel);
    return key;
}

} // namespace

double UiFontPixelSize(const TForm* owner, const std::optional<DesktopFont>& desktopFont,
                       double scale) {
    return UiFace(owner, desktopFont, scale).second;
}

drawn::FontSet& UiFontFor(const TForm* owner, const std::optional<DesktopFont>& desktopFont,
                          const drawn::TextRendering& rendering, double scale, double zoom,
                          drawn::FallbackSource fallback) {
    auto [face, pixelSize] = UiFace(owner, desktopFont, scale);
    if (zoom != 1) pixelSize *= zoom;

    // Closed at exit; whatever they were opened for stays open until the process ends.
    static std::map<std::string, std::unique_ptr<drawn::FontSet>, std::less<>> faces;
    std::string key;
    for (const std::string& family : face.families)
        key += family + ',';
    // The size is the zoomed one, so a menu shrunk from 12 to 9 pixels gets a face of its own.
    key += ' ' + std::to_string(pixelSize) + ' ' + std::to_string(face.weight) + ' ' +
           std::to_string(static_cast<int>(face.slant)) + RenderingKey(rendering);
    auto found = faces.find(key);
    if (found == faces.end()) {
        drawn::Face drawnFace = FaceOf(face);
        drawnFace.rendering = rendering;
        found = faces
                    .emplace(std::move(key),
                             std::make_unique<drawn::FontSet>(drawnFace, pixelSize, fallback))
                    .first;
    }
    return *found->second;
}

} // namespace forms::desktop
