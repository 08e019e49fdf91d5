// How a brick is drawn: one mesh of the parts standing, and the atlas it is painted with.
#include "battle_fixture.h"

#include <cmath>
#include <set>

#include "battle/brick_look.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/scene.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/texture.h"
#include "level/block_variations.h"
#include "level/level_data_manager.h"

namespace vh::test {
namespace {

constexpr int kBrick = 0;
constexpr float kBottom = -0.5f, kTop = 0.5f;
constexpr uint32_t kWhole = 0xFFFF;

bool Stands(uint32_t parts, int r, int c) {
    return r >= 0 && r < 4 && c >= 0 && c < 4 && (parts >> (4 * r + c) & 1u);
}

int Triangles(uint32_t parts) {
    auto mesh = BrickLook::MeshFor(parts, kBottom, kTop);
    return mesh ? static_cast<int>(mesh->indices().size() / 3) : 0;
}

// The part (row, column) a point on the brick's surface belongs to, nudged into the brick
// against the face's normal.
std::pair<int, int> PartAt(Vec3 p, Vec3 n) {
    Vec3 q = p - n * 0.01f;
    return {static_cast<int>(std::floor((q.z + 0.5f) * 4)),
            static_cast<int>(std::floor((q.x + 0.5f) * 4))};
}

TEST(BrickLook, AWholeBrickIsABoxAndLooseOrHalfBricksJoinWhatTheyCan) {
    const struct {
        uint32_t parts;
        int triangles;
        const char* what;
    } cases[] = {
        {kWhole, 10, "a whole brick: one top, four sides"},
        {0x000F, 10, "one row: one box"},
        {0x00FF, 10, "two rows: one box"},
        {0x0033, 10, "a quarter: one box"},
        {0xA5A5, 80, "a checkerboard: eight lone parts, five faces each"},
        {0x0001, 10, "one part"},
        {0x0013, 16, "an L: two tops, six sides"},
        {0, 0, "no parts: no mesh"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Triangles(c.parts), c.triangles) << c.what;
    EXPECT_EQ(BrickLook::MeshFor(kWhole, kBottom, kTop), BrickLook::MeshFor(kWhole, kBottom, kTop))
        << "made once and shared";
}

// Every set of parts: the faces cover exactly the standing parts' outside (the tops' area is
// the parts', the sides' the outline's, no face looks into a standing part), face outwards
// and carry the tile of the part they belong to.
TEST(BrickLook, EverySetOfPartsShowsExactlyItsOutsideWithEachPartsTile) {
    const float atlasHeight = BrickLook::kAtlasHeight;
    for (uint32_t parts = 1; parts <= kWhole; ++parts) {
        auto mesh = BrickLook::MeshFor(parts, kBottom, kTop);
        ASSERT_TRUE(mesh);
        const auto& v = mesh->vertices();
        const auto& idx = mesh->indices();
        int standing = 0, outline = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                if (!Stands(parts, r, c))
                    continue;
                ++standing;
                outline += !Stands(parts, r - 1, c) + !Stands(parts, r + 1, c) +
                           !Stands(parts, r, c - 1) + !Stands(parts, r, c + 1);
            }
        float topArea = 0, sideArea = 0;
        for (size_t t = 0; t + 2 < idx.size(); t += 3) {
            const Vertex &a = v[idx[t]], &b = v[idx[t + 1]], &c = v[idx[t + 2]];
            const Vec3 cross = Cross(b.position - a.position, c.position - a.position);
            ASSERT_GT(Dot(cross, a.normal), 0) << "parts " << parts << ": a face turned inwards";
            const float area = cross.Magnitude() * 0.5f;
            (a.normal.y > 0.5f ? topArea : sideArea) += area;
            // A point inside the triangle (weights that keep it off the parts' borders) lies
            // on a standing part, with none beyond the face.
            const float wa = 0.61f, wb = 0.27f, wc = 0.12f;
            const Vec3 mid = a.position * wa + b.position * wb + c.position * wc;
            auto [r, col] = PartAt(mid, a.normal);
            ASSERT_TRUE(Stands(parts, r, col)) << "parts " << parts;
            if (a.normal.y < 0.5f) {
                const int dr = static_cast<int>(std::lround(a.normal.z));
                const int dc = static_cast<int>(std::lround(a.normal.x));
                ASSERT_FALSE(Stands(parts, r + dr, col + dc))
                    << "parts " << parts << ": a face between two standing parts";
            }
            // Its tile: on a top, row r and column col of the top; on a side, the strip that
            // starts with the shade of (r + col) at place col (faces across z) or r (across x),
            // whose tile there has that part's shade.
            const Vec2 uv = a.uv * wa + b.uv * wb + c.uv * wc;
            const int tileX = static_cast<int>(std::floor(uv.x * 4));
            const float row = uv.y * atlasHeight;
            if (a.normal.y > 0.5f) {
                ASSERT_EQ(tileX, col) << "parts " << parts;
                ASSERT_EQ(static_cast<int>((row - BrickLook::kTopRow) / BrickLook::kTile), r)
                    << "parts " << parts;
            } else {
                const bool acrossZ = std::fabs(a.normal.z) > 0.5f;
                ASSERT_EQ(tileX, acrossZ ? col : r) << "parts " << parts;
                ASSERT_GE(row, BrickLook::kStripARow) << "parts " << parts;
                const bool lightStrip = row < BrickLook::kStripBRow;
                const bool lightTile = (tileX % 2 == 0) == lightStrip;
                ASSERT_EQ(lightTile, (r + col) % 2 == 0) << "parts " << parts << ": the shade";
            }
        }
        const float part = 0.25f;
        ASSERT_NEAR(topArea, standing * part * part, 1e-4f) << "parts " << parts;
        ASSERT_NEAR(sideArea, outline * part * (kTop - kBottom), 1e-4f) << "parts " << parts;
    }
}

// A skin of one grey: every other tile darker, joints along a top tile's four edges and a
// side tile's left and right only, margins that repeat the strips' edge rows.
TEST(BrickLook, TheAtlasShadesEveryOtherPartAndPaintsTheJointsBetweenParts) {
    auto tile = std::make_shared<Texture>(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile->SetPixel(x, y, 200, 200, 200);
    auto skin = Material::Make(tile, Color::Hex(0xffeedd));
    skin->specular = 0;
    auto parts = BrickLook::PartsMaterial(skin);
    ASSERT_TRUE(parts && parts->texture);
    EXPECT_EQ(parts, BrickLook::PartsMaterial(skin)) << "made once per skin";
    EXPECT_EQ(parts->color.r, skin->color.r);
    EXPECT_EQ(parts->specular, 0);
    const Texture& atlas = *parts->texture;
    const int T = BrickLook::kTile, M = BrickLook::kMargin;
    ASSERT_EQ(atlas.width(), 4 * T);
    ASSERT_EQ(atlas.height(), BrickLook::kAtlasHeight);
    auto red = [&atlas](int x, int y) {
        return atlas.rgba()[(static_cast<size_t>(y) * atlas.width() + x) * 4];
    };
    const int dark = static_cast<int>(200 * BrickLook::kShade + 0.5f);
    const int top = BrickLook::kTopRow, stripA = BrickLook::kStripARow,
              stripB = BrickLook::kStripBRow;
    const int mid = T / 2, edge = 1;
    const struct {
        int x, y, value;
        const char* what;
    } texels[] = {
        {mid, top + mid, 200, "top, part (0, 0): light"},
        {T + mid, top + mid, dark, "top, part (0, 1): dark"},
        {T + mid, top + T + mid, 200, "top, part (1, 1): light"},
        {mid, top + edge, 0x26, "top: a joint along the tile's upper edge"},
        {edge, top + mid, 0x26, "top: a joint along its left edge"},
        {mid, 0, 0x26, "the margin above the top repeats its first row"},
        {mid, top + 4 * T + M - 1, 0x26, "and the one below its last"},
        {mid, stripA + mid, 200, "strip A starts light"},
        {T + mid, stripA + mid, dark, "then dark"},
        {mid, stripB + mid, dark, "strip B starts dark"},
        {mid, stripA + edge, 200, "a side has no joint along its top or bottom"},
        {edge, stripA + mid, 0x26, "but one down its left edge"},
        {T - 1 - edge, stripA + mid, 0x26, "and its right edge"},
        {mid, stripA - M, 200, "the margin above a strip repeats its first row"},
        {T + mid, stripB + T + M - 1, 200,
         "and the one below its last: strip B's second tile is light"},
    };
    for (const auto& t : texels)
        EXPECT_NEAR(red(t.x, t.y), t.value, 1) << t.what;
}

class BrickLookBattle : public BattleTest {};

TEST_F(BrickLookBattle, ABrickShowsItsVariationInItsBatchAndAHitTakesTheWholeBrickAway) {
    auto tile = std::make_shared<Texture>(4, 4);
    skins.brick = Material::Make(tile);
    // A whole brick ahead of the tank and a "top half" one (rows 2 and 3) beside it.
    SaveLevel("wall", {{-2, 4, kBrick}, {2, 4, kBrick, 2}});
    Start("wall");
    auto look = [this](int x, int z) {
        GameObject* g = gc().levelDataManager->getCellObject(LevelCell(x, z));
        return g ? g->GetComponent<BrickLook>() : nullptr;
    };
    BrickLook* whole = look(-2, 4);
    BrickLook* half = look(2, 4);
    ASSERT_TRUE(whole && half);
    for (BrickLook* b : {whole, half}) {
        ASSERT_TRUE(b->renderer());
        EXPECT_TRUE(b->renderer()->isBatched());
        EXPECT_EQ(b->renderer()->material()->texture->width(), 4 * BrickLook::kTile);
        // The parts themselves draw nothing any more.
        for (GameObject* part : b->gameObject().GetComponent<BlockVariations>()->parts) {
            auto* r = part->GetComponent<MeshRenderer>();
            EXPECT_TRUE(!r || r->IsDestroyed());
        }
    }
    EXPECT_EQ(whole->renderer()->mesh(), BrickLook::MeshFor(kWhole, kBottom, kTop));
    EXPECT_EQ(half->shownParts(), 0xFF00u);
    EXPECT_EQ(half->renderer()->mesh(), BrickLook::MeshFor(0xFF00, kBottom, kTop));

    Ref<GameObject> hit = &whole->gameObject();
    Hold(BattleControls::kFire);
    Step();
    Hold(0);
    Seconds(1.2);
    EXPECT_FALSE(hit) << "the whole brick went: no part of it is left to draw";
    EXPECT_EQ(half->shownParts(), 0xFF00u) << "the half brick beside it is drawn as before";
    EXPECT_EQ(half->renderer()->mesh(), BrickLook::MeshFor(0xFF00, kBottom, kTop));
    EXPECT_TRUE(half->renderer()->isBatched());
}

}  // namespace
}  // namespace vh::test
