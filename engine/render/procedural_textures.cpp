#include "engine/render/procedural_textures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/math.h"

namespace vh::ProceduralTextures {

namespace {

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
float Hash01(uint32_t x, uint32_t y, uint32_t seed) {
    return (Hash(x, y, seed) & 0xffffff) / float(0xffffff);
}

// Value noise that repeats every `period` cells, sampled at (u, v) in cells.
float Noise(float u, float v, int period, uint32_t seed) {
    int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    float fx = u - x0, fy = v - y0;
    auto wrap = [period](int i) { return static_cast<uint32_t>(((i % period) + period) % period); };
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    float a = Hash01(wrap(x0), wrap(y0), seed), b = Hash01(wrap(x0 + 1), wrap(y0), seed);
    float c = Hash01(wrap(x0), wrap(y0 + 1), seed), d = Hash01(wrap(x0 + 1), wrap(y0 + 1), seed);
    float top = a + (b - a) * s(fx), bottom = c + (d - c) * s(fx);
    return top + (bottom - top) * s(fy);
}

// Fractal noise in [0, 1] over a tile: (x, y) in [0, 1), `base` cells at the coarsest octave.
float Fbm(float x, float y, int base, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    int period = base;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * Noise(x * period, y * period, period, seed + o * 17);
        norm += amp;
        amp *= 0.5f;
        period *= 2;
    }
    return sum / norm;
}

struct Rgbf {
    float r, g, b;
};
Rgbf Mix(Rgbf a, Rgbf b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgbf Mul(Rgbf a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
Rgbf Hex(uint32_t c) {
    return {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f};
}

void Put(Texture& t, int x, int y, Rgbf c, float a = 1.0f) {
    auto q = [](float v) {
        return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    t.SetPixel(x, y, q(c.r), q(c.g), q(c.b), q(a));
}

float SmoothStep(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace

std::shared_ptr<Texture> Brick(int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    const int courses = 4, perCourse = 2;
    const float mortar = 0.035f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float cv = v * courses;
            int course = static_cast<int>(cv);
            float shift = (course % 2) ? 0.5f / perCourse : 0.0f;
            float cu = std::fmod(u + shift + 1.0f, 1.0f) * perCourse;
            int brick = static_cast<int>(cu);
            float fu = cu - brick, fv = cv - course;
            // Distance to the brick's edge in tile units, for mortar and bevel.
            float du = std::min(fu, 1 - fu) / perCourse, dv = std::min(fv, 1 - fv) / courses;
            float edge = std::min(du, dv);
            float tone = Hash01(brick + course * 7, course, seed);
            Rgbf base = Mix(Hex(0xa2412a), Hex(0xc0603a), tone);
            base = Mix(base, Hex(0x7a2c1e), Hash01(brick, course * 3 + 1, seed) * 0.4f);
            float grain = Fbm(u, v, 8, 4, seed);
            base = Mul(base, 0.82f + 0.36f * grain);
            float bevel = SmoothStep(mortar, mortar + 0.03f, edge);
            Rgbf c = Mul(base, 0.78f + 0.22f * bevel);
            // Light falls from the top-left: brighten the upper edge of each brick.
            if (fv > 0.8f && edge > mortar)
                c = Mix(c, Mul(base, 1.15f), (fv - 0.8f) * 3.0f);
            Rgbf mortarColor = Mul(Hex(0xcfc4b4), 0.85f + 0.2f * Fbm(u, v, 16, 2, seed + 9));
            if (edge < mortar)
                c = mortarColor;
            Put(*t, x, y, c);
        }
    return t;
}

std::shared_ptr<Texture> MetalPlate(int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
            // Brushed steel: stretched noise along u.
            float brushed = Fbm(u * 0.25f, v, 32, 3, seed);
            Rgbf base = Mix(Hex(0x8d97a3), Hex(0xc3ccd6), brushed);
            // Soft diagonal sheen.
            base = Mul(base, 0.92f + 0.14f * std::sin((u + v) * kPi));
            Rgbf c = base;
            // Raised rim: a bright outer band then a dark groove.
            if (edge < 0.06f)
                c = Mul(base, 1.12f - 0.25f * (v < 0.06f || u > 0.94f ? 1.0f : 0.0f));
            else if (edge < 0.085f)
                c = Mul(base, 0.55f);
            // Rivets in the corners and the middle of each side.
            const float rivets[][2] = {{0.16f, 0.16f}, {0.84f, 0.16f}, {0.16f, 0.84f},
                                       {0.84f, 0.84f}, {0.5f, 0.16f},  {0.5f, 0.84f},
                                       {0.16f, 0.5f},  {0.84f, 0.5f}};
            for (auto& r : rivets) {
                float dx = u - r[0], dy = v - r[1];
                float d = std::sqrt(dx * dx + dy * dy);
                if (d < 0.045f) {
                    float lit = 0.8f + 0.5f * (-dx + dy) / 0.045f;
                    c = Mul(Hex(0xd8dee6), std::clamp(lit, 0.5f, 1.3f));
                } else if (d < 0.058f) {
                    c = Mul(base, 0.6f);
                }
            }
            Put(*t, x, y, c);
        }
    return t;
}

std::shared_ptr<Texture> Water(int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float n = Fbm(u, v, 4, 4, seed);
            // Wave crests: bands bent by noise.
            float w = std::sin((v * 3.0f + n * 1.6f) * 2 * kPi);
            float crest = SmoothStep(0.75f, 0.98f, w);
            Rgbf deep = Hex(0x1d5f9e), shallow = Hex(0x3a8fd0);
            Rgbf c = Mix(deep, shallow, n);
            c = Mix(c, Hex(0xa9dcf5), crest * 0.75f);
            Put(*t, x, y, c);
        }
    return t;
}

std::shared_ptr<Texture> Leaves(int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    // Leaf blobs: random discs painted darkest first so lighter ones lie on top.
    std::vector<Rgbf> px(static_cast<size_t>(size) * size, Hex(0x1f4a22));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float n = Fbm((x + 0.5f) / size, (y + 0.5f) / size, 8, 3, seed);
            px[y * size + x] = Mix(Hex(0x173d1b), Hex(0x2c6a2e), n);
        }
    const int blobs = 90;
    for (int i = 0; i < blobs; ++i) {
        float cx = Hash01(i, 1, seed) * size, cy = Hash01(i, 2, seed) * size;
        float r = (0.05f + 0.06f * Hash01(i, 3, seed)) * size;
        float layer = static_cast<float>(i) / blobs;
        Rgbf tint = Mix(Hex(0x2f7431), Hex(0x7dba4c), layer * (0.6f + 0.4f * Hash01(i, 4, seed)));
        for (int dy = static_cast<int>(-r) - 1; dy <= static_cast<int>(r) + 1; ++dy)
            for (int dx = static_cast<int>(-r) - 1; dx <= static_cast<int>(r) + 1; ++dx) {
                float d = std::sqrt(float(dx * dx + dy * dy)) / r;
                if (d > 1.0f)
                    continue;
                int x = ((static_cast<int>(cx) + dx) % size + size) % size;
                int y = ((static_cast<int>(cy) + dy) % size + size) % size;
                // Shade each blob as a little dome lit from the top-left.
                float lit = 0.75f + 0.35f * (-(float)dx + (float)dy) / r * 0.5f + 0.2f * (1 - d);
                px[y * size + x] = Mix(px[y * size + x], Mul(tint, lit), SmoothStep(1.0f, 0.8f, d));
            }
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            Put(*t, x, y, px[y * size + x]);
    return t;
}

std::shared_ptr<Texture> Ice(int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float n = Fbm(u, v, 4, 4, seed);
            Rgbf c = Mix(Hex(0xa9d8ec), Hex(0xe9f7fd), n);
            // Cracks: thin ridges of a second noise.
            float r = std::fabs(Fbm(u, v, 3, 3, seed + 50) - 0.5f);
            float crack = 1.0f - SmoothStep(0.0f, 0.02f, r);
            c = Mix(c, Hex(0xffffff), crack * 0.9f);
            float r2 = std::fabs(Fbm(u, v, 6, 2, seed + 80) - 0.5f);
            c = Mix(c, Hex(0x7fb9d6), (1.0f - SmoothStep(0.0f, 0.012f, r2)) * 0.5f);
            float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
            c = Mul(c, 0.9f + 0.1f * SmoothStep(0.0f, 0.05f, edge));
            Put(*t, x, y, c);
        }
    return t;
}

std::shared_ptr<Texture> Ground(int look, int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    Rgbf lo, hi, speck;
    switch (look) {
        case 1:
            lo = Hex(0xb89a68);
            hi = Hex(0xdcc38e);
            speck = Hex(0x8f7548);
            break;
        case 2:
            lo = Hex(0xcfdbe6);
            hi = Hex(0xf4f8fb);
            speck = Hex(0xa9b9c9);
            break;
        case 3:
            lo = Hex(0x3b3128);
            hi = Hex(0x5e4d3c);
            speck = Hex(0x2a221b);
            break;
        default:
            lo = Hex(0x4d7a3a);
            hi = Hex(0x6f9a4a);
            speck = Hex(0x3a5d2b);
            break;
    }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float n = Fbm(u, v, 4, 5, seed);
            Rgbf c = Mix(lo, hi, n);
            float s = Hash01(x, y, seed + 3);
            if (s > 0.93f)
                c = Mix(c, speck, 0.6f);
            else if (s < 0.05f)
                c = Mix(c, hi, 0.5f);
            Put(*t, x, y, c);
        }
    return t;
}

std::shared_ptr<Texture> Hazard(int size, uint32_t seed) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float stripe = std::fmod(u + v, 0.5f) < 0.25f ? 1.0f : 0.0f;
            float wear = Fbm(u, v, 8, 3, seed);
            Rgbf c = stripe > 0.5f ? Hex(0xe6b422) : Hex(0x2b2b30);
            c = Mul(c, 0.8f + 0.3f * wear);
            float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
            if (edge < 0.06f)
                c = Mul(Hex(0x8a8a8e), 0.9f + 0.2f * wear);
            Put(*t, x, y, c);
        }
    return t;
}

std::shared_ptr<Texture> SoftDisc(int size) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            float d = std::sqrt(dx * dx + dy * dy);
            Put(*t, x, y, {1, 1, 1}, SmoothStep(1.0f, 0.2f, d));
        }
    return t;
}

}  // namespace vh::ProceduralTextures
