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

// Battles that once never ended, kept as their level folder and the inputs up to the point of
// interest, each with its battle seed (the soak's under tests/battle/fixtures/soak/). Each must
// end, and no enemy may stay in one cell for more than 30 s.
//
// stuck_beside_base: the one tank (lives, speeds and fire delay replaced by the defaults, target
// delay about 0) came down to the base, was knocked off its lane among the barrier's broken
// bricks and stopped at (-0.905, 0.545), in cell (-1, 1), driving at (0, 1) at a slant while it
// faced +x. One of its probe rays touched the base, so it counted as pushing against the base and
// was never taken for stuck, but its shots flew along z = 0.55, past the base: the battle never
// ended.
//
// pushing_at_a_brick: with the player never firing, the first tank drove into the dead end at
// (-6, 18) and pushed at the brick (-5, 18), of which only the row nearest -z stood. Its shots
// flew on along z = 18, past that row, which held its hull; the 12 s allowed at a brick ran out
// again and again (32 s in that cell) before it got away.
//
// held_tanks (tests/battle/fixtures/held_tanks/, a copy of the training ground with a player who
// stands still): three tanks on their paths to the base meet beside it at about 26 s, at (2, 0),
// (2, 1) and (3, 1), two of them head-on. Their shots fly through one another, so tanks that
// kept pushing would hold each other until the time ran out (they did, 874 s on end); taken for
// stuck, they turn away and the battle is lost at 30 s.
TEST_F(GeneratedLevelBattles, BattlesThatOnceNeverEndedEndWithoutStuckEnemies) {
    const struct {
        const char* name;
        uint64_t seed;
    } found[] = {{"soak/stuck_beside_base", 20673062026},
                 {"soak/pushing_at_a_brick", 40720122167},
                 {"held_tanks", 58}};
    for (const auto& f : found) {
        SCOPED_TRACE(f.name);
        const std::string fixture =
            std::string(VARNHOLD_TEST_DIR "/battle/fixtures/") + f.name + "/";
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
