#pragma once
// Rectangles on the screen. Screen coordinates are pixels with the origin at the lower left
// corner, x to the right and y upwards. Camera viewports are normalized rectangles: (0, 0, 1, 1)
// is the whole screen.

#include "engine/core/math.h"

namespace vh {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w_, float h_) : x(x_), y(y_), width(w_), height(h_) {}
    constexpr float xMax() const { return x + width; }
    constexpr float yMax() const { return y + height; }
    constexpr bool Contains(Vec2 p) const {
        return p.x >= x && p.x < xMax() && p.y >= y && p.y < yMax();
    }
    bool operator==(const Rect&) const = default;
};

struct RectInt {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RectInt&) const = default;
};

// A pixel rectangle from a fractional one: each of x, y, width and height is rounded to the
// nearest whole number, halves to even (a width of 870.5 gives 870, 871.5 gives 872).
inline RectInt RoundRect(const Rect& r) {
    return {RoundToInt(r.x), RoundToInt(r.y), RoundToInt(r.width), RoundToInt(r.height)};
}

}  // namespace vh
