#include "engine/ui/image.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_draw_list.h"

namespace vh {
namespace {

// The point where a ray from the rectangle's centre at `angle` (radians, 0 = +x,
// counter-clockwise) leaves the rectangle.
Vec2 RayToEdge(const UIRect& r, float angle) {
    Vec2 c = r.center();
    Vec2 d{std::cos(angle), std::sin(angle)};
    float hx = r.width() * 0.5f, hy = r.height() * 0.5f;
    float tx = std::fabs(d.x) > 1e-6f ? hx / std::fabs(d.x) : 1e30f;
    float ty = std::fabs(d.y) > 1e-6f ? hy / std::fabs(d.y) : 1e30f;
    float t = std::min(tx, ty);
    return c + d * t;
}

Vec2 UvAt(const UIRect& r, Vec2 p) {
    float u = r.width() > 0 ? (p.x - r.min.x) / r.width() : 0;
    float v = r.height() > 0 ? (p.y - r.min.y) / r.height() : 0;
    return {u, 1 - v};
}

}  // namespace

void Image::Paint(UIDrawList& list, float alpha) const {
    UIRect r = rectTransform().worldRect();
    if (preserveAspect && sprite && sprite->width > 0 && sprite->height > 0) {
        float aspect = static_cast<float>(sprite->width) / sprite->height;
        Vec2 c = r.center();
        float w = r.width(), h = r.height();
        if (w / std::max(h, 1e-6f) > aspect) w = h * aspect; else h = w / aspect;
        r = {{c.x - w / 2, c.y - h / 2}, {c.x + w / 2, c.y + h / 2}};
    }
    Color c = PaintColor(alpha);
    if (type == Type::Simple || fillAmount >= 1.0f) {
        list.AddQuad(r, c, sprite).source = this;
        return;
    }
    float amount = Clamp01(fillAmount);
    if (amount <= 0) return;
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        UIRect part = r;
        UIRect uv{{0, 0}, {1, 1}};
        if (fillMethod == FillMethod::Horizontal) {
            float w = r.width() * amount;
            if (fillOrigin == 0) { part.max.x = r.min.x + w; uv.max.x = amount; }
            else { part.min.x = r.max.x - w; uv.min.x = 1 - amount; }
        } else {
            float h = r.height() * amount;
            // uv.min.y is the top of the texture.
            if (fillOrigin == 0) { part.max.y = r.min.y + h; uv.min.y = 1 - amount; }
            else { part.min.y = r.max.y - h; uv.max.y = amount; }
        }
        list.AddQuad(part, c, sprite, uv).source = this;
        return;
    }
    // Radial: a fan from the centre, sweeping from the origin side. The filled area is bounded
    // by the rectangle's edges, so its outline is exact with the start and end points plus every
    // corner the sweep passes; no chord cuts a corner off.
    const float starts[] = {-kPi / 2, 0, kPi / 2, kPi};  // bottom, right, top, left
    float start = starts[std::clamp(fillOrigin, 0, 3)];
    float sweep = amount * 2 * kPi;
    float dir = fillClockwise ? -1.0f : 1.0f;
    Vec2 centre = r.center();
    float hx = r.width() * 0.5f, hy = r.height() * 0.5f;
    // How far along the sweep each corner lies, as an angle from the start.
    std::vector<std::pair<float, Vec2>> corners;
    for (Vec2 k : {Vec2{hx, hy}, Vec2{-hx, hy}, Vec2{-hx, -hy}, Vec2{hx, -hy}}) {
        float along = std::remainder((std::atan2(k.y, k.x) - start) * dir, 2 * kPi);
        if (along < 0) along += 2 * kPi;
        if (along > 0 && along < sweep) corners.push_back({along, centre + k});
    }
    std::sort(corners.begin(), corners.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Vec2> outline{RayToEdge(r, start)};
    for (const auto& c : corners) outline.push_back(c.second);
    outline.push_back(RayToEdge(r, start + dir * sweep));
    UIDrawItem item;
    item.color = c;
    item.texture = sprite;
    item.source = this;
    for (size_t i = 1; i < outline.size(); ++i) {
        item.vertices.push_back({centre, UvAt(r, centre)});
        item.vertices.push_back({outline[i - 1], UvAt(r, outline[i - 1])});
        item.vertices.push_back({outline[i], UvAt(r, outline[i])});
    }
    list.items().push_back(std::move(item));
}

}  // namespace vh
