#pragma once
// Text: a line or block of UTF-8 text (Latin and Cyrillic) drawn with the UI font. `fontSize`
// is in the canvas's reference pixels; the glyphs are rasterised at the size they appear on
// screen, so text stays sharp at any window size. Long text wraps at the rectangle's width
// when `wrap` is set and otherwise runs past it.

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

    // The width and height the text needs in reference pixels, unwrapped.
    Vec2 PreferredSize() const;
    // The text as drawn; an input field shows masked text through this.
    virtual std::string DisplayText() const { return text_; }

    void Paint(UIDrawList& list, float alpha) const override;

private:
    std::string text_;
};

}  // namespace vh
