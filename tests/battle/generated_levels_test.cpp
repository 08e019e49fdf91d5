// Generated levels in headless battles: a level without spawn points, or whose spawn points send
// no tanks, is never won and ends only when the player loses (here by shooting the own base), and
// levels whose spawn points store hostile values play to their end like any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "battle/battle_inputs.h"
#include "battle/battle_runner.h"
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

// Found by the soak: the level's one tank (lives, speeds and fire delay replaced by the defaults,
// target delay about 0) comes down to the base, is knocked off its lane among the barrier's
// broken bricks and stops at (-0.905, 0.545), in cell (-1, 1), driving at (0, 1) at a slant while
// it faces +x. One of its probe rays touches the base, so it counts as pushing against the base
// and is never taken for stuck, but its shots fly along z = 0.55, past the base, and the battle
// never ends (a timeout after 900 s, the tank in that cell from 31 s on). Enable once enemies
// cannot stand beside the base for good; run it with --gtest_also_run_disabled_tests.
TEST_F(GeneratedLevelBattles, DISABLED_ATankBesideTheBaseEndsTheBattle) {
    const std::string fixture = VARNHOLD_TEST_DIR "/battle/fixtures/soak/stuck_beside_base/";
    BattleRunOptions o;
    o.folder = fixture + "level";
    o.seed = 20673062026;
    o.maxSeconds = 900;
    std::string error;
    auto inputs = BattleInputs::Load(fixture + "inputs.txt", &error);
    ASSERT_TRUE(inputs) << error;
    o.inputs = *inputs;
    BattleResult r;
    ASSERT_TRUE(BattleRunner::Play(o, &r, &error)) << error;
    EXPECT_TRUE(r.outcome == "win" || r.outcome == "loss") << r.Json();
}

}  // namespace
}  // namespace vh
