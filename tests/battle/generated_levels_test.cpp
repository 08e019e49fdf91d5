// Generated levels in headless battles: a level without spawn points, or whose spawn points send
// no tanks, is never won and ends only when the player loses (here by shooting the own base), and
// levels whose spawn points store hostile values play to their end like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "battle/battle_inputs.h"
#include "battle/battle_runner.h"
#include "battle/stuck_watch.h"
#include "engine/core/application.h"
#include "engine/core/time.h"
#include "level/level_generator.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class GeneratedLevelBattles : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::MakeTempDir("varnhold-generated-"); }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Level(uint64_t seed, const LevelGeneratorOptions& o) {
        std::string folder = (dir_ / ("level-" + std::to_string(seed))).string();
        std::string error;
        EXPECT_TRUE(LevelGenerator::Write(folder, seed, o, nullptr, &error)) << error;
        return folder;
    }
    static BattleResult Play(const std::string& folder, const std::string& inputs,
                             double maxSeconds) {
        BattleRunOptions o;
        o.folder = folder;
        o.maxSeconds = maxSeconds;
        std::istringstream in(inputs);
        std::string error;
        auto parsed = BattleInputs::Parse(in, "inputs", &error);
        EXPECT_TRUE(parsed) << error;
        if (parsed)
            o.inputs = *parsed;
        BattleResult r;
        EXPECT_TRUE(BattleRunner::Play(o, &r, &error)) << error;
        return r;
    }
    fs::path dir_;
};

TEST_F(GeneratedLevelBattles, WithoutSpawnPointsOrTanksOnlyALossEndsTheBattle) {
    LevelGeneratorOptions none;
    none.noSpawnPoints = true;
    LevelGeneratorOptions noTanks;
    noTanks.noTanks = true;
    for (auto [seed, options] : {std::pair{3, none}, {4, none}, {5, noTanks}, {6, noTanks}}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string level = Level(seed, options);
        // Driving about and firing away from the base: nothing ends the battle.
        BattleResult idle = Play(level, "0 up\n40 up fire\n200 left fire\n300 up\n", 90);
        EXPECT_EQ(idle.outcome, "timeout");
        EXPECT_EQ(idle.score, 0);
        // The player's tank shoots through the barrier into its own base.
        EXPECT_EQ(Play(level, "0 right fire\n", 90).outcome, "loss");
    }
}

TEST_F(GeneratedLevelBattles, HostileSpawnPointValuesPlayToTheEnd) {
    LevelGeneratorOptions hostile;
    hostile.hostile = LevelGeneratorOptions::Hostile::Always;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        BattleResult r = Play(Level(seed, hostile), "0 up\n60 up fire\n150 left fire\n", 120);
        EXPECT_TRUE(r.outcome == "win" || r.outcome == "loss" || r.outcome == "timeout")
            << r.outcome;
        EXPECT_GT(r.steps, 0);
    }
}

// Battles the soak found, kept as their level folder and the inputs up to the point of interest,
// each with its battle seed (tests/battle/fixtures/soak/). Enable once enemies do not stay in one
// cell for good or for more than 30 s; run with --gtest_also_run_disabled_tests.
//
// stuck_beside_base: the one tank (lives, speeds and fire delay replaced by the defaults, target
// delay about 0) comes down to the base, is knocked off its lane among the barrier's broken
// bricks and stops at (-0.905, 0.545), in cell (-1, 1), driving at (0, 1) at a slant while it
// faces +x. One of its probe rays touches the base, so it counts as pushing against the base and
// is never taken for stuck, but its shots fly along z = 0.55, past the base: the battle never
// ends (a timeout after 900 s, the tank in that cell from 31 s on).
//
// pushing_at_a_brick: with the player never firing, the first tank drives into the dead end at
// (-6, 18) and pushes at the whole brick (-5, 18) from 60 s to 92 s of game time. Its shots clear
// the middle of the brick and fly on along z = 18, but the brick's parts beside that line hold
// its hull; the 12 s allowed at a brick run out again and again before it gets away.
TEST_F(GeneratedLevelBattles, DISABLED_BattlesTheSoakFoundEndWithoutStuckEnemies) {
    const struct {
        const char* name;
        uint64_t seed;
    } found[] = {{"stuck_beside_base", 20673062026}, {"pushing_at_a_brick", 40720122167}};
    for (const auto& f : found) {
        SCOPED_TRACE(f.name);
        const std::string fixture =
            std::string(VARNHOLD_TEST_DIR "/battle/fixtures/soak/") + f.name + "/";
        BattleRunOptions o;
        o.folder = fixture + "level";
        o.seed = f.seed;
        o.maxSeconds = 900;
        std::string error;
        auto inputs = BattleInputs::Load(fixture + "inputs.txt", &error);
        ASSERT_TRUE(inputs) << error;
        o.inputs = *inputs;
        StuckWatch watch(30);
        o.afterFrame = [&watch](Application& app, int64_t) {
            watch.Observe(*app.activeScene(), Time::time());
            return true;
        };
        BattleResult r;
        ASSERT_TRUE(BattleRunner::Play(o, &r, &error)) << error;
        EXPECT_TRUE(r.outcome == "win" || r.outcome == "loss") << r.Json();
        EXPECT_TRUE(watch.overLimit().empty()) << watch.Report();
    }
}

}  // namespace
}  // namespace vh
