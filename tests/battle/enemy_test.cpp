// Enemy tanks, spawn points, waves and bonuses on the manual clock with a fixed seed.
#include "battle_fixture.h"

#include <cmath>

#include "ai/ai_pathfinder.h"
#include "battle/advanced_enemy_ai.h"
#include "battle/brick_damage.h"
#include "battle/bullet.h"
#include "battle/spawner.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "level/block_variations.h"
#include "level/level_data_manager.h"

namespace vh::test {
namespace {

constexpr int kBrick = 0, kMetal = 1, kForest = 2, kWater = 3, kIce = 4, kSpawn = 5;
using State = GameController::GameState;

// A spawn point's seven stored values.
std::vector<float> Values(float count, float lives = 1, float speed = 100, float bullet = 350,
                          float fire = 2, float target = 20, float metal = 0) {
    return {count, lives, speed, bullet, fire, target, metal};
}

// A spawn point at (x, z) shut in by metal on its four sides: its tanks stay where they appear.
void Pocket(std::vector<Cell>& cells, int x, int z) {
    cells.push_back({x, z, kSpawn});
    for (auto [dx, dz] : {std::pair{-1, 0}, {1, 0}, {0, 1}, {0, -1}})
        cells.push_back({x + dx, z + dz, kMetal});
}

class EnemyTest : public BattleTest {
  protected:
    void SetUp() override {
        BattleTest::SetUp();
        Random::Seed(11);
    }
    std::vector<EnemyTank*> Present() { return scene().FindObjectsOfType<EnemyTank>(); }
    static AdvancedEnemyAI* Target(Scene& s, LevelCell c, int lives = 1) {
        return dynamic_cast<AdvancedEnemyAI*>(BattleBuilder::SpawnEnemyTank(s, c, lives));
    }
    // A still tank at (0, 6) facing up the field, for probing.
    AdvancedEnemyAI* Prober(const std::vector<Cell>& around) {
        SaveLevel("probe", around);
        AdvancedEnemyAI* e = nullptr;
        Start("probe", [&](Scene& s) { e = Target(s, {0, 6}); });
        e->transform().SetRotation(Quat::Identity());
        e->moveDirection = Vec3(0, 0, 1);
        e->isPaused = true;  // held where it is (no side turns) until a test releases it
        Step();
        return e;
    }
    static int16_t Ahead(AdvancedEnemyAI* e) {
        return e->getDirectionPriority(e->transform().position(),
                                       e->transform().right() * e->halfWidth,
                                       e->transform().forward(), e->raycastDistance);
    }
    // Leaves of the brick at `c` only the parts whose bit is set in `keep` (bit 4r + c).
    void KeepParts(LevelCell c, uint32_t keep) {
        GameObject* brick = gc().levelDataManager->getCellObject(c);
        ASSERT_TRUE(brick);
        auto* shape = brick->GetComponent<BlockVariations>();
        for (size_t i = 0; i < shape->parts.size(); ++i)
            if (!(keep >> i & 1))
                shape->parts[i]->SetActive(false);
    }
    void Clear(LevelCell c) {
        if (GameObject* block = gc().levelDataManager->getCellObject(c))
            BrickDamage::DestroyBlock(*block);
    }
    int MetalLeft() {
        int n = 0;
        for (GameObject* g : scene().FindGameObjectsWithTag("Metal"))
            if (!g->transform().parent() || !g->transform().parent()->gameObject().CompareTag("Metal"))
                ++n;
        return n;
    }
};

TEST_F(EnemyTest, WavesComeAfterOneSecondInTurnsAndNeverFillMoreThanTheSpawnPoints) {
    std::vector<Cell> cells;
    Pocket(cells, -4, 10);
    Pocket(cells, 4, 10);
    SaveLevel("waves", cells, {{-4, 10, Values(3, 1, 100, 350, 6, 60)},
                                 {4, 10, Values(3, 1, 100, 350, 6, 60)}});
    Start("waves");  // one frame: 0.02 s
    Seconds(0.96);
    EXPECT_EQ(gc().enemiesLeft, 0) << "counted after one second";
    Seconds(0.04);
    EXPECT_EQ(gc().enemiesLeft, 6);
    EXPECT_TRUE(Present().empty());
    Seconds(0.06);  // 1.08 s
    EXPECT_TRUE(Present().empty()) << "the flash comes first";
    Seconds(0.04);  // 1.12 s
    ASSERT_EQ(Present().size(), 1u) << "the first tank 1.1 s after the start";

    std::vector<float> order;  // x of each new tank
    std::vector<EnemyTank*> before;  // present in the step before (removed tanks' memory is reused)
    size_t most = 0;
    for (int step = 0; step < 60 * 50 && gc().gameState == State::Playing; ++step) {
        std::vector<EnemyTank*> now = Present();
        for (EnemyTank* e : now)
            if (std::find(before.begin(), before.end(), e) == before.end())
                order.push_back(e->transform().position().x);
        before = now;
        most = std::max(most, now.size());
        // Every 5 s the oldest tank alive goes down.
        if (step % 250 == 249)
            for (EnemyTank* e : now)
                if (e->isAlive) {
                    e->Hurt(1);
                    break;
                }
        Step();
    }
    EXPECT_LE(most, 2u) << "wrecks count for their two seconds";
    ASSERT_EQ(order.size(), 6u);
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_FLOAT_EQ(order[i], i % 2 == 0 ? -4.0f : 4.0f) << "tank " << i;
    EXPECT_EQ(gc().enemiesLeft, 0);
    EXPECT_EQ(gc().gameState, State::LevelComplete);
}

TEST_F(EnemyTest, SpawnPointsSkipThoseWithoutTanks) {
    std::vector<Cell> cells;
    Pocket(cells, -4, 10);
    Pocket(cells, 0, 10);
    Pocket(cells, 4, 10);
    SaveLevel("skip", cells, {{-4, 10, Values(0)}, {0, 10, Values(1, 1, 100, 350, 6, 60)},
                                {4, 10, Values(1, 1, 100, 350, 6, 60)}});
    Start("skip");
    Seconds(8);
    std::vector<float> xs;
    for (EnemyTank* e : Present())
        xs.push_back(e->transform().position().x);
    EXPECT_EQ(xs, (std::vector<float>{0, 4})) << "the empty first point sends nothing";
    EXPECT_EQ(gc().enemiesLeft, 2);
}

TEST_F(EnemyTest, CountsRoundHalvesToEvenAndMetalBreakingIsExactlyOne) {
    const std::vector<Spawner::Range> ranges = {{4, 1, 20},     {1, 1, 10}, {100, 50, 200},
                                                {350, 200, 600}, {2, 0.5f, 6}, {20, 0, 60},
                                                {0, 0, 1}};
    struct Case {
        std::vector<float> values;
        int tanks, lives;
        bool metal;
    } cases[] = {
        {Values(2.5f, 2.5f), 2, 2, false},   {Values(3.5f, 3.5f), 4, 4, false},
        {Values(1, 1, 100, 350, 2, 20, 0.99f), 1, 1, false},
        {Values(1, 1, 100, 350, 2, 20, 2), 1, 1, false},
        {Values(1, 1, 100, 350, 2, 20, 1), 1, 1, true},
    };
    for (const Case& c : cases) {
        std::string problems;
        Spawner::Settings s = Spawner::Read(&c.values, c.values, ranges, &problems);
        EXPECT_EQ(s.tankCount, c.tanks);
        EXPECT_EQ(s.lives, c.lives);
        EXPECT_EQ(s.canBreakMetal, c.metal);
        EXPECT_EQ(problems, "");
    }
}

TEST_F(EnemyTest, UnusableStoredValuesTakeTheTemplatesOnes) {
    const std::vector<Spawner::Range> ranges = {{4, 1, 20},     {1, 1, 10}, {100, 50, 200},
                                                {350, 200, 600}, {2, 0.5f, 6}, {20, 0, 60},
                                                {0, 0, 1}};
    const float nan = std::nanf(""), inf = INFINITY;
    const std::vector<float> templ = Values(4, 1, 100, 350, 2, 20, 0);
    struct Case {
        const char* what;
        std::optional<std::vector<float>> stored;
        std::vector<float> current;  // as the spawn point holds them after loading
        std::vector<float> expect;   // tanks, lives, speed, bullet, fire, target, metal
        const char* note;
    } cases[] = {
        {"missing", std::nullopt, templ, templ, "no stored values"},
        {"short", std::vector<float>{2, 3}, Values(2, 3, 100, 350, 2, 20, 0),
         Values(2, 3, 100, 350, 2, 20, 0), "2 stored values of 7"},
        {"too long", std::vector<float>{2, 3, 120, 400, 3, 10, 1, 9, 9},
         Values(2, 3, 120, 400, 3, 10, 1), Values(2, 3, 120, 400, 3, 10, 1),
         "9 stored values, the rest ignored"},
        {"not finite", Values(nan, inf, -inf, nan, 2, 20, nan),
         Values(nan, inf, -inf, nan, 2, 20, nan), templ, "value 0 (nan) replaced by 4"},
        {"out of range", Values(-1, 0, 1000, 5, 0.1f, 99, 1), Values(-1, 0, 1000, 5, 0.1f, 99, 1),
         Values(4, 1, 100, 350, 2, 20, 1), "value 5 (99) replaced by 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string problems;
        Spawner::Settings s =
            Spawner::Read(c.stored ? &*c.stored : nullptr, c.current, ranges, &problems);
        EXPECT_EQ(s.tankCount, RoundToInt(c.expect[0]));
        EXPECT_EQ(s.lives, RoundToInt(c.expect[1]));
        EXPECT_FLOAT_EQ(s.speed, c.expect[2]);
        EXPECT_FLOAT_EQ(s.bulletSpeed, c.expect[3]);
        EXPECT_FLOAT_EQ(s.minFireDelay, c.expect[4]);
        EXPECT_FLOAT_EQ(s.minBaseDelay, c.expect[5]);
        EXPECT_EQ(s.canBreakMetal, c.expect[6] == 1);
        EXPECT_NE(problems.find(c.note), std::string::npos) << problems;
    }
}

TEST_F(EnemyTest, ALevelOfBadSpawnPointsLogsOneLineAndPlaysOnTheTemplatesValues) {
    std::vector<Cell> cells;
    Pocket(cells, -4, 10);
    Pocket(cells, 0, 10);
    Pocket(cells, 4, 10);
    SaveLevel("bad", cells, {{-4, 10, {std::nanf(""), 1}},
                               {0, 10, Values(1, 99, 100, 350, 6, 60)},
                               {4, 10, {1, 1, 100, 350, 6, 60, 0, 5, 5, 5}}});
    LogCapture log;
    Start("bad");
    Seconds(1.2);
    EXPECT_EQ(log.Count("unusable parameters"), 1);
    EXPECT_EQ(gc().enemiesLeft, 4 + 1 + 1) << "the unreadable count takes the template's 4";
    ASSERT_EQ(Present().size(), 1u);
    EXPECT_EQ(Present()[0]->lives, 1);
}

TEST_F(EnemyTest, NoSpawnPointsOrEmptyOnesLeaveTheFieldEmptyUntilTheBattleIsLostOrLeft) {
    for (bool withPoint : {false, true}) {
        SCOPED_TRACE(withPoint);
        std::vector<Cell> cells;
        if (withPoint)
            Pocket(cells, 0, 10);
        SaveLevel("empty", cells, {{0, 10, Values(0)}});
        LogCapture log;
        Start("empty");
        Seconds(12);
        EXPECT_EQ(gc().enemiesLeft, 0);
        EXPECT_TRUE(Present().empty());
        EXPECT_EQ(gc().gameState, State::Playing);
        if (withPoint) {
            EXPECT_TRUE(log.Contains("TANKS 0"));
        }
        gc().OnBaseDestroyed();
        Seconds(0.1);
        EXPECT_EQ(gc().gameState, State::GameOver);
    }
}

TEST_F(EnemyTest, OnlyAFlagOfExactlyOneBreaksMetal) {
    for (float flag : {0.99f, 2.0f, 1.0f}) {
        SCOPED_TRACE(flag);
        std::vector<Cell> cells;
        Pocket(cells, 0, 10);
        SaveLevel("metal", cells, {{0, 10, Values(1, 1, 100, 350, 0.5f, 60, flag)}});
        Start("metal");
        Seconds(6);
        EXPECT_EQ(MetalLeft() < 4, flag == 1.0f);
    }
}

TEST_F(EnemyTest, ATankMadeDuringAClockStandsStillWhileItsDelaysRunOn) {
    SaveLevel("clock", {{0, 9, kSpawn}}, {{0, 9, Values(1, 1, 100, 350, 0.5f, 0)}});
    Start("clock");
    Seconds(0.5);
    gc().GetBonus(Bonus::Type::Clock);
    Seconds(0.7);
    ASSERT_EQ(Present().size(), 1u);
    auto* e = dynamic_cast<AdvancedEnemyAI*>(Present()[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isPaused);
    Vec3 at = e->transform().position();
    auto fired = [&] {
        for (Bullet* b : scene().FindObjectsOfType<Bullet>())
            if (b->isAlive && b->target == Bullet::Target::Player)
                return true;
        return false;
    };
    bool firedWhileFrozen = false;
    for (int i = 0; i < 9 * 50 - 10; ++i) {
        Step();
        firedWhileFrozen = firedWhileFrozen || fired();
    }
    EXPECT_EQ(e->transform().position(), at) << "past its fire and target delays, still";
    EXPECT_FALSE(firedWhileFrozen);
    // Its fire delay (0.5 to 1.5 s) and target delay (0 to 5 s) ran out during the Clock.
    EXPECT_TRUE(e->canFire);
    EXPECT_TRUE(e->moveToTarget);
    ASSERT_TRUE(StepUntil([e] { return !e->isPaused; }, 5, "the Clock to release the tank"));
    bool firedOnRelease = false;
    for (int i = 0; i < 3 && !firedOnRelease; ++i) {
        Step();
        firedOnRelease = fired();
    }
    EXPECT_TRUE(firedOnRelease) << "fires at once on release, no fresh delay";
    Seconds(2);  // the Clock ended at 10.5 s
    EXPECT_GT(Distance(e->transform().position(), at), 0.5f);
}

TEST_F(EnemyTest, RaysScoreWhatStopsATankAndLookThroughForestAndIce) {
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        int16_t score;
    } cases[] = {
        {"open", {}, 2},          {"metal", {{0, 7, kMetal}}, 0}, {"brick", {{0, 7, kBrick}}, 1},
        {"water", {{0, 7, kWater}}, 0}, {"forest", {{0, 7, kForest}}, 2},
        {"ice", {{0, 7, kIce}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Ahead(Prober(c.cells)), c.score);
    }
    SCOPED_TRACE("a tank");
    AdvancedEnemyAI* e = Prober({});
    EnemyTank* other = Target(scene(), {0, 7});
    other->isPaused = true;
    other->transform().SetPosition(Vec3(0, 0, 6.95f));  // within reach of the rays
    Step();
    EXPECT_EQ(Ahead(e), 0);
}

TEST_F(EnemyTest, ABrickOnTheSecondRayOnlyStillScoresOpen) {
    for (bool firstRayClear : {true, false}) {
        SCOPED_TRACE(firstRayClear);
        AdvancedEnemyAI* e = Prober({{0, 7, kBrick}});
        ASSERT_TRUE(gc().levelDataManager->getCellObject({0, 7}));
        // Half a cell aside, one of the tank's two rays passes beside the brick: the first
        // ray's side, or the other one.
        float firstSide = e->transform().right().x > 0 ? 1.0f : -1.0f;
        e->transform().SetPosition(Vec3((firstRayClear ? 0.5f : -0.5f) * firstSide, 0, 6));
        Step();
        EXPECT_EQ(Ahead(e), firstRayClear ? 2 : 1);
    }
}

TEST_F(EnemyTest, AnOpenWayWinsOverBricksAndBricksOverWalls) {
    {
        // Metal ahead and behind, bricks on the left, open on the right: always right.
        AdvancedEnemyAI* e = Prober({{0, 7, kMetal}, {0, 5, kMetal}, {-1, 6, kBrick}});
        Vec3 right = e->transform().right();
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(e->getRandomDirection(), right);
    }
    {
        // Bricks ahead, metal on both sides and behind: into the bricks, and it shoots them.
        AdvancedEnemyAI* e =
            Prober({{0, 7, kBrick}, {0, 5, kMetal}, {-1, 6, kMetal}, {1, 6, kMetal}});
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(e->getRandomDirection(), Vec3(0, 0, 1));
        e->moveSpeed = 100;
        e->minFireDelay = 0.5f;
        e->maxFireDelay = 1.5f;
        e->SetPaused(true);
        e->SetPaused(false);  // a fresh fire delay of the new bounds
        for (int i = 0; i < 12 * 50 && e->transform().position().z <= 6.5f; ++i)
            Step();
        EXPECT_EQ(gc().levelDataManager->getCellObject({0, 7}), nullptr) << "shot away";
        EXPECT_GT(e->transform().position().z, 6.5f) << "and driven on";
    }
}

TEST_F(EnemyTest, BulletSpeedsAboveAHundredAreConvertedOnce) {
    struct Case {
        float speed, flies;
    } cases[] = {{350, 7}, {600, 8}, {5, 5}, {150, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        AdvancedEnemyAI* e = Prober({});
        e->bulletSpeed = c.speed;
        e->Fire();
        Bullet* fired = nullptr;
        for (Bullet* b : scene().FindObjectsOfType<Bullet>())
            if (b->isAlive && b->target == Bullet::Target::Player)
                fired = b;
        ASSERT_TRUE(fired);
        EXPECT_FLOAT_EQ(fired->moveSpeed, c.flies);
        EXPECT_FLOAT_EQ(e->bulletSpeed, c.flies);
    }
}

TEST_F(EnemyTest, AFrozenTankFiresOnlyAfterAFreshDelay) {
    AdvancedEnemyAI* e = Prober({{0, 8, kMetal}});
    e->minFireDelay = 2;
    e->maxFireDelay = 3;
    e->SetPaused(false);  // starts a fire delay of those bounds
    Seconds(1.5);
    e->SetPaused(true);
    Seconds(10);
    e->SetPaused(false);
    Seconds(1.9);
    EXPECT_FALSE(e->canFire) << "not at once on release";
    Seconds(1.2);
    EXPECT_FALSE(e->canFire) << "it fired";
}

TEST_F(EnemyTest, ARouteRoundAWallKeepsToTheGapWhenTheWallIsBroken) {
    // The path grid keeps a block shot away, and a tank after the base keeps the path it
    // planned: neither it nor a tank planning afresh takes the hole in the wall.
    std::vector<Cell> wall;
    for (int x = -6; x <= 5; ++x)
        wall.push_back({x, 5, kMetal});
    SaveLevel("wall", wall);
    AdvancedEnemyAI* e = nullptr;
    Start("wall", [&](Scene& s) { e = Target(s, {0, 8}); });
    e->moveSpeed = 100;
    e->SetMoveToTarget(true);
    ASSERT_TRUE(e->moveToTarget);
    auto through = [](const std::vector<Vec3>& path, int x, int z) {
        for (Vec3 p : path)
            if (RoundToInt(p.x) == x && RoundToInt(p.z) == z)
                return true;
        return false;
    };
    EXPECT_TRUE(through(e->path, 6, 5)) << "round by the gap";
    EXPECT_FALSE(through(e->path, 0, 5));
    Seconds(0.6);
    GameObject* block = gc().levelDataManager->getCellObject({0, 5});
    ASSERT_TRUE(block);
    BrickDamage::DestroyBlock(*block);
    Seconds(1.0);
    EXPECT_TRUE(e->moveToTarget);
    EXPECT_TRUE(through(e->path, 6, 5)) << "the path it planned";
    EXPECT_FALSE(through(e->path, 0, 5));
    AIPathfinder* grid = AIPathfinder::Instance;
    ASSERT_TRUE(grid);
    auto fresh = grid->getPath(Vec3(0, grid->spawnPositionY, 8), Vec3(0, grid->spawnPositionY, 0));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(through(*fresh, 0, 5)) << "the broken wall is still a wall to the grid";
    float farthest = 0;
    for (int i = 0; i < 6 * 50; ++i) {
        Step();
        farthest = std::max(farthest, e->transform().position().x);
    }
    EXPECT_GT(farthest, 5.9f) << "round by the gap";
    EXPECT_LT(e->transform().position().z, 4.6f) << "and below the wall";
}

TEST_F(EnemyTest, ATankAfterTheBaseKeepsItsPathWhenTheShovelWallsTheBaseIn) {
    // The barrier goes up while the tank is on its way: it drives on along the path it planned,
    // cell after cell, to push and fire at the barrier (the grid now has no way in at all).
    SaveLevel("open", {});
    AdvancedEnemyAI* e = nullptr;
    Start("open", [&](Scene& s) { e = Target(s, {0, 8}); });
    e->moveSpeed = 100;
    e->SetMoveToTarget(true);
    ASSERT_TRUE(e->moveToTarget);
    const std::vector<Vec3> planned = e->path;
    Seconds(0.3);
    gc().GetBonus(Bonus::Type::Shovel);
    for (int i = 0; i < 3 * 50 && e->transform().position().z > 2.1f; ++i) {
        Step();
        ASSERT_TRUE(e->moveToTarget) << "gave up at z " << e->transform().position().z;
    }
    EXPECT_EQ(e->path, planned);
    EXPECT_LE(e->transform().position().z, 2.1f) << "at the barrier";
    AIPathfinder* grid = AIPathfinder::Instance;
    ASSERT_TRUE(grid);
    EXPECT_FALSE(grid->getPath(Vec3(0, grid->spawnPositionY, 6), Vec3(0, grid->spawnPositionY, 0)));
}

TEST_F(EnemyTest, AFollowerTakesEveryPointRoundAnInsideCornerOfWall) {
    // A corridor one cell wide, shut in by metal: right along row 5 from (-4, 5) to (0, 5), then
    // down column 0 to the base's barrier. Its inside corner (-1, 4) is metal. The corner point
    // (0, 5) lies at an odd index of the path, so a follower that skipped a point would make
    // for (0, 4) from (-1, 5), cross into the corner's metal and stick there.
    std::vector<Cell> cells;
    for (int x = -5; x <= 1; ++x)
        cells.push_back({x, 6, kMetal});
    for (int x = -5; x <= -1; ++x)
        cells.push_back({x, 4, kMetal});
    cells.push_back({-5, 5, kMetal});
    for (int z = 2; z <= 5; ++z)
        cells.push_back({1, z, kMetal});
    for (int z = 2; z <= 3; ++z)
        cells.push_back({-1, z, kMetal});
    SaveLevel("corner", cells);
    AdvancedEnemyAI* e = nullptr;
    Start("corner", [&](Scene& s) { e = Target(s, {-4, 5}); });
    e->moveSpeed = 100;
    e->minFireDelay = e->maxFireDelay = 100;  // no shots: only driving ends the corridor
    e->SetPaused(true);
    e->SetPaused(false);
    e->SetMoveToTarget(true);
    ASSERT_TRUE(e->moveToTarget);
    const std::vector<Vec3> corridor{{-3, 0, 5}, {-2, 0, 5}, {-1, 0, 5}, {0, 0, 5}, {0, 0, 4},
                                     {0, 0, 3}, {0, 0, 2}, {0, 0, 1}, {0, 0, 0}};
    ASSERT_EQ(e->path.size(), corridor.size());
    for (size_t i = 0; i < corridor.size(); ++i)
        EXPECT_EQ(Vec3(e->path[i].x, 0, e->path[i].z), corridor[i]) << i;
    bool turnedDown = false;
    for (int i = 0; i < 6 * 50 && e->transform().position().z > 2.05f; ++i) {
        Step();
        Vec3 p = e->transform().position();
        bool inRow = std::fabs(p.z - 5) < 0.11f && p.x < 0.11f;
        bool inColumn = std::fabs(p.x) < 0.11f && p.z < 5.11f;
        ASSERT_TRUE(inRow || inColumn) << "cut the corner at (" << p.x << ", " << p.z << ")";
        ASSERT_TRUE(e->moveToTarget) << "held at (" << p.x << ", " << p.z << ") and gave up";
        turnedDown = turnedDown || p.z < 4.5f;
    }
    EXPECT_TRUE(turnedDown);
    EXPECT_LE(e->transform().position().z, 2.05f) << "down the corridor to the barrier";
    EXPECT_GE(e->currentPointID, 6);
}

TEST_F(EnemyTest, ATankHeldByTheBasesCornerWhileItsShotsMissItIsTakenForStuck) {
    // Driving along z = 0.545 past the base (which reaches z 0.45): the right ray touches the
    // base and holds the hull there, the shots fly past its top.
    for (float z : {0.545f, 0.0f}) {
        SCOPED_TRACE(z);
        SaveLevel("open", {});
        AdvancedEnemyAI* e = nullptr;
        Start("open", [&](Scene& s) {
            for (LevelCell c : {LevelCell(-1, 0), LevelCell(-1, 1), LevelCell(0, 1)})
                Clear(c);
            e = Target(s, {-2, 1});  // never fires
            e->transform().SetPosition(Vec3(-1.5f, 0, z));
        });
        e->moveSpeed = 100;
        e->moveToTarget = true;
        e->movePoint = Vec3(1, 0, z);
        e->moveDirection = Vec3(1, 0, 0);
        Seconds(1);
        EXPECT_LT(e->transform().position().x, -0.85f) << "held at the base";
        Seconds(2);
        if (z > 0)
            EXPECT_FALSE(e->moveToTarget) << "taken for stuck: it roams";
        else
            EXPECT_TRUE(e->moveToTarget) << "facing the base it keeps pushing, to shoot it";
    }
}

TEST_F(EnemyTest, ATankOffItsLaneLinesUpBeforeDrivingOn) {
    // Beside the base, half a cell below the lane of its next point (0, 1), with the barrier's
    // bricks (-1, 0), (-1, 1) and (0, 1) gone: at a slant the tank would face +x and push at the
    // base's corner for good.
    SaveLevel("open", {});
    AdvancedEnemyAI* e = nullptr;
    Start("open", [&](Scene& s) {
        Clear({-1, 0});
        Clear({0, 1});
        Clear({-1, 1});
        e = Target(s, {-2, 1});
        e->transform().SetPosition(Vec3(-1.04f, 0, 0.545f));
    });
    e->moveSpeed = 100;
    e->minFireDelay = 0.5f;
    e->maxFireDelay = 1.5f;
    e->SetPaused(true);
    e->SetPaused(false);  // a fresh fire delay of the new bounds
    e->SetMoveToTarget(true);
    ASSERT_TRUE(e->moveToTarget);
    ASSERT_EQ(e->movePoint, Vec3(0, 0, 1));
    Step();
    EXPECT_EQ(e->moveDirection, Vec3(0, 0, 1)) << "across to the lane first";
    for (int i = 0; i < 10 * 50 && gc().gameState == State::Playing; ++i) {
        Step();
        Vec3 p = e->transform().position();
        if (e->movePoint == Vec3(0, 0, 1) && p.x > -1.0f &&
            std::fabs(p.z - 1) > 0.11f)
            FAIL() << "drove on off the lane at (" << p.x << ", " << p.z << ")";
    }
    EXPECT_NE(gc().gameState, State::Playing) << "and went on to hit the base";
}

TEST_F(EnemyTest, BricksBesideTheLineOfFireDoNotHoldATankForTheBricksAllowance) {
    // A quarter cell off its lane (pushed there, roaming), the tank's hull meets the corner of
    // the brick ahead while its shots fly past the brick's edge. (A tank on a path lines up with
    // its lane first, so its shots meet what holds it.)
    AdvancedEnemyAI* e = Prober({{1, 6, kBrick}});
    e->transform().SetPosition(Vec3(0, 0, 6.75f));
    e->transform().SetRotation(Quat::LookRotation(Vec3(1, 0, 0)));
    e->moveDirection = Vec3(1, 0, 0);
    e->moveSpeed = 100;
    e->minFireDelay = 0.5f;
    e->maxFireDelay = 1.5f;
    e->canTurnSide = false;  // no side turn for the next 3 s at least
    e->SetPaused(false);
    Seconds(0.5);
    ASSERT_LT(e->transform().position().x, 0.1f) << "held";
    Seconds(RaycastEnemyAI::kStuckSeconds + 0.4);  // far short of the 12 s at a brick
    EXPECT_NE(gc().levelDataManager->getCellObject({1, 6}), nullptr) << "the shots missed it";
    EXPECT_NE(e->moveDirection, Vec3(1, 0, 0)) << "it turned away";
}

TEST_F(EnemyTest, ATankThatShootsAwayTheBrickHoldingItDrivesOnAlongItsPath) {
    // The far half of a brick on the way: held longer than the no-progress time, the tank shoots
    // it away in one go and then drives on, its path kept.
    SaveLevel("half", {{0, 7, kBrick}});
    AdvancedEnemyAI* e = nullptr;
    Start("half", [&](Scene& s) { e = Target(s, {0, 8}); });
    KeepParts({0, 7}, 0x00ff);
    e->moveSpeed = 100;
    e->SetMoveToTarget(true);
    ASSERT_TRUE(e->moveToTarget);
    Seconds(2.5);  // arrived at the half, pushing, not firing
    ASSERT_NE(gc().levelDataManager->getCellObject({0, 7}), nullptr);
    e->Fire();
    Seconds(0.2);
    EXPECT_EQ(gc().levelDataManager->getCellObject({0, 7}), nullptr) << "shot away";
    Seconds(1);
    EXPECT_TRUE(e->moveToTarget);
    EXPECT_LT(e->transform().position().z, 6.6f);
}

TEST_F(EnemyTest, ATankThatOnlyRocksToAndFroCountsAsHeld) {
    // Metal across its path; something (in the soak, another tank it was lining up against)
    // rocks it to either side every step.
    AdvancedEnemyAI* e = Prober({{0, 7, kMetal}});
    e->moveSpeed = 100;
    e->moveToTarget = true;
    e->movePoint = Vec3(0, 0, 9);
    e->SetPaused(false);
    for (int i = 0; i < 100 && e->moveToTarget; ++i) {
        Vec3 p = e->transform().position();
        e->transform().SetPosition(Vec3(i % 2 ? 0.04f : -0.04f, p.y, p.z));
        Step();
    }
    EXPECT_FALSE(e->moveToTarget) << "taken for stuck within two seconds";
}

TEST_F(EnemyTest, ABaseShutInByMetalLeavesTheTankRoaming) {
    SaveLevel("shut", {});
    AdvancedEnemyAI* e = nullptr;
    Start("shut", [&](Scene& s) { e = Target(s, {0, 8}); });
    gc().GetBonus(Bonus::Type::Shovel);
    Step();
    e->moveSpeed = 100;
    LogCapture log;
    e->SetMoveToTarget(true);
    EXPECT_FALSE(e->moveToTarget);
    EXPECT_TRUE(log.Contains("PATH IS NULL? True"));
    Vec3 at = e->transform().position();
    Seconds(2);
    EXPECT_FALSE(e->moveToTarget);
    EXPECT_GT(Distance(e->transform().position(), at), 1.0f) << "roaming";
}

TEST_F(EnemyTest, TheTargetDelayStartsThePathBetweenDAndDPlusFiveSeconds) {
    SaveLevel("delay", {{0, 9, kSpawn}}, {{0, 9, Values(1, 1, 100, 350, 6, 10)}});
    Start("delay");
    Seconds(1.2);
    ASSERT_EQ(Present().size(), 1u);
    auto* e = dynamic_cast<AdvancedEnemyAI*>(Present()[0]);
    double firstFollow = -1;
    for (int i = 0; i < 16 * 50 && firstFollow < 0; ++i) {
        Step();
        if (e->moveToTarget)
            firstFollow = Time::time() - 1.1;
    }
    EXPECT_GE(firstFollow, 9.95);
    EXPECT_LE(firstFollow, 15.05);
}

TEST_F(EnemyTest, CarriersAreOneInFiveFromThreeLivesAndDropABonusWhenDestroyed) {
    SaveLevel("open", {});
    Start("open");
    int carriers[2] = {0, 0};
    for (int lives : {2, 3})
        for (int i = 0; i < 300; ++i) {
            AdvancedEnemyAI* e = BattleBuilder::MakeEnemyTank(scene(), Vec3(0, 0, 8), lives);
            e->Init(lives, 100, 350, 2, 20, false);
            carriers[lives - 2] += e->hasBonus;
            scene().Destroy(&e->gameObject());
        }
    Step();
    EXPECT_EQ(carriers[0], 0);
    EXPECT_GT(carriers[1], 35);
    EXPECT_LT(carriers[1], 90);

    AdvancedEnemyAI* e = Target(scene(), {3, 8}, 3);
    e->hasBonus = true;
    gc().enemiesLeft = 2;
    e->Hurt(1);
    EXPECT_EQ(e->lives, 2);
    EXPECT_TRUE(scene().FindGameObjectsWithTag("Bonus").empty());
    e->Hurt(2);
    EXPECT_FALSE(e->isAlive);
    EXPECT_EQ(gc().score, 100);
    EXPECT_EQ(gc().enemiesLeft, 1);
    auto bonuses = scene().FindGameObjectsWithTag("Bonus");
    ASSERT_FALSE(bonuses.empty());
    EXPECT_NEAR(bonuses[0]->transform().position().x, 3, 1e-4);
    Seconds(1.9);
    EXPECT_EQ(Present().size(), 1u) << "the wreck stays two seconds";
    Seconds(0.2);
    EXPECT_TRUE(Present().empty());
}

TEST_F(EnemyTest, ABonusBobsAndGoesAfterFifteenSecondsOfGameTime) {
    SaveLevel("open", {});
    Start("open");
    GameObject* b = BattleBuilder::SpawnBonus(scene(), {3, 5}, Bonus::Type::Life);
    Step();
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 100; ++i) {
        Step();
        low = std::min(low, b->transform().position().y);
        high = std::max(high, b->transform().position().y);
    }
    EXPECT_NEAR(high - low, 0.3f, 0.02f);
    Seconds(3);
    gc().SetPaused(true);
    float y = b->transform().position().y;
    Step(500);  // ten seconds of frames, no game time
    EXPECT_FALSE(b->IsDestroyed());
    EXPECT_FLOAT_EQ(b->transform().position().y, y);
    gc().SetPaused(false);
    Seconds(9.8);  // 14.8 s of game time since it came
    EXPECT_EQ(scene().FindGameObjectsWithTag("Bonus").size(), 1u);
    Seconds(0.4);
    EXPECT_TRUE(scene().FindGameObjectsWithTag("Bonus").empty());
}

}  // namespace
}  // namespace vh::test
