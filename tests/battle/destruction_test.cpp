// Bullets against blocks, the base and tanks, on the manual clock.
#include "battle_fixture.h"

#include "ai/ai_pathfinder.h"
#include "battle/brick_damage.h"
#include "battle/bullet.h"
#include "battle/enemy_tank.h"
#include "battle/object_pool_manager.h"
#include "engine/core/game_object.h"
#include "engine/core/ref.h"
#include "engine/core/scene.h"
#include "level/level_data_manager.h"

namespace vh::test {
namespace {

using B = BattleControls;
constexpr int kBrick = 0, kMetal = 1, kForest = 2, kWater = 3, kIce = 4;

// The bits of a 4 x 4 brick's rows (row 0 nearest -z) and columns (column 0 nearest -x).
constexpr uint32_t Rows(int from, int to) {
    uint32_t m = 0;
    for (int r = from; r <= to; ++r)
        m |= 0xFu << (4 * r);
    return m;
}
constexpr uint32_t Cols(int from, int to) {
    uint32_t m = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = from; c <= to; ++c)
            m |= 1u << (4 * r + c);
    return m;
}

GameObject* BlockAt(GameController& gc, int x, int z) {
    return gc.levelDataManager->getCellObject(LevelCell(x, z));
}

// Fires one shot and lets it fly until it has ended.
void Shoot(BattleTest& t) {
    t.Hold(B::kFire);
    t.Step();
    t.Hold(0);
    t.Seconds(1.2);
}

class DestructionTest : public BattleTest {};

TEST_F(DestructionTest, AHitTakesTheNearHalfOfABrickAndTheSecondTheRest) {
    SaveLevel("wall", {{-2, 4, kBrick}});
    Start("wall");
    GameObject* brick = BlockAt(gc(), -2, 4);
    ASSERT_NE(brick, nullptr);
    Shoot(*this);
    EXPECT_EQ(BrickDamage::PartsLeft(*brick), Rows(2, 3)) << "the two rows facing the tank go";
    EXPECT_EQ(player().activeBullets, 0);
    // The tank drives into the freed half: the collider shrank with the brick.
    Hold(B::kUp);
    Seconds(1.5);
    EXPECT_NEAR(player().transform().position().z, 4.0f - 0.44f, 0.03f);
    Hold(0);
    Ref<GameObject> kept = brick;
    Shoot(*this);
    EXPECT_FALSE(kept) << "the last parts took the block with them";
    EXPECT_EQ(BlockAt(gc(), -2, 4), nullptr);
    auto& forests = battle.pathfinder->forests();
    int ox = battle.pathfinder->offsetX(), oy = battle.pathfinder->offsetY();
    EXPECT_EQ(std::count(forests.begin(), forests.end(), Vec2(-2.0f + ox, 4.0f + oy)), 0)
        << "the destroyed brick left the path grid";
}

TEST_F(DestructionTest, HitsFromEachSideBiteIntoThatSide) {
    struct Case {
        const char* name;
        uint32_t driveTo;  // held until the tank is in place
        Vec3 place;
        Quat facing;
        uint32_t left;
    } cases[] = {
        {"from below", 0, {-2, 0, 2}, Quat::Euler(0, 0, 0), Rows(2, 3)},
        {"from above", 0, {-2, 0, 7}, Quat::Euler(0, 180, 0), Rows(0, 1)},
        {"from the left", 0, {-5, 0, 5}, Quat::Euler(0, 90, 0), Cols(2, 3)},
        {"from the right", 0, {1, 0, 5}, Quat::Euler(0, 270, 0), Cols(0, 1)},
    };
    SaveLevel("one", {{-2, 5, kBrick}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start("one");
        player().transform().SetPositionAndRotation(c.place, c.facing);
        Step();
        GameObject* brick = BlockAt(gc(), -2, 5);
        ASSERT_NE(brick, nullptr);
        Shoot(*this);
        EXPECT_EQ(BrickDamage::PartsLeft(*brick), c.left);
    }
}

TEST_F(DestructionTest, ABulletOnASeamBitesBothBricksAndLeavesMetalToTheTopLevel) {
    SaveLevel("seam", {{-3, 5, kBrick}, {-2, 5, kBrick}, {-3, 8, kMetal}, {-2, 8, kMetal}});
    Start("seam");
    player().transform().SetPosition(Vec3(-2.5f, 0, 1));
    Step();
    GameObject* left = BlockAt(gc(), -3, 5);
    GameObject* right = BlockAt(gc(), -2, 5);
    Shoot(*this);
    EXPECT_EQ(BrickDamage::PartsLeft(*left), Rows(2, 3) | (Rows(0, 1) & Cols(0, 1)));
    EXPECT_EQ(BrickDamage::PartsLeft(*right), Rows(2, 3) | (Rows(0, 1) & Cols(2, 3)));
    // Through the gap to the metal: a level-0 bullet stops there, the metal stays.
    Shoot(*this);
    ASSERT_NE(BlockAt(gc(), -3, 8), nullptr);
    ASSERT_NE(BlockAt(gc(), -2, 8), nullptr);
    for (int level : {1, 2}) {
        player().SetActiveTank(level);
        Shoot(*this);
        EXPECT_NE(BlockAt(gc(), -3, 8), nullptr) << level;
    }
    player().SetActiveTank(3);
    Shoot(*this);
    EXPECT_EQ(BlockAt(gc(), -3, 8), nullptr) << "the top level breaks both metal blocks";
    EXPECT_EQ(BlockAt(gc(), -2, 8), nullptr);
    const auto& walls = battle.pathfinder->walls();
    int ox = battle.pathfinder->offsetX(), oy = battle.pathfinder->offsetY();
    EXPECT_EQ(std::count(walls.begin(), walls.end(), Vec2(-3.0f + ox, 8.0f + oy)), 0);
}

TEST_F(DestructionTest, ATopLevelBulletAlsoClearsTheBlockBehindTheFirstAndNoMore) {
    struct Case {
        const char* name;
        int level;
        int block;
        bool firstGone, secondHit, thirdHit;
    } cases[] = {
        {"top level, metal", 3, kMetal, true, true, false},
        {"top level, brick", 3, kBrick, true, true, false},
        {"level 2, brick", 2, kBrick, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLevel("rows", {{-2, 4, c.block}, {-2, 5, c.block}, {-2, 6, c.block}});
        Start("rows");
        player().SetActiveTank(c.level);
        Ref<GameObject> first = BlockAt(gc(), -2, 4), second = BlockAt(gc(), -2, 5),
                        third = BlockAt(gc(), -2, 6);
        auto hit = [&](Ref<GameObject>& g) {
            return !g || (c.block == kBrick && BrickDamage::PartsLeft(*g) != Rows(0, 3));
        };
        Hold(B::kFire);
        Step();
        Hold(0);
        for (int i = 0; i < 60 && player().activeBullets > 0; ++i)
            Step();
        EXPECT_EQ(player().activeBullets, 0) << "ended at the first hit";
        Seconds(1);
        EXPECT_EQ(!first, c.firstGone);
        EXPECT_EQ(hit(second), c.secondHit);
        EXPECT_EQ(hit(third), c.thirdHit);
        for (Bullet* b : scene().FindObjectsOfType<Bullet>())
            EXPECT_FALSE(b->gameObject().activeSelf()) << "gone after its moment";
    }
}

TEST_F(DestructionTest, BulletsFlyOverWaterIceAndForestAndStopAtTheBounds) {
    SaveLevel("soft", {{-2, 3, kWater}, {-2, 4, kIce}, {-2, 5, kForest}});
    Start("soft");
    Hold(B::kFire);
    Step();
    Hold(0);
    Bullet* b = nullptr;
    for (Bullet* x : scene().FindObjectsOfType<Bullet>())
        if (x->isAlive)
            b = x;
    ASSERT_NE(b, nullptr);
    Seconds(1.0);
    EXPECT_TRUE(b->isAlive);
    EXPECT_GT(b->transform().position().z, 6);
    Seconds(1.5);
    EXPECT_FALSE(b->isAlive) << "the top wall stops it";
    EXPECT_NE(BlockAt(gc(), -2, 5), nullptr);
}

TEST_F(DestructionTest, EnemiesLoseALifePerHitAndTheLastOneWins) {
    SaveLevel("open", {});
    EnemyTank* enemy = nullptr;
    Start("open", [&](Scene& s) { enemy = BattleBuilder::SpawnEnemyTank(s, {-2, 6}, 2); });
    EXPECT_EQ(gc().enemiesLeft, 1);
    Shoot(*this);
    EXPECT_EQ(enemy->lives, 1);
    Seconds(0.2);
    Shoot(*this);
    EXPECT_FALSE(enemy->isAlive);
    EXPECT_EQ(gc().enemiesLeft, 0);
    EXPECT_EQ(gc().score, 100);
    EXPECT_EQ(gc().gameState, GameController::GameState::LevelComplete);
}

TEST_F(DestructionTest, TheBaseHitByAnyBulletLosesTheBattleWithoutAContinueOffer) {
    SaveLevel("open", {});
    Start("open");
    std::vector<std::string> events;
    gc().onBattleEvent = [&](const std::string& e) { events.push_back(e); };
    // The tank's own bullet, fired down through the barrier at the base.
    player().transform().SetPositionAndRotation(Vec3(0, 0, 3), Quat::Euler(0, 180, 0));
    Step();
    Shoot(*this);
    Shoot(*this);
    Shoot(*this);
    EXPECT_TRUE(gc().baseDestroyed);
    EXPECT_FALSE(gc().canContinue);
    EXPECT_EQ(gc().gameState, GameController::GameState::GameOver);
    Seconds(2.0);
    EXPECT_EQ(events, std::vector<std::string>{"loss"}) << "no continue offer, after 2 s";
}

TEST_F(DestructionTest, APlayerBulletAndAnEnemyBulletCancelEachOther) {
    SaveLevel("open", {});
    Start("open");
    GameObject* e =
        ObjectPoolManager::Instance->GetObject(ObjectPoolManager::PoolType::EnemyBullet);
    e->transform().SetPositionAndRotation(Vec3(-2, 0.5f, 9), Quat::Euler(0, 180, 0));
    Bullet* enemyBullet = e->GetComponent<Bullet>();
    enemyBullet->StartMove(9, false);
    Hold(B::kFire);
    Step();
    Hold(0);
    Seconds(0.6);
    EXPECT_FALSE(enemyBullet->isAlive);
    EXPECT_EQ(player().activeBullets, 0);
    EXPECT_TRUE(player().isAlive);
}

TEST_F(DestructionTest, AFullPoolTakesOverItsOldestCopy) {
    SaveLevel("open", {});
    Start("open");
    auto* pools = ObjectPoolManager::Instance;
    std::vector<GameObject*> got;
    for (int i = 0; i <= BattleBuilder::kPoolSize; ++i)
        got.push_back(pools->GetObject(ObjectPoolManager::PoolType::EnemyBullet));
    EXPECT_EQ(got.front(), got.back());
    EXPECT_NE(got[0], got[1]);
}

}  // namespace
}  // namespace vh::test
