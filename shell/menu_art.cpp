#include "shell/menu_art.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vh {
namespace MenuArt {
namespace {

struct Rgb {
    float r, g, b;
};

Rgb Mix(Rgb a, Rgb b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void Put(UITexture& t, int x, int y, Rgb c, float a = 1.0f) {
    size_t i = (static_cast<size_t>(y) * t.width + x) * 4;
    auto byte = [](float v) {
        return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    t.rgba[i] = byte(c.r);
    t.rgba[i + 1] = byte(c.g);
    t.rgba[i + 2] = byte(c.b);
    t.rgba[i + 3] = byte(a);
}

// A small deterministic hash noise in [0, 1).
float Hash(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xffffff) / 16777216.0f;
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
    float t = std::clamp((wx * vx + wy * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    float dx = wx - vx * t, dy = wy - vy * t;
    return std::sqrt(dx * dx + dy * dy);
}

// A tank seen from above, `angle` radians from +x, its hull `len` pixels long: how much of it
// covers (px, py) and what colour it shows there (tracks dark, hull, turret and barrel).
bool TankAt(float px, float py, float cx, float cy, float angle, float len, Rgb hull, Rgb* out) {
    float c = std::cos(angle), s = std::sin(angle);
    float u = (px - cx) * c + (py - cy) * s;   // along the tank
    float v = -(px - cx) * s + (py - cy) * c;  // across it
    float half = len / 2, width = len * 0.8f;
    if (std::fabs(u) <= half && std::fabs(v) <= width / 2) {
        bool track = std::fabs(v) > width * 0.3f;
        if (track) {
            bool tread = static_cast<int>(std::floor((u + half) / 2.5f)) % 2 == 0;
            *out = tread ? Rgb{0.10f, 0.10f, 0.09f} : Rgb{0.17f, 0.17f, 0.15f};
        } else {
            *out = hull;
        }
        if (std::hypot(u + len * 0.05f, v) < len * 0.24f)
            *out = Mix(hull, {1, 1, 1}, 0.18f);
        return true;
    }
    if (u > 0 && u < len * 0.85f && std::fabs(v) < len * 0.06f) {
        *out = Mix(hull, {0, 0, 0}, 0.35f);
        return true;
    }
    return false;
}

// The middle of the winding road across the backdrop, at column x of a picture `height` tall.
float RoadY(float x, int height) {
    return height * 0.62f + std::sin(x * 0.018f) * 38.0f + std::sin(x * 0.05f) * 9.0f;
}

std::shared_ptr<const UITexture> PaintBackdrop() {
    const int W = 800, H = 450, cell = 25;
    auto t = UITexture::Create(W, H);
    const Rgb top{0.045f, 0.07f, 0.095f}, bottom{0.09f, 0.11f, 0.07f};
    const Rgb brick{0.36f, 0.15f, 0.10f}, metal{0.30f, 0.34f, 0.38f}, forest{0.10f, 0.22f, 0.11f},
        water{0.08f, 0.16f, 0.30f};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float v = static_cast<float>(y) / H;
            Rgb c = Mix(top, bottom, v);
            int cx = x / cell, cy = y / cell;
            // Blocks on about a fifth of the cells, denser towards the bottom of the field.
            float pick = Hash(cx, cy);
            float density = 0.08f + 0.22f * v;
            if (pick < density) {
                float kind = Hash(cy + 17, cx + 3);
                Rgb b = kind < 0.45f ? brick : kind < 0.7f ? metal : kind < 0.88f ? forest : water;
                int lx = x % cell, ly = y % cell;
                bool edge = lx < 2 || ly < 2 || lx >= cell - 2 || ly >= cell - 2;
                float shade = edge ? 0.6f : 0.85f + 0.15f * Hash(x, y);
                // Brick courses: a darker mortar line every 6 pixels, offset per course.
                if (kind < 0.45f && (ly % 6 == 0 || (lx + (ly / 6 % 2) * 6) % 12 == 0))
                    shade *= 0.7f;
                c = Mix(c, {b.r * shade, b.g * shade, b.b * shade}, 0.55f);
            }
            // The grid: thin lines between the cells.
            if (x % cell == 0 || y % cell == 0)
                c = Mix(c, {0.25f, 0.32f, 0.30f}, 0.22f);
            // Tank tracks: two parallel worn lines winding across the field.
            float road = RoadY(static_cast<float>(x), H);
            float d = std::fabs(y - road);
            if ((d > 9 && d < 13) && (x / 3) % 3 != 0)
                c = Mix(c, {0.05f, 0.05f, 0.04f}, 0.45f);
            // Two tanks out on the road, one of ours and an enemy coming the other way.
            struct Tank {
                float x;
                bool forward;
                Rgb hull;
            } tanks[] = {{170, true, {0.55f, 0.47f, 0.16f}}, {655, false, {0.36f, 0.40f, 0.44f}}};
            for (const Tank& k : tanks) {
                float y0 = RoadY(k.x, H), slope = RoadY(k.x + 1, H) - y0;
                float angle = std::atan2(slope, 1.0f) + (k.forward ? 0.0f : 3.14159265f);
                Rgb tank;
                if (TankAt(static_cast<float>(x), static_cast<float>(y), k.x, y0, angle, 30, k.hull,
                           &tank))
                    c = Mix(c, tank, 0.8f);
            }
            // A vignette that keeps the middle lit for the title and buttons.
            const float grain = 0.0f;
            float dx = (x - W * 0.5f) / (W * 0.5f), dy = (y - H * 0.45f) / (H * 0.55f);
            float vignette = std::clamp(1.15f - 0.55f * (dx * dx + dy * dy), 0.35f, 1.0f);
            Put(*t, x, y,
                {(c.r + grain) * vignette, (c.g + grain) * vignette, (c.b + grain) * vignette});
        }
    return t;
}

std::shared_ptr<const UITexture> PaintGlow() {
    const int S = 128;
    auto t = UITexture::Create(S, S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            float dx = (x + 0.5f) / S * 2 - 1, dy = (y + 0.5f) / S * 2 - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            float a = std::clamp(1.0f - r, 0.0f, 1.0f);
            Put(*t, x, y, {1, 1, 1}, a * a);
        }
    // Drawn large and faint (a tenth of its opacity at most), neighbouring texels differ by
    // less than one colour level on the screen: the nearest texel does as well as a filtered
    // one, at about half the cost of each of the many pixels it covers.
    t->smooth = false;
    return t;
}

std::shared_ptr<const UITexture> PaintDot() {
    const int S = 64;
    auto t = UITexture::Create(S, S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            float r = std::hypot(x + 0.5f - 32, y + 0.5f - 32);
            Put(*t, x, y, {1, 1, 1}, std::clamp(30.5f - r, 0.0f, 1.0f));
        }
    return t;
}

std::shared_ptr<const UITexture> PaintIcon(int kind) {
    const int S = 64;
    auto t = UITexture::Create(S, S);
    const Rgb fill = kind == 0   ? Rgb{0.24f, 0.66f, 0.33f}
                     : kind == 1 ? Rgb{0.80f, 0.25f, 0.22f}
                                 : Rgb{0.25f, 0.50f, 0.80f};
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            float px = x + 0.5f, py = y + 0.5f;
            float r = std::hypot(px - 32, py - 32);
            float disc = std::clamp(30.5f - r, 0.0f, 1.0f);
            float glyph = 0;
            if (kind == 0) {
                float d = std::min(SegmentDistance(px, py, 18, 33, 28, 43),
                                   SegmentDistance(px, py, 28, 43, 47, 22));
                glyph = std::clamp(4.5f - d, 0.0f, 1.0f);
            } else if (kind == 1) {
                float d = std::min(SegmentDistance(px, py, 21, 21, 43, 43),
                                   SegmentDistance(px, py, 43, 21, 21, 43));
                glyph = std::clamp(4.5f - d, 0.0f, 1.0f);
            } else {
                float dot = std::clamp(4.5f - std::hypot(px - 32, py - 18), 0.0f, 1.0f);
                float bar = std::clamp(4.0f - SegmentDistance(px, py, 32, 28, 32, 46), 0.0f, 1.0f);
                glyph = std::max(dot, bar);
            }
            // A lighter rim above, darker below: a little depth.
            float rim = std::clamp((32 - py) / 40.0f, -0.3f, 0.3f);
            Rgb c = Mix({fill.r + rim * 0.3f, fill.g + rim * 0.3f, fill.b + rim * 0.3f}, {1, 1, 1},
                        glyph);
            Put(*t, x, y, c, disc);
        }
    return t;
}

}  // namespace

std::shared_ptr<const UITexture> Backdrop() {
    static const auto t = PaintBackdrop();
    return t;
}

std::shared_ptr<const UITexture> Glow() {
    static const auto t = PaintGlow();
    return t;
}

std::shared_ptr<const UITexture> Dot() {
    static const auto t = PaintDot();
    return t;
}

std::shared_ptr<const UITexture> Icon(int kind) {
    static const std::shared_ptr<const UITexture> icons[3] = {PaintIcon(0), PaintIcon(1),
                                                              PaintIcon(2)};
    return icons[std::clamp(kind, 0, 2)];
}

std::shared_ptr<const UITexture> Star() {
    static const auto t = [] {
        constexpr int n = 64;
        auto tex = UITexture::Create(n, n);
        // Ten corners alternating between the outer and the inner radius, point up.
        float px[10], py[10];
        for (int k = 0; k < 10; ++k) {
            float r = (k % 2 == 0) ? 0.48f : 0.2f;
            float a = -1.5707963f + k * 0.6283185f;
            px[k] = 0.5f + r * std::cos(a);
            py[k] = 0.53f + r * std::sin(a);
        }
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Four samples a pixel for a soft rim.
                int inside = 0;
                for (int s = 0; s < 4; ++s) {
                    float fx = (x + 0.25f + 0.5f * (s % 2)) / n,
                          fy = (y + 0.25f + 0.5f * (s / 2)) / n;
                    bool in = false;
                    for (int i = 0, j = 9; i < 10; j = i++)
                        if ((py[i] > fy) != (py[j] > fy) &&
                            fx < (px[j] - px[i]) * (fy - py[i]) / (py[j] - py[i]) + px[i])
                            in = !in;
                    inside += in;
                }
                size_t i = (static_cast<size_t>(y) * n + x) * 4;
                tex->rgba[i] = tex->rgba[i + 1] = tex->rgba[i + 2] = 255;
                tex->rgba[i + 3] = static_cast<uint8_t>(inside * 255 / 4);
            }
        return std::shared_ptr<const UITexture>(tex);
    }();
    return t;
}

}  // namespace MenuArt
}  // namespace vh
