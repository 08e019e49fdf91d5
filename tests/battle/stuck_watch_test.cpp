// The stuck-enemy watch on the manual clock: a tank standing in the open is reported once its stay
// passes the limit; a frozen tank, one walled in by metal, water and the field's edge, and one
// that moves on are not; a walled-in one is again once a wall round it is shot away; a
// destroyed tank is forgotten.
#include "battle/stuck_watch.h"

#include "battle/brick_damage.h"
#include "battle/enemy_tank.h"
#include "battle/raycast_enemy_ai.h"
#include "battle_fixture.h"
#include "engine/core/game_object.h"
#include "level/level_data_manager.h"
#include "level/object_type.h"

namespace vh::test {
namespace {

constexpr int kMetal = static_cast<int>(ObjectType::Metal);
constexpr int kWater = static_cast<int>(ObjectType::Water);
constexpr int kBrick = static_cast<int>(ObjectType::Brick);

class StuckWatchTest : public BattleTest {};

TEST_F(StuckWatchTest, ReportsOnlyATankThatCouldMoveAndStaysPut) {
    // (6, 13) is the field's top right corner: metal to its left, water below. (3, 8) is walled
    // in by three metal blocks and a brick, which can be shot away, so it counts as open.
    SaveLevel("w", {{5, 13, kMetal},
                    {6, 12, kWater},
                    {2, 8, kMetal},
                    {4, 8, kMetal},
                    {3, 9, kMetal},
                    {3, 7, kBrick}});
    EnemyTank *open = nullptr, *cornered = nullptr, *frozen = nullptr, *moving = nullptr;
    Start("w", [&](Scene& s) {
        open = BattleBuilder::SpawnEnemyTank(s, {3, 8}, 1);
        cornered = BattleBuilder::SpawnEnemyTank(s, {6, 13}, 1);
        frozen = BattleBuilder::SpawnEnemyTank(s, {-4, 10}, 1);
        moving = BattleBuilder::SpawnEnemyTank(s, {-5, 4}, 1);
    });
    frozen->SetPaused(true);
    StuckWatch watch(2.0);
    for (int frame = 0; frame < 150; ++frame) {
        // One cell on every second of game time.
        if (frame % 50 == 0)
            moving->transform().SetPosition(Vec3(-5.0f, 0, 4.0f + static_cast<float>(frame / 50)));
        Step();
        watch.Observe(scene(), Time::time());
    }
    ASSERT_EQ(watch.overLimit().size(), 1u);
    const StuckWatch::Stay s = watch.overLimit()[0];
    EXPECT_EQ(s.cell, LevelCell(3, 8));
    EXPECT_NEAR(s.seconds(), 2.98, 0.03);
    EXPECT_EQ(watch.enemiesSeen(), 4);
    EXPECT_EQ(watch.longest().enemy, s.enemy);
    EXPECT_NE(watch.Report().find("varnhold: stuck enemy " + std::to_string(s.enemy) +
                                  " in cell (3, 8) for 2.98 s"),
              std::string::npos)
        << watch.Report();

    // Released from the freeze, the frozen tank's stay starts then; destroyed, the open one's
    // stay ends where it was.
    frozen->SetPaused(false);
    open->Hurt(1);
    moving->Hurt(1);
    Seconds(1.5);
    watch.Observe(scene(), Time::time());
    for (int frame = 0; frame < 50; ++frame) {
        Step();
        watch.Observe(scene(), Time::time());
    }
    ASSERT_EQ(watch.overLimit().size(), 2u);
    EXPECT_EQ(watch.overLimit()[0].to, s.to);
    EXPECT_EQ(watch.overLimit()[1].cell, LevelCell(-4, 10));
    EXPECT_NEAR(watch.overLimit()[1].seconds(), 2.5, 0.03);
}

TEST_F(StuckWatchTest, AWallShotAwayNoLongerExcusesTheTankBesideIt) {
    // The path grid keeps a wall that was shot away; the watch goes by the blocks that stand.
    SaveLevel("w", {{2, 8, kMetal}, {4, 8, kMetal}, {3, 9, kMetal}, {3, 7, kMetal}});
    RaycastEnemyAI* tank = nullptr;
    Start("w", [&](Scene& s) {
        tank = dynamic_cast<RaycastEnemyAI*>(BattleBuilder::SpawnEnemyTank(s, {3, 8}, 1));
    });
    ASSERT_TRUE(tank);
    tank->moveSpeed = 0;  // stays in its cell when the way opens
    StuckWatch watch(2.0);
    auto watchFor = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            Step();
            watch.Observe(scene(), Time::time());
        }
    };
    watchFor(150);
    EXPECT_TRUE(watch.overLimit().empty()) << "walled in: " << watch.Report();
    GameObject* below = gc().levelDataManager->getCellObject({3, 7});
    ASSERT_TRUE(below);
    BrickDamage::DestroyBlock(*below);
    watchFor(150);
    ASSERT_EQ(watch.overLimit().size(), 1u) << watch.Report();
    EXPECT_EQ(watch.overLimit()[0].cell, LevelCell(3, 8));
    EXPECT_NEAR(watch.overLimit()[0].seconds(), 2.98, 0.05);
}

}  // namespace
}  // namespace vh::test
