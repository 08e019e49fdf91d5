#pragma once
// Text: a line or block of UTF-8 text drawn with the UI font (see FontCache for the scripts). `fontSize`
// is in the canvas's reference pixels; the glyphs are rasterised at the size they appear on
// screen, so text stays sharp at any window size. Long text wraps at the rectangle's width
// between words when `wrap` is set and otherwise runs past it.

#include <string>

#include "engine/ui/graphic.h"

namespace vh {

enum class TextAnchor {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight
};

class Text : public Graphic {
public:
    Text() { raycastTarget = false; }

    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    int fontSize = 24;
    bool bold = false;
    bool wrap = false;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    // Above 0: a text that does not fit its rectangle's width on its lines (one line, or with
    // `wrap` a word longer than a line) is drawn smaller, down to this size, until it fits.
    int minFontSize = 0;
    // A text that still does not fit (wider than its rectangle on one line, or with `wrap`
    // more lines than its height holds) ends with "…" after the last whole word that fits,
    // or the last character when a single word is too long for a line.
    bool ellipsis = false;

    // The width and height the text needs in reference pixels, unwrapped.
    Vec2 PreferredSize() const;
    // The text as drawn; an input field shows masked text through this.
    virtual std::string DisplayText() const { return text_; }

    void Paint(UIDrawList& list, float alpha) const override;

private:
    // The pixel size a text is drawn at in a rectangle: `pixelSize`, or smaller down to
    // `minPixelSize` until it fits (kept for the next frame while nothing changes).
    int FittedPixelSize(const std::string& shown, int pixelSize, int minPixelSize, Vec2 box) const;

    std::string text_;
    mutable std::string fitText_;
    mutable int fitFrom_ = 0, fitMin_ = 0, fitResult_ = 0;
    mutable Vec2 fitBox_;
    mutable bool fitBold_ = false, fitWrap_ = false;
};

}  // namespace vh
