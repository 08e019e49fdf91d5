#pragma once
// UIRect: an axis-aligned rectangle given by its lower-left and upper-right corners. In the UI it
// is in screen pixels (origin bottom-left, y up) or in a RectTransform's local units.

#include <algorithm>

#include "engine/core/math.h"

namespace vh {

struct UIRect {
    Vec2 min;
    Vec2 max;

    static UIRect FromPositionSize(Vec2 position, Vec2 size) { return {position, position + size}; }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    Vec2 size() const { return max - min; }
    Vec2 center() const { return (min + max) * 0.5f; }
    bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool Empty() const { return max.x <= min.x || max.y <= min.y; }
    UIRect Intersect(const UIRect& o) const {
        UIRect r{{std::max(min.x, o.min.x), std::max(min.y, o.min.y)},
               {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
        if (r.max.x < r.min.x) r.max.x = r.min.x;
        if (r.max.y < r.min.y) r.max.y = r.min.y;
        return r;
    }
};

}  // namespace vh
