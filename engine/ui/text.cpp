#include "engine/ui/text.h"

#include <cmath>

#include "engine/ui/font_cache.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_draw_list.h"

namespace vh {

Vec2 Text::PreferredSize() const { return FontCache::Measure(DisplayText(), fontSize, bold); }

void Text::Paint(UIDrawList& list, float alpha) const {
    std::string shown = DisplayText();
    if (shown.empty()) return;
    RectTransform& rt = rectTransform();
    UIRect r = rt.worldRect();
    float scale = std::fabs(rt.worldScale().y);
    int pixelSize = static_cast<int>(std::lround(fontSize * scale));
    if (pixelSize < 1) return;
    int wrapWidth = wrap ? std::max(1, static_cast<int>(r.width())) : 0;
    int column = static_cast<int>(alignment) % 3;  // 0 left, 1 centre, 2 right
    auto tex = FontCache::Render(shown, pixelSize, bold, wrapWidth, column);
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
