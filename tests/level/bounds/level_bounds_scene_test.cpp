// The bounds and the path grid as a battle builds them: blocks placed by the level manager
// through the shipped catalogue, then the bounds, then the fixed objects around the base.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ai/ai_pathfinder.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "level/block_templates.h"
#include "level/level_data_manager.h"
#include "level/object_container.h"

namespace vh {
namespace {

struct Battle {
    Scene scene{"Game"};
    LevelDataManager* manager = nullptr;
    AIPathfinder* pathfinder = nullptr;

    Battle() {
        BlockTemplates::Register(ObjectContainer::Default());
        pathfinder = scene.CreateGameObject("Pathfinder")->AddComponent<AIPathfinder>();
        manager = scene.CreateGameObject("LevelDataManager")->AddComponent<LevelDataManager>();
        manager->sceneType = LevelDataManager::SceneType::Game;
        manager->pathfinder = pathfinder;
        manager->boundObject =
            Template("Post", [](Scene& s) { return s.CreateGameObject("BoundPost"); });
    }
    void Place(LevelCell cell, ObjectType type) {
        manager->SpawnObject(cell, std::make_shared<ObjectData>(static_cast<int32_t>(type), 0),
                             true, false);
    }
};

TEST(LevelBoundsInABattle, GridKnowsLevelBlocksAndTheBaseBlocksPlacedAfterIt) {
    Battle b;
    b.manager->InitBatching();
    b.Place({0, 3}, ObjectType::Metal);
    b.Place({1, 3}, ObjectType::Water);
    b.Place({-1, 3}, ObjectType::Brick);
    b.Place({2, 3}, ObjectType::Forest);  // trees neither block nor cost
    b.manager->RefreshBatching();
    LogCapture log;
    GameObject* bounds = b.manager->GenerateLevelBounds(true);
    // The base blocks come after the grid exists, in level cells like every other block.
    b.manager->defaultLevelObjects = {{{-1, 0}, ObjectType::Brick, 0},
                                      {{-1, 1}, ObjectType::Brick, 0},
                                      {{0, 1}, ObjectType::Brick, 0},
                                      {{1, 1}, ObjectType::Brick, 0},
                                      {{1, 0}, ObjectType::Brick, 0}};
    b.manager->SpawnDefaultObjects(false);

    ASSERT_NE(bounds, nullptr);
    EXPECT_EQ(bounds->transform().childCount(), 58 + 4);
    EXPECT_EQ(log.Count("MAP: 13 14"), 1);
    GridGraph& map = *b.pathfinder->map();
    struct Case {
        int x, z;  // level cell
        bool passable;
        int cost;
    };
    for (const Case& c : std::vector<Case>{{0, 3, false, 1},
                                           {1, 3, false, 1},
                                           {-1, 3, true, 2},
                                           {2, 3, true, 1},
                                           {0, 1, true, 2},
                                           {-1, 0, true, 2},
                                           {0, 0, true, 1},
                                           {-6, 0, true, 1}}) {
        Vec2 grid(float(c.x + 6), float(c.z));
        EXPECT_EQ(map.Passable(grid), c.passable) << c.x << "," << c.z;
        EXPECT_EQ(map.Cost(map.Grid(c.x + 6, c.z)), c.cost) << c.x << "," << c.z;
    }

    // An enemy above the metal goes round it to the cell in front of the base.
    auto path = b.pathfinder->getPath({0, 0.5f, 5}, {0, 0.5f, 2});
    ASSERT_TRUE(path);
    EXPECT_EQ(path->back(), Vec3(0, 0.5f, 2));
    for (Vec3 p : *path) {
        EXPECT_FALSE(p == Vec3(0, 0.5f, 3) || p == Vec3(1, 0.5f, 3)) << p.x << "," << p.z;
    }
    // Through the brick at (-1, 3) (cost 6) rather than round either side (cost 7).
    EXPECT_EQ(*path, (std::vector<Vec3>{
                         {0, 0.5f, 4}, {-1, 0.5f, 4}, {-1, 0.5f, 3}, {-1, 0.5f, 2}, {0, 0.5f, 2}}));

    // The battle destroys the metal: enemies may now drive straight down.
    b.pathfinder->RemoveCell({0, 3});
    path = b.pathfinder->getPath({0, 0.5f, 5}, {0, 0.5f, 2});
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (std::vector<Vec3>{{0, 0.5f, 4}, {0, 0.5f, 3}, {0, 0.5f, 2}}));
}

TEST(LevelBoundsInABattle, WideLevelMovesTheGridOrigin) {
    Battle b;
    b.Place({-10, 0}, ObjectType::Metal);
    b.Place({9, 20}, ObjectType::Brick);
    LogCapture log;
    b.manager->GenerateLevelBounds(true);
    EXPECT_EQ(log.Count("MAP: 20 21"), 1);
    EXPECT_EQ(b.pathfinder->offsetX(), 10);
    EXPECT_FALSE(b.pathfinder->map()->Passable({0, 0}));
    EXPECT_EQ(b.pathfinder->map()->Cost(b.pathfinder->map()->Grid(19, 20)), 2);
    GameObject* top = b.scene.Find("TopCollider");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->transform().position(), Vec3(-1, 0, 21));  // (-11 + 9) / 2
}

}  // namespace
}  // namespace vh
