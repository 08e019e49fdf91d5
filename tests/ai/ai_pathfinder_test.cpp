#include "ai/ai_pathfinder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"

namespace vh {
namespace {

// The default field: columns -6 to 6, rows 0 to 13.
void InitDefault(AIPathfinder& p) {
    p.Init(13, 14, -6, 0);
}

TEST(AIPathfinder, InitShiftsRegisteredCellsAndLogsTheSize) {
    LogCapture log;
    AIPathfinder p;
    p.AddWall({-6, 0});
    p.AddWall({6, 13});
    p.AddForest({0, 5});
    EXPECT_EQ(p.walls()[0], Vec2(-6, 0));  // level cells until the grid exists
    EXPECT_FALSE(p.isInited());
    InitDefault(p);
    ASSERT_TRUE(p.isInited());
    EXPECT_EQ(p.offsetX(), 6);
    EXPECT_EQ(p.offsetY(), 0);
    EXPECT_EQ(p.map()->Width(), 13);
    EXPECT_EQ(p.map()->Height(), 14);
    ASSERT_EQ(p.walls().size(), 2u);
    EXPECT_EQ(p.walls()[0], Vec2(0, 0));
    EXPECT_EQ(p.walls()[1], Vec2(12, 13));
    EXPECT_EQ(p.forests()[0], Vec2(6, 5));
    EXPECT_FALSE(p.map()->Passable({0, 0}));
    EXPECT_EQ(p.map()->Cost(p.map()->Grid(6, 5)), 2);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"MAP: 13 14"});
}

TEST(AIPathfinder, QueriesAnswerInWorldPointsAtSpawnHeight) {
    struct Case {
        const char* name;
        Vec3 from, to;
        std::optional<std::vector<Vec3>> expected;
    };
    const float y = 0.5f;
    const std::vector<Case> cases = {
        {"one step", {-6, y, 0}, {-5, y, 0}, std::vector<Vec3>{{-5, y, 0}}},
        {"tie goes left first", {1, y, 1}, {0, y, 0}, std::vector<Vec3>{{0, y, 1}, {0, y, 0}}},
        {"start height does not matter", {-6, 3.0f, 0}, {-5, y, 0}, std::vector<Vec3>{{-5, y, 0}}},
        // -5.5 is grid column 0.5, which rounds to 0; -4.5 is 1.5, which rounds to 2.
        {"half rounds down to even",
         {-5.5f, y, 0},
         {-4, y, 0},
         std::vector<Vec3>{{-5, y, 0}, {-4, y, 0}}},
        {"half rounds up to even", {-4.5f, y, 0}, {-4, y, 0}, std::nullopt},
        {"start cell is goal cell", {2.2f, y, 3.1f}, {2, y, 3}, std::nullopt},
        // The target must stand within 0.3 of its cell's point, height included.
        {"target 0.29 above", {0, y, 4}, {0, y + 0.29f, 5}, std::vector<Vec3>{{0, y, 5}}},
        {"target 0.31 above", {0, y, 4}, {0, y + 0.31f, 5}, std::nullopt},
        {"target 0.31 below", {0, y, 4}, {0, y - 0.31f, 5}, std::nullopt},
        {"target 0.2 across and 0.2 above",
         {0, y, 4},
         {0.2f, y + 0.2f, 5},
         std::vector<Vec3>{{0, y, 5}}},
        {"target 0.25 across and 0.2 above", {0, y, 4}, {0.25f, y + 0.2f, 5}, std::nullopt},
        {"start left of the grid", {-7, y, 0}, {-6, y, 0}, std::nullopt},
        {"goal right of the grid", {6, y, 0}, {7, y, 0}, std::nullopt},
        {"goal above the grid", {0, y, 13}, {0, y, 14}, std::nullopt},
        {"goal below the grid", {0, y, 0}, {0, y, -1}, std::nullopt},
        {"far outside", {0, y, 0}, {1e9f, y, 0}, std::nullopt},
    };
    AIPathfinder p;
    InitDefault(p);
    for (const Case& c : cases) {
        LogCapture log;
        auto path = p.getPath(c.from, c.to);
        ASSERT_EQ(path.has_value(), c.expected.has_value()) << c.name;
        if (path) {
            EXPECT_EQ(*path, *c.expected) << c.name;
        }
        EXPECT_EQ(log.Count("PATH IS NULL"), path ? 0 : 1) << c.name;
    }
}

TEST(AIPathfinder, CornerToCornerOfTheDefaultField) {
    AIPathfinder p;
    InitDefault(p);
    auto path = p.getPath({-6, 0.5f, 0}, {6, 0.5f, 13});
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 25u);
    EXPECT_EQ(path->back(), Vec3(6, 0.5f, 13));
    for (Vec3 point : *path)
        EXPECT_EQ(point.y, 0.5f);
}

