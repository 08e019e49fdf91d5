#pragma once
// FontCache: the UI fonts at the pixel sizes in use, and rasterised text textures kept for
// reuse while they are drawn. DejaVu Sans draws Latin, Greek, Cyrillic and most other
// alphabets; what it lacks, Chinese, Japanese and Korean, comes from WenQuanYi Micro Hei
// (fonts-wqy-microhei) when it is installed. Lines break between words (and between the
// characters of scripts written without spaces), as Unicode's line breaking rules say; a word
// longer than a line is broken inside it only when nothing else can be done. Works without a
// window. When the font cannot be loaded, texts measure with a rough estimate and draw
// nothing; that is logged once.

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
    // With `fitBox` above 0 (width, height or both) the text is shortened to fit it, ending
    // with "…" after the last whole word that fits (lines past the height are left out; a word
    // wider than a line is cut short with "…" on a line of its own).
    static std::shared_ptr<const UITexture> Render(const std::string& utf8, int pixelSize, bool bold,
                                                   int wrapWidth, int lineAlign = 0,
                                                   Vec2 fitBox = {});
    // The size of `utf8` wrapped at `wrapWidth` pixels, and whether a word longer than a line
    // had to be broken inside it.
    static Vec2 MeasureWrapped(const std::string& utf8, int pixelSize, bool bold, int wrapWidth,
                               bool* wordBroken = nullptr);
    // True when one of the UI fonts has a glyph for `c` (true too when no font could be
    // loaded, as nothing can be told then).
    static bool CanDraw(char32_t c);
    // The font file in use ("" when none could be found), and the fallback's.
    static std::string FontPath();
    static std::string FallbackFontPath();
    // Drops cached textures not used since the previous call (once per frame).
    static void EndFrame();
};

}  // namespace vh
