#include "controls/editor_icons.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace vh {

namespace {

struct Rgba {
    uint8_t r, g, b, a = 255;
};

class Painter {
  public:
    explicit Painter(int n) : t_(UITexture::Create(n, n)), n_(n) {
        std::fill(t_->rgba.begin(), t_->rgba.end(), 0);
    }
    void Set(int x, int y, Rgba c) {
        if (x < 0 || y < 0 || x >= n_ || y >= n_)
            return;
        uint8_t* p = &t_->rgba[(static_cast<size_t>(y) * n_ + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
    void Fill(int x0, int y0, int x1, int y1, Rgba c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, c);
    }
    void Each(const std::function<void(int, int)>& f) {
        for (int y = 0; y < n_; ++y)
            for (int x = 0; x < n_; ++x)
                f(x, y);
    }
    // A filled disc.
    void Disc(float cx, float cy, float r, Rgba c) {
        Each([&](int x, int y) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r)
                Set(x, y, c);
        });
    }
    // A thick line.
    void Line(float x0, float y0, float x1, float y1, float w, Rgba c) {
        Each([&](int x, int y) {
            float px = x + 0.5f - x0, py = y + 0.5f - y0, dx = x1 - x0, dy = y1 - y0;
            float len2 = dx * dx + dy * dy;
            float t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0f, 1.0f) : 0;
            float ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= w * w * 0.25f)
                Set(x, y, c);
        });
    }
    std::shared_ptr<const UITexture> Done() { return t_; }

  private:
    std::shared_ptr<UITexture> t_;
    int n_;
};

std::shared_ptr<const UITexture> Paint(std::string_view name) {
    const int n = EditorIcons::kSize;
    if (name == "joystick_base" || name == "joystick_knob") {
        // The sticks are shown large (the battle's fills a thumb's reach, also on a 4K screen):
        // painted six times finer than the tool icons, on the same 48-unit layout.
        constexpr float k = 6;
        Painter q(static_cast<int>(n * k));
        if (name == "joystick_base") {
            q.Disc(24 * k, 24 * k, 23 * k, {20, 27, 36, 170});
            q.Disc(24 * k, 24 * k, 21 * k, {60, 72, 88, 120});
            for (auto [x, y] : {std::pair{24, 7}, {24, 41}, {7, 24}, {41, 24}})
                q.Disc(x * k, y * k, 2.5f * k, {200, 206, 216, 220});
        } else {
            q.Disc(24 * k, 24 * k, 22 * k, {30, 36, 46});
            q.Disc(24 * k, 24 * k, 20 * k, {232, 178, 58});
            q.Disc(21 * k, 20 * k, 8 * k, {250, 214, 120});
        }
        return q.Done();
    }
    Painter p(n);
    const int m = 4;  // margin
    if (name == "brick") {
        p.Fill(m, m, n - m, n - m, {70, 36, 24});
        // Courses of bricks with staggered joints.
        for (int row = 0; row < 4; ++row) {
            int y0 = m + row * 10 + 1, y1 = y0 + 8;
            int offset = row % 2 ? 0 : 10;
            for (int x = m - 20 + offset; x < n - m; x += 20)
                p.Fill(std::max(x + 1, m + 1), y0, std::min(x + 19, n - m - 1), y1, {182, 78, 48});
        }
    } else if (name == "metal") {
        p.Fill(m, m, n - m, n - m, {96, 104, 114});
        p.Fill(m + 2, m + 2, n - m - 2, n - m - 2, {168, 177, 188});
        p.Fill(m + 8, m + 8, n - m - 8, n - m - 8, {206, 214, 222});
        for (float cx : {m + 5.5f, n - m - 5.5f})
            for (float cy : {m + 5.5f, n - m - 5.5f})
                p.Disc(cx, cy, 2.2f, {80, 86, 96});
    } else if (name == "forest") {
        p.Fill(m, m, n - m, n - m, {30, 72, 34});
        const float spots[][3] = {{15, 15, 9}, {33, 14, 8}, {24, 27, 10}, {13, 35, 8}, {35, 34, 9}};
        for (const auto& s : spots) {
            p.Disc(s[0], s[1], s[2], {52, 128, 56});
            p.Disc(s[0] - 2, s[1] - 2, s[2] * 0.45f, {96, 176, 84});
        }
    } else if (name == "water") {
        p.Fill(m, m, n - m, n - m, {34, 92, 178});
        for (int row = 0; row < 4; ++row) {
            float y = m + 7 + row * 10;
            for (float x = m + 2; x < n - m - 6; x += 12) {
                p.Line(x, y + 2, x + 4, y - 1, 2.2f, {140, 196, 240});
                p.Line(x + 4, y - 1, x + 8, y + 2, 2.2f, {140, 196, 240});
            }
        }
    } else if (name == "ice") {
        p.Fill(m, m, n - m, n - m, {196, 228, 244});
        p.Line(m + 6, n - m - 10, n - m - 10, m + 6, 3, {245, 252, 255});
        p.Line(m + 14, n - m - 6, n - m - 6, m + 14, 2, {245, 252, 255});
        p.Line(m + 4, m + 18, m + 18, m + 4, 1.5f, {150, 196, 220});
    } else if (name == "enemy_spawner") {
        p.Fill(m, m, n - m, n - m, {58, 50, 18});
        p.Fill(m + 2, m + 2, n - m - 2, n - m - 2, {216, 192, 42});
        // A red enemy tank seen from above, pointing down the field.
        p.Fill(14, 12, 34, 36, {178, 44, 40});
        p.Fill(10, 11, 15, 37, {60, 40, 36});
        p.Fill(33, 11, 38, 37, {60, 40, 36});
        p.Disc(24, 22, 6, {214, 70, 60});
        p.Line(24, 26, 24, 42, 4, {60, 40, 36});
    } else if (name == "eraser") {
        p.Line(12, 36, 32, 14, 16, {232, 120, 140});
        p.Line(10, 38, 18, 30, 16, {245, 238, 230});
        p.Line(8, 42, 40, 42, 2, {200, 200, 200});
    } else if (name == "undo" || name == "redo") {
        const bool undo = name == "undo";
        Rgba c{240, 236, 226};
        // An arc with an arrow head, mirrored for redo.
        for (int a = 200; a <= 340; a += 4) {
            float r = a * 3.14159f / 180;
            float x = 24 + 12 * std::cos(r), y = 30 + 12 * std::sin(r);
            p.Disc(undo ? x : n - x, y, 2.4f, c);
        }
        float hx = undo ? 12.7f : n - 12.7f;
        p.Line(hx, 26, hx + (undo ? -3 : 3), 36, 4, c);
        p.Line(hx, 26, hx + (undo ? 9 : -9), 32, 4, c);
    } else if (name == "camera") {
        Rgba c{200, 206, 216};
        p.Fill(8, 16, 40, 38, c);
        p.Fill(16, 11, 28, 17, c);
        p.Disc(24, 27, 8, {40, 48, 60});
        p.Disc(24, 27, 5, c);
    } else {
        p.Fill(m, m, n - m, n - m, {120, 120, 120});
        p.Disc(24, 24, 6, {200, 200, 200});
    }
    return p.Done();
}

}  // namespace

std::shared_ptr<const UITexture> EditorIcons::Get(std::string_view name) {
    static std::map<std::string, std::shared_ptr<const UITexture>, std::less<>> cache;
    auto it = cache.find(name);
    if (it != cache.end())
        return it->second;
    auto t = Paint(name);
    cache.emplace(std::string(name), t);
    return t;
}

}  // namespace vh
