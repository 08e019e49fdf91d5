#pragma once
// FontCache: the UI font (DejaVu Sans, which covers Latin and Cyrillic) at the pixel sizes in
// use, and rasterised text textures kept for reuse while they are drawn. Works without a
// window. When the font cannot be loaded, texts measure with a rough estimate and draw nothing;
// that is logged once.

#include <memory>
#include <string>

#include "engine/core/math.h"
#include "engine/ui/ui_texture.h"

namespace vh {

class FontCache {
public:
    // Size in pixels of `utf8` at `pixelSize` on one line.
    static Vec2 Measure(const std::string& utf8, int pixelSize, bool bold);
    // A white-on-transparent texture of the text (alpha carries the glyphs), wrapped at
    // `wrapWidth` pixels when it is above 0, its lines aligned left (0), centred (1) or right (2).
    // nullptr for empty text or without a font.
    static std::shared_ptr<const UITexture> Render(const std::string& utf8, int pixelSize, bool bold,
                                                   int wrapWidth, int lineAlign = 0);
    // The font file in use ("" when none could be found).
    static std::string FontPath();
    // Drops cached textures not used since the previous call (once per frame).
    static void EndFrame();
};

}  // namespace vh
