// The wall colliders of the level bounds. Kept apart from the post and batching tests, which
// need the renderer's headers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/core/transform.h"
#include "engine/physics/box_collider.h"
#include "level/level_bounds.h"

namespace vh {
namespace {

// The key type for the block maps given to FindLevelBoundPoints.
struct Cell {
    int32_t x, z;
    // Orders by x and then by z. Comparing x alone would make blocks in the same column equal
    // keys, and the map would keep just one of them.
    bool operator<(const Cell& o) const { return x != o.x ? x < o.x : z < o.z; }
};

// A bare object is enough, as only the number of posts and their place among the children matter
// here.
Template PostTemplate() {
    return Template("BoundPost", [](Scene& scene) { return scene.CreateGameObject("BoundPost"); });
}

// Keeps the child order, which the wall checks rely on when they index past the posts.
std::vector<GameObject*> Children(GameObject& parent) {
    std::vector<GameObject*> out;
    for (int i = 0; i < parent.transform().childCount(); ++i) {
        out.push_back(&parent.transform().GetChild(i)->gameObject());
    }
    return out;
}

TEST(GenerateLevelBounds, WallCollidersAlongThePosts) {
    struct Wall {
        const char* name;
        Vec3 position, size;
    };
    struct Case {
        const char* name;
        std::map<Cell, int> cells;
        std::vector<Wall> walls;
    };
    // The right and top walls stand one cell beyond the farthest block, but never closer than in
    // the empty map. A block at x = 8 puts the right wall at 9, and the top wall is 9 - (-7) + 1 =
    // 17 long. A block at z = 20 puts the top wall at 21, so the side walls are centred at 21 / 2
    // = 10.5 and are 22 long.
    const std::vector<Case> cases = {
        {"empty map",
         {},
         {{"TopCollider", {0, 0, 14}, {15, 1, 1}},
          {"BottomCollider", {0, 0, -1}, {15, 1, 1}},
          {"LeftCollider", {-7, 0, 7}, {1, 1, 15}},
          {"RightCollider", {7, 0, 7}, {1, 1, 15}}}},
        {"block at (8, 0)",
         {{{8, 0}, 0}},
         {{"TopCollider", {0, 0, 14}, {17, 1, 1}},
          {"BottomCollider", {0, 0, -1}, {17, 1, 1}},
          {"LeftCollider", {-7, 0, 7}, {1, 1, 15}},
          {"RightCollider", {9, 0, 7}, {1, 1, 15}}}},
        {"block at (9, 20)",
         {{{9, 20}, 0}},
         {{"TopCollider", {1, 0, 21}, {18, 1, 1}},
          {"BottomCollider", {1, 0, -1}, {18, 1, 1}},
          {"LeftCollider", {-7, 0, 10.5f}, {1, 1, 22}},
          {"RightCollider", {10, 0, 10.5f}, {1, 1, 22}}}},
    };
    for (const Case& c : cases) {
        Scene scene("Game");
        LevelBoundsSettings settings{PostTemplate(), true, nullptr, 0.5f};
        GameObject* bounds =
            GenerateLevelBounds(scene, FindLevelBoundPoints(c.cells), true, settings);
        auto children = Children(*bounds);
        // The walls come after the posts among the children, so the post count is the index of the
        // first wall. The size assertion must pass before that index is used.
        const auto posts = BoundPostPositions(FindLevelBoundPoints(c.cells)).size();
        ASSERT_EQ(children.size(), posts + 4) << c.name;
        // Exactly four, so no post carries the tag.
        EXPECT_EQ(scene.FindGameObjectsWithTag("Bound").size(), 4u) << c.name;
        for (size_t i = 0; i < c.walls.size(); ++i) {
            // The expected walls are listed in the order of creation: top, bottom, left, right.
            GameObject* wall = children[posts + i];
            const Wall& w = c.walls[i];
            EXPECT_EQ(wall->name(), w.name) << c.name;
            EXPECT_TRUE(wall->CompareTag("Bound")) << c.name << " " << w.name;
            EXPECT_EQ(wall->transform().position(), w.position) << c.name << " " << w.name;
            auto* box = wall->GetComponent<BoxCollider>();
            ASSERT_NE(box, nullptr) << c.name << " " << w.name;
            EXPECT_EQ(box->size(), w.size) << c.name << " " << w.name;
            // The object stands at y = 0 and its box is 1 high, so a centre at 0.5 makes the box
            // reach from 0 to 1.
            EXPECT_EQ(box->center(), Vec3(0, 0.5f, 0)) << c.name << " " << w.name;
        }
    }
}

TEST(GenerateLevelBounds, CreateBoundColliderKeepsItsWorldPositionUnderAParent) {
    Scene scene("Game");
    GameObject* parent = scene.CreateGameObject("Parent");
    // The parent is moved away from the origin so that world and local positions differ; at the
    // origin a mix-up would go unnoticed.
    parent->transform().SetPosition({3, 0, 3});
    GameObject* wall =
        CreateBoundCollider(scene, "Wall", {1, 0, 2}, {4, 1, 1}, &parent->transform());
    EXPECT_EQ(wall->transform().parent(), &parent->transform());
    // The given position is a world position, so the local one has to be (-2, 0, -1). Taken as
    // local, it would put the wall at (4, 0, 5).
    EXPECT_EQ(wall->transform().position(), Vec3(1, 0, 2));
    EXPECT_EQ(wall->tag(), "Bound");
    EXPECT_EQ(wall->GetComponent<BoxCollider>()->size(), Vec3(4, 1, 1));
}

}  // namespace
}  // namespace vh
