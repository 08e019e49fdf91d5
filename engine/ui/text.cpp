#include "engine/ui/text.h"

#include <cmath>

#include "engine/ui/font_cache.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_draw_list.h"

namespace vh {

Vec2 Text::PreferredSize() const { return FontCache::Measure(DisplayText(), fontSize, bold); }

int Text::FittedPixelSize(const std::string& shown, int pixelSize, int minPixelSize,
                          Vec2 box) const {
    if (shown == fitText_ && pixelSize == fitFrom_ && minPixelSize == fitMin_ && box == fitBox_ &&
        bold == fitBold_ && wrap == fitWrap_)
        return fitResult_;
    const int width = std::max(1, static_cast<int>(box.x));
    auto fits = [&](int px) {
        if (!wrap) return FontCache::Measure(shown, px, bold).x <= box.x + 0.5f;
        bool broken = false;
        Vec2 size = FontCache::MeasureWrapped(shown, px, bold, width, &broken);
        return !broken && size.y <= box.y + 0.5f;
    };
    int px = pixelSize;
    while (px > minPixelSize && !fits(px)) --px;
    fitText_ = shown;
    fitFrom_ = pixelSize;
    fitMin_ = minPixelSize;
    fitBox_ = box;
    fitBold_ = bold;
    fitWrap_ = wrap;
    fitResult_ = px;
    return px;
}

void Text::Paint(UIDrawList& list, float alpha) const {
    std::string shown = DisplayText();
    if (shown.empty()) return;
    RectTransform& rt = rectTransform();
    UIRect r = rt.worldRect();
    float scale = std::fabs(rt.worldScale().y);
    int pixelSize = static_cast<int>(std::lround(fontSize * scale));
    if (pixelSize < 1) return;
    if (minFontSize > 0 && minFontSize < fontSize)
        pixelSize = FittedPixelSize(shown, pixelSize,
                                    std::max(1, static_cast<int>(std::lround(minFontSize * scale))),
                                    r.size());
    int wrapWidth = wrap ? std::max(1, static_cast<int>(r.width())) : 0;
    int column = static_cast<int>(alignment) % 3;  // 0 left, 1 centre, 2 right
    Vec2 fitBox = ellipsis ? (wrap ? Vec2{r.width(), r.height()} : Vec2{r.width(), 0}) : Vec2{};
    auto tex = FontCache::Render(shown, pixelSize, bold, wrapWidth, column, fitBox);
    if (!tex) return;
    float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
    int row = static_cast<int>(alignment) / 3;     // 0 upper, 1 middle, 2 lower
    float x = column == 0 ? r.min.x : column == 1 ? r.center().x - w / 2 : r.max.x - w;
    float y = row == 0 ? r.max.y - h : row == 1 ? r.center().y - h / 2 : r.min.y;
    // Whole pixels keep the glyphs crisp.
    x = std::round(x);
    y = std::round(y);
    Color c = PaintColor(alpha);
    list.AddQuad({{x, y}, {x + w, y + h}}, c, tex).source = this;
}

}  // namespace vh
