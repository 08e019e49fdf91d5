// The player's tank on the manual clock: driving, ice, firing limits, armour and lives.
#include "battle_fixture.h"

#include "battle/brick_damage.h"
#include "battle/bullet.h"
#include "engine/core/game_object.h"
#include "level/level_data_manager.h"
#include "engine/core/scene.h"

namespace vh::test {
namespace {

using B = BattleControls;

int BulletsInFlight(Scene& s) {
    int n = 0;
    for (Bullet* b : s.FindObjectsOfType<Bullet>())
        n += b->isAlive && b->target == Bullet::Target::Enemy;
    return n;
}

TEST_F(BattleTest, DrivesAlongTheWorldAxesWithTheFirstHeldButtonWinning) {
    SaveLevel("open", {});
    Start("open");
    Vec3 start = player().transform().position();
    EXPECT_EQ(start, Vec3(-2, 0, 0));
    Hold(B::kUp | B::kDown);  // up wins over down
    Seconds(1);
    Vec3 p = player().transform().position();
    EXPECT_NEAR(p.z, 3.0f, 0.1f);
    EXPECT_NEAR(p.x, -2.0f, 1e-3f);
    Hold(B::kLeft | B::kRight | B::kUp);  // left wins over everything
    Seconds(0.5);
    EXPECT_LT(player().transform().position().x, -3.0f);
    Hold(0);
    Step(2);
    Vec3 stopped = player().transform().position();
    Seconds(0.5);
    EXPECT_EQ(player().transform().position(), stopped) << "off ice the tank stops at once";
}

TEST_F(BattleTest, OnIceTheTankGlidesOnAfterReleaseUntilItLeavesTheIce) {
    std::vector<Cell> ice;
    for (int z = 2; z <= 4; ++z)
        ice.push_back({-2, z, 4});
    SaveLevel("ice", ice);
    Start("ice");
    Hold(B::kUp);
    ASSERT_TRUE(StepUntil([this] { return player().transform().position().z >= 2.2f; }, 5,
                          "the tank to reach the ice"));
    Hold(0);
    Step(3);
    EXPECT_TRUE(player().isOverIce);
    float z0 = player().transform().position().z;
    Seconds(0.5);
    float z1 = player().transform().position().z;
    EXPECT_GT(z1, z0 + 0.4f) << "keeps gliding forward on ice";
    Seconds(4);
    float z2 = player().transform().position().z;
    EXPECT_FALSE(player().isOverIce);
    EXPECT_LT(z2, 5.6f) << "stops soon after the ice ends";
    Seconds(1);
    EXPECT_NEAR(player().transform().position().z, z2, 1e-4f);
}

TEST_F(BattleTest, ATankStoppedOnIceStaysStoppedWhenTheBlockInFrontGoes) {
    std::vector<Cell> cells;
    for (int z = 1; z <= 5; ++z)
        if (z != 3)
            cells.push_back({-2, z, 4});
    cells.push_back({-2, 3, 0});
    SaveLevel("ice wall", cells);
    Start("ice wall");
    Hold(B::kUp);
    Seconds(1.5);  // against the brick, on ice
    Hold(0);
    Seconds(0.5);
    ASSERT_TRUE(player().isOverIce);
    Vec3 stopped = player().transform().position();
    ASSERT_LT(stopped.z, 2.6f);
    GameObject* brick = gc().levelDataManager->getCellObject(LevelCell(-2, 3));
    ASSERT_NE(brick, nullptr);
    BrickDamage::DestroyBlock(*brick);
    Seconds(1);
    EXPECT_NEAR(player().transform().position().z, stopped.z, 1e-4f);
}

TEST_F(BattleTest, FiringLimitsFollowTheTankLevel) {
    SaveLevel("open", {});
    struct Case {
        int level;
        int afterHalfSecond;  // bullets in flight 0.55 s after the first shot, fire held
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Start("open");
        player().SetActiveTank(c.level);
        Hold(B::kFire);
        Step();
        EXPECT_EQ(BulletsInFlight(scene()), 1);
        Seconds(0.3);
        EXPECT_EQ(BulletsInFlight(scene()), 1) << "the fire delay";
        Seconds(0.25);
        EXPECT_EQ(BulletsInFlight(scene()), c.afterHalfSecond);
        Seconds(0.6);
        EXPECT_LE(BulletsInFlight(scene()), c.afterHalfSecond) << "never above the limit";
        Hold(0);
        Seconds(3);  // the bullets reach the top wall
        EXPECT_EQ(BulletsInFlight(scene()), 0);
        EXPECT_EQ(player().activeBullets, 0);
    }
}

TEST_F(BattleTest, ATopLevelTankLosesItsArmourFirstAndRespawnsShieldedAfterALife) {
    SaveLevel("open", {});
    Start("open");
    player().SetActiveTank(3);
    player().Hurt();
    EXPECT_EQ(player().currentUpgrade, 2);
    EXPECT_EQ(player().lives, 3);
    EXPECT_EQ(SettingsStore::GetInt("upgrade", 0), 0) << "armour lost is not stored";
    Hold(B::kUp);
    Seconds(0.5);
    player().Hurt();
    EXPECT_FALSE(player().isAlive);
    EXPECT_EQ(player().lives, 2);
    EXPECT_EQ(SettingsStore::GetInt("upgrade", 0), 2) << "the next battle starts at level 2";
    Seconds(1.1);
    EXPECT_GT(battle.screen->blackAlpha(), 0.3f) << "the screen fades to black for the move";
    Seconds(0.2);
    EXPECT_TRUE(player().isAlive);
    EXPECT_EQ(player().currentUpgrade, 0);
    EXPECT_TRUE(player().shieldEnabled);
    Hold(0);
    player().Hurt();
    EXPECT_EQ(player().lives, 2) << "shielded";
    Seconds(3.1);
    EXPECT_FALSE(player().shieldEnabled);
    EXPECT_EQ(battle.screen->blackAlpha(), 0.0f);
}

TEST_F(BattleTest, TheLastLifeLostStartsTheLossWithNoRespawn) {
    SaveLevel("open", {});
    Start("open", [](Scene& s) { BattleBuilder::SpawnEnemyTank(s, {4, 10}, 1); });
    std::vector<std::string> events;
    gc().onBattleEvent = [&](const std::string& e) { events.push_back(e); };
    player().lives = 1;
    player().Hurt();
    EXPECT_EQ(gc().gameState, GameController::GameState::GameOver);
    Seconds(2.1);
    EXPECT_FALSE(player().isAlive);
    ASSERT_EQ(events, std::vector<std::string>{"continue"});
    EXPECT_EQ(Time::timeScale(), 0.0f);
    gc().ContinueGame();
    EXPECT_EQ(player().lives, 3);
    Seconds(1.3);
    EXPECT_TRUE(player().isAlive);
    EXPECT_TRUE(player().shieldEnabled);
    EXPECT_EQ(player().transform().position(), Vec3(-2, 0, 0));
    Seconds(3.1);
    player().lives = 1;
    player().Hurt();
    Seconds(2.1);
    EXPECT_EQ(events.back(), "loss") << "the offer is made once";
}

}  // namespace
}  // namespace vh::test
