#include "battle/brick_look.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "battle/brick_damage.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/static_batch.h"
#include "engine/render/texture.h"
#include "level/block_variations.h"

namespace vh {
namespace {

constexpr int kT = BrickLook::kTile, kM = BrickLook::kMargin;
constexpr int kAtlasWidth = BrickLook::kAtlasWidth, kAtlasHeight = BrickLook::kAtlasHeight;
constexpr int kTopRow = BrickLook::kTopRow, kStripA = BrickLook::kStripARow,
              kStripB = BrickLook::kStripBRow;
constexpr float kPart = 0.25f;

bool Has(uint32_t parts, int r, int c) {
    return r >= 0 && r < 4 && c >= 0 && c < 4 && (parts >> (4 * r + c) & 1u);
}

struct Builder {
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;

    // A quad through p[0..3] in order round its edge, facing `n`, with uvs uv[0..3].
    void Quad(const Vec3 (&p)[4], const Vec2 (&uv)[4], Vec3 n) {
        const uint32_t base = static_cast<uint32_t>(v.size());
        for (int i = 0; i < 4; ++i)
            v.push_back({p[i], n, uv[i]});
        if (Dot(Cross(p[1] - p[0], p[3] - p[0]), n) >= 0)
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        else
            idx.insert(idx.end(), {base, base + 3, base + 2, base, base + 2, base + 1});
    }
};

Vec2 TopUv(float x, float z) {
    return {x + 0.5f, (kTopRow + (z + 0.5f) * 4 * kT) / kAtlasHeight};
}

// `along` is the face's coordinate across the brick (x or z, from -0.5), `up` 0 at the
// bottom and 1 at the top; light strips start light.
Vec2 SideUv(float along, float up, bool light) {
    const int row = light ? kStripA : kStripB;
    return {along + 0.5f, (row + up * kT) / kAtlasHeight};
}

std::shared_ptr<Mesh> Build(uint32_t parts, float bottom, float top) {
    Builder b;
    auto x0 = [](int c) { return -0.5f + kPart * c; };
    // The tops: runs of standing parts along each row, joined with the same run in the rows
    // after it into rectangles.
    struct Rect {
        int c0, c1, r0, r1;
    };
    std::vector<Rect> rects;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4;) {
            if (!Has(parts, r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end + 1 < 4 && Has(parts, r, end + 1))
                ++end;
            auto open = std::find_if(rects.begin(), rects.end(), [&](const Rect& q) {
                return q.c0 == c && q.c1 == end && q.r1 == r - 1;
            });
            if (open != rects.end())
                open->r1 = r;
            else
                rects.push_back({c, end, r, r});
            c = end + 1;
        }
    for (const Rect& q : rects) {
        const float xa = x0(q.c0), xb = x0(q.c1 + 1), za = x0(q.r0), zb = x0(q.r1 + 1);
        b.Quad({{xa, top, za}, {xb, top, za}, {xb, top, zb}, {xa, top, zb}},
               {TopUv(xa, za), TopUv(xb, za), TopUv(xb, zb), TopUv(xa, zb)}, {0, 1, 0});
    }
    // The sides: the faces of standing parts with no standing part beyond them, joined along
    // each row (faces across z) or column (faces across x).
    struct Side {
        int dr, dc;  // the neighbour beyond the face
        Vec3 n;
    };
    const Side sides[] = {
        {-1, 0, {0, 0, -1}}, {1, 0, {0, 0, 1}}, {0, -1, {-1, 0, 0}}, {0, 1, {1, 0, 0}}};
    for (const Side& s : sides) {
        const bool acrossZ = s.dr != 0;  // the face lies in a plane of constant z
        for (int line = 0; line < 4; ++line)
            for (int k = 0; k < 4;) {
                auto open = [&](int i) {
                    const int r = acrossZ ? line : i, c = acrossZ ? i : line;
                    return Has(parts, r, c) && !Has(parts, r + s.dr, c + s.dc);
                };
                if (!open(k)) {
                    ++k;
                    continue;
                }
                int end = k;
                while (end + 1 < 4 && open(end + 1))
                    ++end;
                // Where the face lies, and the span it covers along the side.
                const float plane = x0(line) + (s.dr + s.dc > 0 ? kPart : 0.0f);
                const float a = x0(k), e = x0(end + 1);
                // The tile at place k along the side has the shade of part (line, k), which
                // is light where line + k is even: strip A when line is even.
                const bool light = line % 2 == 0;
                auto at = [&](float along, float y) {
                    return acrossZ ? Vec3{along, y, plane} : Vec3{plane, y, along};
                };
                b.Quad({at(a, bottom), at(e, bottom), at(e, top), at(a, top)},
                       {SideUv(a, 0, light), SideUv(e, 0, light), SideUv(e, 1, light),
                        SideUv(a, 1, light)},
                       s.n);
                k = end + 1;
            }
    }
    return std::make_shared<Mesh>(std::move(b.v), std::move(b.idx));
}

struct Rgb {
    float r, g, b;
};

// The atlas painted from `tile` (nearest texel), or from a plain white tile.
std::shared_ptr<Texture> PaintAtlas(const Texture* tile) {
    auto atlas = std::make_shared<Texture>(kAtlasWidth, kAtlasHeight);
    auto sample = [tile](float s, float t) -> Rgb {
        if (!tile || tile->width() == 0 || tile->height() == 0)
            return {1, 1, 1};
        const int x = std::clamp(static_cast<int>(s * tile->width()), 0, tile->width() - 1);
        const int y = std::clamp(static_cast<int>(t * tile->height()), 0, tile->height() - 1);
        const uint8_t* p = &tile->rgba()[(static_cast<size_t>(y) * tile->width() + x) * 4];
        return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
    };
    const Rgb joint{0x26 / 255.0f, 0x1c / 255.0f, 0x19 / 255.0f};
    auto put = [&atlas](int x, int y, Rgb c) {
        auto q = [](float f) {
            return static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        atlas->SetPixel(x, y, q(c.r), q(c.g), q(c.b));
    };
    // One tile's texel: the skin's, darker on odd parts, with half a joint along the edges
    // that meet another part (all four on a top, the left and right on a side).
    auto texel = [&](int px, int py, bool odd, bool topFace) {
        const float s = (px + 0.5f) / kT, t = (py + 0.5f) / kT;
        Rgb c = sample(s, t);
        if (odd)
            c = {c.r * BrickLook::kShade, c.g * BrickLook::kShade, c.b * BrickLook::kShade};
        float edge = std::min(s, 1 - s);
        if (topFace)
            edge = std::min(edge, std::min(t, 1 - t));
        // Half a texel of blend either side of the joint's edge.
        const float w = std::clamp((edge - BrickLook::kJoint) * kT + 0.5f, 0.0f, 1.0f);
        return Rgb{joint.r + (c.r - joint.r) * w, joint.g + (c.g - joint.g) * w,
                   joint.b + (c.b - joint.b) * w};
    };
    for (int y = -kM; y < 4 * kT + kM; ++y) {
        const int ty = std::clamp(y, 0, 4 * kT - 1);  // the margins repeat the edge rows
        for (int x = 0; x < kAtlasWidth; ++x)
            put(x, kTopRow + y, texel(x % kT, ty % kT, (x / kT + ty / kT) % 2 == 1, true));
    }
    for (int strip = 0; strip < 2; ++strip) {
        const int row0 = strip == 0 ? kStripA : kStripB;
        for (int y = -kM; y < kT + kM; ++y) {
            const int ty = std::clamp(y, 0, kT - 1);  // the margins repeat the edge rows
            for (int x = 0; x < kAtlasWidth; ++x)
                put(x, row0 + y, texel(x % kT, ty, (x / kT + strip) % 2 == 1, false));
        }
    }
    return atlas;
}

}  // namespace

std::shared_ptr<Mesh> BrickLook::MeshFor(uint32_t parts, float bottom, float top) {
    parts &= 0xFFFFu;
    if (parts == 0)
        return nullptr;
    static std::map<std::tuple<uint32_t, float, float>, std::shared_ptr<Mesh>> made;
    auto& mesh = made[{parts, bottom, top}];
    if (!mesh)
        mesh = Build(parts, bottom, top);
    return mesh;
}

std::shared_ptr<Material> BrickLook::PartsMaterial(const std::shared_ptr<Material>& skin) {
    if (!skin)
        return nullptr;
    struct Made {
        std::weak_ptr<Material> skin;
        std::shared_ptr<Material> parts;
    };
    static std::map<const Material*, Made> made;
    Made& m = made[skin.get()];
    if (m.parts && m.skin.lock() == skin)
        return m.parts;
    auto parts = std::make_shared<Material>(*skin);
    parts->texture = PaintAtlas(skin->texture.get());
    parts->tiling = {1, 1};
    parts->scroll = {0, 0};
    m = {skin, parts};
    return parts;
}

void BrickLook::Dress(std::shared_ptr<Material> material) {
    auto* shape = gameObject().GetComponent<BlockVariations>();
    if (!shape || renderer_)
        return;
    bool measured = false;
    for (GameObject* part : shape->parts) {
        auto* r = part ? part->GetComponent<MeshRenderer>() : nullptr;
        if (!r)
            continue;
        if (!measured) {
            const float y = part->transform().localPosition().y;
            const float h = part->transform().localScale().y;
            bottom_ = y - h * 0.5f;
            top_ = y + h * 0.5f;
            measured = true;
        }
        scene().Destroy(r);
    }
    shown_ = BrickDamage::PartsLeft(gameObject());
    renderer_ = gameObject().AddComponent<MeshRenderer>(MeshFor(shown_, bottom_, top_),
                                                        std::move(material));
}

void BrickLook::Refresh() {
    if (!renderer_)
        return;
    const uint32_t parts = BrickDamage::PartsLeft(gameObject());
    if (parts == shown_)
        return;
    shown_ = parts;
    const bool batched = renderer_->isBatched();
    renderer_->SetMesh(MeshFor(parts, bottom_, top_));
    if (batched && renderer_->mesh())
        StaticBatch::Combine(gameObject());
}

}  // namespace vh