TEST(AIPathfinder, WalledInGoalGetsNoPath) {
    AIPathfinder p;
    for (Vec2 c : {Vec2(-1, 5), Vec2(1, 5), Vec2(0, 4), Vec2(0, 6)})
        p.AddWall(c);
    InitDefault(p);
    LogCapture log;
    EXPECT_FALSE(p.getPath({-6, 0.5f, 0}, {0, 0.5f, 5}));
    EXPECT_EQ(log.Count("PATH IS NULL"), 1);
}

TEST(AIPathfinder, NoPathBeforeTheGridExists) {
    AIPathfinder p;
    LogCapture log;
    EXPECT_FALSE(p.getPath({0, 0.5f, 0}, {1, 0.5f, 0}));
    EXPECT_EQ(log.Count("PATH IS NULL"), 1);
}

// Cells registered or removed while the battle runs (the base blocks, barriers, destroyed
// blocks) must land on the same grid cells as those registered while loading.
TEST(AIPathfinder, ChangesAfterInitUseLevelCells) {
    const float y = 0.5f;
    const Vec3 from{-1, y, 0}, to{1, y, 0};
    const std::vector<Vec3> straight{{0, y, 0}, {1, y, 0}};
    const std::vector<Vec3> around{{-1, y, 1}, {0, y, 1}, {1, y, 1}, {1, y, 0}};

    AIPathfinder p;
    p.Init(3, 2, -1, 0);  // columns -1 to 1, rows 0 and 1
    EXPECT_EQ(p.getPath(from, to), straight);

    p.AddWall({0, 0});
    EXPECT_EQ(p.getPath(from, to), around);
    EXPECT_EQ(p.walls().back(), Vec2(1, 0));  // stored as its grid cell

    p.RemoveCell({0, 0});  // the Shovel took the block away
    EXPECT_EQ(p.getPath(from, to), straight);

    p.AddForest({0, 0});  // 3 straight through it, 4 around
    p.AddForest({0, 0});
    EXPECT_EQ(p.getPath(from, to), straight);
    p.AddWall({0, 0});  // a barrier over the brick
    p.AddWall({0, 1});
    EXPECT_FALSE(p.getPath(from, to));
    p.RemoveCell({0, 1});
    EXPECT_EQ(p.getPath(from, to), around);
    EXPECT_EQ(p.map()->Cost(p.map()->Grid(1, 1)), 1);
    p.RemoveCell({0, 0});
    EXPECT_EQ(p.map()->Cost(p.map()->Grid(1, 0)), 1);
}

TEST(AIPathfinder, RemoveBeforeInitDropsTheLevelCell) {
    AIPathfinder p;
    p.AddWall({0, 0});
    p.AddForest({0, 0});
    p.AddWall({1, 1});
    p.RemoveCell({0, 0});
    EXPECT_EQ(p.walls(), std::vector<Vec2>{Vec2(1, 1)});
    EXPECT_TRUE(p.forests().empty());
}

TEST(AIPathfinder, RebuildKeepsCellsInLevelTerms) {
    AIPathfinder p;
    p.AddWall({0, 0});
    p.Init(3, 1, -1, 0);
    p.Init(5, 1, -2, 0);
    EXPECT_EQ(p.walls(), std::vector<Vec2>{Vec2(2, 0)});
    EXPECT_FALSE(p.getPath({-2, 0.5f, 0}, {2, 0.5f, 0}));
}

TEST(AIPathfinder, OversizedGridAnswersNone) {
    AIPathfinder p;
    LogCapture log;
    p.Init(1 << 20, 1 << 20, 0, 0);
    EXPECT_TRUE(log.Contains("MAP: 0 0"));
    EXPECT_FALSE(p.getPath({0, 0.5f, 0}, {1, 0.5f, 0}));
}

TEST(AIPathfinder, SceneInstanceIsTheBattlesGrid) {
    {
        Scene scene("Game");
        auto* p = scene.CreateGameObject("Pathfinder")->AddComponent<AIPathfinder>();
        EXPECT_EQ(AIPathfinder::Instance, p);
        AIPathfinder::Instance->AddWall({0, 0});
        AIPathfinder::Instance->Init(13, 14, -6, 0);
        EXPECT_FALSE(p->map()->Passable({6, 0}));
    }
    EXPECT_EQ(AIPathfinder::Instance, nullptr);  // gone with its scene
}

}  // namespace
}  // namespace vh
