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

// The bits of a 4 x 4 brick's rows (row 0 nearest -z).
constexpr uint32_t Rows(int from, int to) {
    uint32_t m = 0;
    for (int r = from; r <= to; ++r)
        m |= 0xFu << (4 * r);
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

// The block-explosion copies playing now, where they play.
std::vector<Vec3> DebrisThrown() {
    std::vector<Vec3> at;
    for (GameObject* fx :
         ObjectPoolManager::Instance
             ->pools[static_cast<int>(ObjectPoolManager::PoolType::BlockExplosion)]
             .instances)
        if (fx->activeSelf())
            at.push_back(fx->transform().position());
    return at;
}

// Fires one shot and steps until the bullet has ended (not through a top-level bullet's
// lingering moment).
void ShootUntilItEnds(BattleTest& t) {
    t.Hold(B::kFire);
    t.Step();
    t.Hold(0);
    for (int i = 0; i < 150 && t.player().activeBullets > 0; ++i)
        t.Step();
    ASSERT_EQ(t.player().activeBullets, 0) << "the bullet never ended";
}

// One hit takes a brick out whole, from whichever side, whatever parts it is drawn with, and
// throws its debris from the middle of what was drawn.
TEST_F(DestructionTest, OneHitTakesOutTheWholeBrickFromAnySideWhateverItsShape) {
    struct Case {
        const char* name;
        int variation;  // of the catalogue: 0 whole, 1 bottom half, 2 top half, 3 left half,
                        // 7 top left quarter, 9 the centre, 10 the rising diagonal
        Vec3 place;
        Quat facing;
        Vec2 debris;  // from the cell's centre (x, z)
    } cases[] = {
        {"whole, from below", 0, {-2, 0, 2}, Quat::Euler(0, 0, 0), {0, 0}},
        {"whole, from above", 0, {-2, 0, 7}, Quat::Euler(0, 180, 0), {0, 0}},
        {"whole, from the left", 0, {-5, 0, 5}, Quat::Euler(0, 90, 0), {0, 0}},
        {"whole, from the right", 0, {1, 0, 5}, Quat::Euler(0, 270, 0), {0, 0}},
        {"the far half, from below", 2, {-2, 0, 2}, Quat::Euler(0, 0, 0), {0, 0.25f}},
        {"the far half, from above", 1, {-2, 0, 7}, Quat::Euler(0, 180, 0), {0, -0.25f}},
        {"a half lengthways, from below", 3, {-2, 0, 2}, Quat::Euler(0, 0, 0), {-0.25f, 0}},
        {"a quarter, from the right", 7, {1, 0, 5}, Quat::Euler(0, 270, 0), {-0.25f, 0.25f}},
        {"the centre, from the left", 9, {-5, 0, 5}, Quat::Euler(0, 90, 0), {0, 0}},
        {"a diagonal, from below", 10, {-2, 0, 2}, Quat::Euler(0, 0, 0), {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLevel("one", {{-2, 5, kBrick, c.variation}});
        Start("one");
        player().transform().SetPositionAndRotation(c.place, c.facing);
        Step();
        Ref<GameObject> brick = BlockAt(gc(), -2, 5);
        ASSERT_TRUE(brick);
        ASSERT_NE(BrickDamage::PartsLeft(*brick), 0u);
        ShootUntilItEnds(*this);
        EXPECT_FALSE(brick) << "the whole brick went with one hit";
        EXPECT_EQ(BlockAt(gc(), -2, 5), nullptr);
        std::vector<Vec3> debris = DebrisThrown();
        ASSERT_EQ(debris.size(), 1u) << "the brick threw its debris";
        EXPECT_NEAR(debris[0].x, -2 + c.debris.x, 0.01f);
        EXPECT_NEAR(debris[0].z, 5 + c.debris.y, 0.01f);
    }
}

TEST_F(DestructionTest, ABrickTakenOutLetsTheTankThroughAndStaysInThePathGrid) {
    SaveLevel("wall", {{-2, 4, kBrick}});
    Start("wall");
    Shoot(*this);
    EXPECT_EQ(BlockAt(gc(), -2, 4), nullptr);
    Hold(B::kUp);
    Seconds(2.5);
    EXPECT_GT(player().transform().position().z, 5.0f) << "through the brick's cell";
    Hold(0);
    auto& forests = battle.pathfinder->forests();
    int ox = battle.pathfinder->offsetX(), oy = battle.pathfinder->offsetY();
    EXPECT_EQ(std::count(forests.begin(), forests.end(), Vec2(-2.0f + ox, 4.0f + oy)), 1)
        << "the destroyed brick stays in the path grid";
}

TEST_F(DestructionTest, ABulletOnASeamTakesOutBothBricksAndLeavesMetalToTheTopLevel) {
    SaveLevel("seam", {{-4, 5, kBrick},
                       {-3, 5, kBrick},
                       {-2, 5, kBrick},
                       {-1, 5, kBrick},
                       {-3, 8, kMetal},
                       {-2, 8, kMetal}});
    Start("seam");
    player().transform().SetPosition(Vec3(-2.5f, 0, 1));
    Step();
    Ref<GameObject> outerLeft = BlockAt(gc(), -4, 5), left = BlockAt(gc(), -3, 5),
                    right = BlockAt(gc(), -2, 5), outerRight = BlockAt(gc(), -1, 5);
    Shoot(*this);
    EXPECT_FALSE(left) << "both bricks across the bullet's width go";
    EXPECT_FALSE(right);
    EXPECT_TRUE(outerLeft && BrickDamage::PartsLeft(*outerLeft) == Rows(0, 3))
        << "the bricks beyond its width stand whole";
    EXPECT_TRUE(outerRight && BrickDamage::PartsLeft(*outerRight) == Rows(0, 3));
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
    EXPECT_EQ(std::count(walls.begin(), walls.end(), Vec2(-3.0f + ox, 8.0f + oy)), 1)
        << "the broken metal stays a wall of the path grid";
}

// A brick and a metal block side by side, the bullet just off their seam on the brick's side:
// it touches only the brick, the metal lies across its width but is not taken with the brick,
// even by a bullet that may break metal.
TEST_F(DestructionTest, ABrickHitBesideMetalGoesAloneEvenForAMetalBreakingBullet) {
    struct Case {
        const char* name;
        int brickX, metalX;
        bool breaksMetal;
    } cases[] = {
        {"brick left", -3, -2, false},
        {"brick right", -2, -3, false},
        {"brick left, a metal-breaking bullet", -3, -2, true},
        {"brick right, a metal-breaking bullet", -2, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLevel("pair", {{c.metalX, 5, kMetal}, {c.brickX, 5, kBrick}});
        Start("pair");
        Ref<GameObject> brick = BlockAt(gc(), c.brickX, 5), metal = BlockAt(gc(), c.metalX, 5);
        // An enemy's bullet (it does not linger) coming down 0.1 off the seam.
        GameObject* e =
            ObjectPoolManager::Instance->GetObject(ObjectPoolManager::PoolType::EnemyBullet);
        const float x = -2.5f + (c.brickX > c.metalX ? 0.1f : -0.1f);
        e->transform().SetPositionAndRotation(Vec3(x, 0.5f, 8), Quat::Euler(0, 180, 0));
        Bullet* bullet = e->GetComponent<Bullet>();
        ASSERT_GT(bullet->halfWidth, 0.1f) << "the metal lies across the bullet's width";
        bullet->StartMove(9, c.breaksMetal);
        Seconds(0.6);
        EXPECT_FALSE(bullet->isAlive);
        EXPECT_FALSE(brick);
        EXPECT_TRUE(metal);
    }
}

TEST_F(DestructionTest, ATopLevelBulletAlsoClearsTheBlockBehindTheFirstAndNoMore) {
    struct Case {
        const char* name;
        int level;
        int block;
        bool firstGone, secondGone, thirdGone;
    } cases[] = {
        {"top level, metal", 3, kMetal, true, true, false},
        {"top level, brick", 3, kBrick, true, true, false},
        {"level 2, brick", 2, kBrick, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLevel("rows", {{-2, 4, c.block}, {-2, 5, c.block}, {-2, 6, c.block}});
        Start("rows");
        player().SetActiveTank(c.level);
        Ref<GameObject> first = BlockAt(gc(), -2, 4), second = BlockAt(gc(), -2, 5),
                        third = BlockAt(gc(), -2, 6);
        Hold(B::kFire);
        Step();
        Hold(0);
        for (int i = 0; i < 60 && player().activeBullets > 0; ++i)
            Step();
        EXPECT_EQ(player().activeBullets, 0) << "ended at the first hit";
        Seconds(1);
        EXPECT_EQ(!first, c.firstGone);
        EXPECT_EQ(!second, c.secondGone);
        EXPECT_EQ(!third, c.thirdGone);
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
