/*
 * Generates level bounds for an empty map, for one distant block and for an enormous extent, then
 * checks the posts, their batching and the path grid. Each test makes its own scene and settings,
 * turns a map of cells into bound points and hands both to GenerateLevelBounds. The posts are read
 * back as children of the object it returns. LogCapture is created before that call, because the
 * tests also count the messages logged during it.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_pathfinder.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/core/transform.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "level/level_bounds.h"

namespace vh {
namespace {

struct Cell {
    int32_t x, z;
    // Both coordinates take part, so two cells are the same key only when x and z are equal.
    bool operator<(const Cell& o) const { return x != o.x ? x < o.x : z < o.z; }
};

Template PostTemplate() {
    // Being static, the material is shared by all posts and outlives the template, and the lambda
    // can use it without a capture.
    static auto material = Material::Make(Color(1, 1, 0));
    return Template("BoundPost", [](Scene& scene) {
        GameObject* post = scene.CreateGameObject("BoundPost");
        post->AddComponent<MeshRenderer>(Mesh::Box(), material);
        return post;
    });
}

std::vector<GameObject*> Children(GameObject& parent) {
    std::vector<GameObject*> out;
    for (int i = 0; i < parent.transform().childCount(); ++i) {
        out.push_back(&parent.transform().GetChild(i)->gameObject());
    }
    return out;
}

TEST(GenerateLevelBounds, PostsBatchingAndPathGridOfTheEmptyMap) {
    Scene scene("Game");
    auto* pathfinder = scene.CreateGameObject("Pathfinder")->AddComponent<AIPathfinder>();
    // The wall is added before the grid exists and has to be carried into it when the bounds are
    // generated.
    pathfinder->AddWall({-6, 0});
    LevelBoundsSettings settings{PostTemplate(), true, pathfinder, 0.75f};
    LogCapture log;
    GameObject* bounds =
        GenerateLevelBounds(scene, FindLevelBoundPoints(std::map<Cell, int>{}), false, settings);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->name(), "Bounds");
    auto children = Children(*bounds);
    // The rows at z = -1 and z = 14 have 15 posts each, x from -7 to 7, and the two sides have 14
    // each, z from 0 to 13: 30 + 28 = 58.
    ASSERT_EQ(children.size(), 58u);
    std::set<std::pair<float, float>> cells;
    for (GameObject* post : children) {
        EXPECT_EQ(post->name(), "BoundPost");
        EXPECT_EQ(post->transform().position().y, 0.0f);
        EXPECT_EQ(post->transform().rotation(), Quat::Identity());
        cells.insert({post->transform().position().x, post->transform().position().z});
        EXPECT_TRUE(post->GetComponent<MeshRenderer>()->isBatched());
    }
    // As many different places as posts, so no corner gets a second post from the side that meets
    // it.
    EXPECT_EQ(cells.size(), 58u);
    EXPECT_TRUE(cells.count({-7, 14}) && cells.count({7, -1}) && cells.count({-7, 0}));

    ASSERT_TRUE(pathfinder->isInited());
    // The grid covers the cells inside the posts, x from -6 to 6 and z from 0 to 13, hence 13 by
    // 14. Adding the offset turns a level x into a column: -6 + 6 = 0.
    EXPECT_EQ(pathfinder->offsetX(), 6);
    EXPECT_EQ(pathfinder->map()->Width(), 13);
    EXPECT_EQ(pathfinder->map()->Height(), 14);
    EXPECT_FALSE(pathfinder->map()->Passable({0, 0}));  // level cell (-6, 0)
    EXPECT_EQ(log.Count("MAP: 13 14"), 1);
    auto path = pathfinder->getPath({-5, 0.75f, 0}, {-4, 0.75f, 0});
    ASSERT_TRUE(path);
    // The path to the neighbouring cell begins with the target, so the start is not its first
    // point.
    EXPECT_EQ(path->front(), Vec3(-4, 0.75f, 0));
}

TEST(GenerateLevelBounds, WithoutBatchingOrPathFinder) {
    Scene scene("Snapshot");
    LevelBoundsSettings settings{PostTemplate(), false, nullptr, 0.5f};
    LogCapture log;
    GameObject* bounds = GenerateLevelBounds(
        scene, FindLevelBoundPoints(std::map<Cell, int>{{{9, 20}, 0}}), false, settings);
    auto children = Children(*bounds);
    // A block at (9, 20) moves the right side to x = 10 and the top to z = 21: 18 posts in each
    // row and 21 on each side between them.
    ASSERT_EQ(children.size(), 18u * 2 + 21u * 2);
    for (GameObject* post : children) {
        EXPECT_FALSE(post->GetComponent<MeshRenderer>()->isBatched());
    }
    // The grid's size is logged when a pathfinder is set up, and here there is none.
    EXPECT_EQ(log.Count("MAP: "), 0);
    EXPECT_TRUE(scene.FindGameObjectsWithTag("Bound").empty());  // the snapshot has no walls
    EXPECT_EQ(scene.Find("TopCollider"), nullptr);
}

TEST(GenerateLevelBounds, HostileExtentBuildsNothing) {
    Scene scene("Game");
    auto* pathfinder = scene.CreateGameObject("Pathfinder")->AddComponent<AIPathfinder>();
    LevelBoundsSettings settings{PostTemplate(), true, pathfinder, 0.5f};
    LogCapture log;
    // The coordinate fits in an int32_t, so the cell itself is valid and the extent has to be
    // refused before posts or grid are made for it. The caller still gets an object, just without
    // children, though walls were asked for.
    GameObject* bounds = GenerateLevelBounds(
        scene, FindLevelBoundPoints(std::map<Cell, int>{{{2000000000, 0}, 0}}), true, settings);
    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->transform().childCount(), 0);
    // The pathfinder stays untouched, so no grid of that width is ever allocated.
    EXPECT_FALSE(pathfinder->isInited());
    EXPECT_EQ(log.Count("too large"), 1);
}

}  // namespace
}  // namespace vh
