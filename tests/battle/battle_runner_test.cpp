// Headless battles: the inputs file, determinism and replays, and the command line.
#include "battle/battle_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "battle/battle_inputs.h"
#include "battle/continue_menu.h"
#include "battle/enemy_tank.h"
#include "battle/game_controller.h"
#include "battle/hostile_gunner.h"
#include "battle/player_controller.h"
#include "battle/ui_controller.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/collider.h"
#include "engine/ui/canvas_group.h"
#include "level/level_dictionary.h"
#include "level/level_folder.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

const std::string kLevel = VARNHOLD_SOURCE_DIR "/assets/levels/training_ground";
const std::string kWin = VARNHOLD_TEST_DIR "/battle/fixtures/training_win.txt";

BattleInputs Inputs(const std::string& text) {
    std::istringstream in(text);
    std::string error;
    auto parsed = BattleInputs::Parse(in, "t", &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? *parsed : BattleInputs{};
}

// A level won by holding fire: one spawn point of two one-life tanks four cells above
// the player's start, walled in but for the way down the player's lane.
std::string DuelLevel(const fs::path& dir) {
    CellMap cells;
    for (auto [x, z, category] : {std::tuple{-2, 4, 5}, {-3, 4, 1}, {-1, 4, 1}, {-2, 5, 1}})
        cells.Add({x, z}, std::make_shared<ObjectData>(category, 0, 0));
    ParameterMap params;
    params.Set({-2, 4}, FloatList::Of({2, 1, 100, 350, 6, 60, 0}));
    std::string folder = (dir / "duel").string() + "/";
    EXPECT_TRUE(LevelFolder::Save(folder, cells, params, {}));
    return folder;
}

BattleResult Play(const BattleInputs& inputs, uint64_t seed = 1, double maxSeconds = 30,
                  const std::string& folder = kLevel) {
    BattleRunOptions o;
    o.folder = folder;
    o.inputs = inputs;
    o.seed = seed;
    o.maxSeconds = maxSeconds;
    BattleResult r;
    std::string error;
    EXPECT_TRUE(BattleRunner::Play(o, &r, &error)) << error;
    return r;
}

TEST(BattleInputs, ReadsStepsControlsCommentsAndBlankLines) {
    BattleInputs in = Inputs("# a header\n\n0 up fire  # and a comment\n  25\t left\r\n90\n");
    ASSERT_EQ(in.changes.size(), 3u);
    EXPECT_EQ(in.At(0).bits, BattleControls::kUp | BattleControls::kFire);
    EXPECT_EQ(in.At(24).bits, BattleControls::kUp | BattleControls::kFire);
    EXPECT_EQ(in.At(25).bits, BattleControls::kLeft);
    EXPECT_EQ(in.At(1000).bits, 0u);
    BattleInputs again = Inputs(in.Write({"header"}));
    EXPECT_EQ(again.changes, in.changes);
}

TEST(BattleInputs, TakesTheContinueOfferAsAControlOfItsOwn) {
    BattleInputs in = Inputs("0 up\n40 up continue\n41 up\n");
    EXPECT_EQ(in.At(40).bits, BattleControls::kUp | BattleControls::kContinue);
    EXPECT_FALSE(in.At(41).Has(BattleControls::kContinue));
    std::string text = in.Write({});
    EXPECT_NE(text.find("40 up continue\n"), std::string::npos) << text;
    EXPECT_EQ(Inputs(text).changes, in.changes);
    for (const char* bad : {"0 Continue\n", "0 continu\n", "0 continued\n"}) {
        std::istringstream b(bad);
        std::string error;
        EXPECT_FALSE(BattleInputs::Parse(b, "t", &error)) << bad;
        EXPECT_NE(error.find("unknown control"), std::string::npos) << error;
    }
}

TEST(BattleInputs, RefusesWhatItCannotTrustWithFileAndLine) {
    struct Case {
        std::string text, error;
    } cases[] = {
        {"0 up\n5 jump\n", "t:2: unknown control \"jump\""},
        {"10 up\n5 down\n", "t:2: step 5 does not come after step 10"},
        {"10 up\n10 down\n", "t:2: step 10 does not come after step 10"},
        {"-1 up\n", "t:1: step -1 out of range"},
        {"99999999999999999999 up\n", "t:1: \"99999999999999999999\" is not a step number"},
        {"up 10\n", "t:1: \"up\" is not a step number"},
        {"1x up\n", "t:1: \"1x\" is not a step number"},
        {"0\n" + std::string(10 << 20, 'a') + "\n", "t:2: line longer than 4096 characters"},
        {std::string("0 up\n3 fi\0re\n", 13), "t:2: a NUL byte in the line"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::string error;
        EXPECT_FALSE(BattleInputs::Parse(in, "t", &error)) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

TEST(BattleRunner, TheSameSeedAndInputsGiveTheSameBattle) {
    fs::path dir = test::MakeTempDir("varnhold-duel-");
    std::string duel = DuelLevel(dir);
    BattleResult a = Play(Inputs("0 fire\n"), 1, 30, duel), b = Play(Inputs("0 fire\n"), 1, 30, duel);
    EXPECT_EQ(a.outcome, "win");
    EXPECT_EQ(a.score, 200);
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_EQ(a.steps, b.steps);
    // Other controls, another battle.
    BattleResult c = Play(Inputs("0 left fire\n"), 1, 10.0, duel);
    EXPECT_EQ(c.outcome, "timeout");
    EXPECT_EQ(c.steps, 500);
    EXPECT_NE(c.digest, a.digest);
    // Another seed, another battle on the training ground.
    std::string error;
    auto walk = BattleInputs::Load(kWin, &error);
    ASSERT_TRUE(walk) << error;
    EXPECT_NE(Play(*walk, 1, 10).digest, Play(*walk, 2, 10).digest);
    fs::remove_all(dir);
}

// Left alone, the player loses the training ground: the enemies find the base or the tank.
TEST(BattleRunner, TheTrainingGroundEndsForEverySeed) {
    for (uint64_t seed : {1, 2, 3, 4}) {
        SCOPED_TRACE(seed);
        BattleResult r = Play(BattleInputs{}, seed, 900);
        EXPECT_EQ(r.outcome, "loss");
        EXPECT_LT(r.gameSeconds, 900);
    }
}

// The beginner's sample level: the tanks come down the player's lane, so holding fire wins it
// whatever the seed, and a player who does nothing loses it within half a minute.
TEST(BattleRunner, FirstStepsIsWonHoldingFireAndLostLeftAlone) {
    const std::string folder = VARNHOLD_SOURCE_DIR "/assets/levels/samples/First Steps";
    for (uint64_t seed : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(seed);
        BattleResult won = Play(Inputs("0 fire\n"), seed, 60, folder);
        EXPECT_EQ(won.outcome, "win");
        EXPECT_LT(won.gameSeconds, 20);
        BattleResult lost = Play(BattleInputs{}, seed, 60, folder);
        EXPECT_EQ(lost.outcome, "loss");
        EXPECT_LT(lost.gameSeconds, 30);
    }
}

TEST(BattleRunner, ARecordedBattleReplaysToTheSameDigest) {
    BattleResult first = Play(Inputs("0 up\n30 right fire\n80 up fire\n200 left\n260 fire pause\n"
                                     "300 fire\n400\n"),
                              7, 12);
    BattleResult replay = Play(Inputs(first.played.Write({"recorded"})), 7, 12);
    EXPECT_EQ(replay.digest, first.digest);
    EXPECT_EQ(replay.played.changes, first.played.changes);
    // The pause held from step 260 to 300 stands game time still.
    EXPECT_NEAR(first.gameSeconds, 12.0 - 0.8, 0.021);
}

// With the player's tank shielded and the base taking no hits, the enemies roam and plan for
// four minutes: none stays in one cell for more than 30 s.
TEST(BattleRunner, EnemiesKeepMovingOnTheTrainingGround) {
    for (uint64_t seed : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(seed);
        BattleRunOptions o;
        o.folder = kLevel;
        o.seed = seed;
        o.maxSeconds = 240;
        o.inputs = Inputs("0 fire\n");
        o.dress = [](Scene&, Battle& b) {
            b.player->EnableShield(1e6f);
            for (auto* c : b.base->GetComponentsInChildren<Collider>(true))
                c->SetEnabled(false);
        };
        struct Seen {
            int x, z;
            int64_t since;
        };
        std::map<EnemyTank*, Seen> seen;
        int64_t longest = 0;
        o.afterFrame = [&](Application& app, int64_t step) {
            std::map<EnemyTank*, Seen> now;
            for (EnemyTank* e : app.activeScene()->FindObjectsOfType<EnemyTank>()) {
                if (!e->isAlive)
                    continue;
                Vec3 p = e->transform().position();
                Seen cell{RoundToInt(p.x), RoundToInt(p.z), step};
                auto it = seen.find(e);
                if (it != seen.end() && it->second.x == cell.x && it->second.z == cell.z &&
                    !e->isPaused)
                    cell.since = it->second.since;
                longest = std::max(longest, step - cell.since);
                now[e] = cell;
            }
            seen = std::move(now);
            return true;
        };
        BattleResult r;
        std::string error;
        ASSERT_TRUE(BattleRunner::Play(o, &r, &error)) << error;
        EXPECT_LE(longest, 30 * 50) << "steps in one cell";
        EXPECT_GT(r.score, 0) << "the player's shots found some of them";
    }
}

// A headless battle on an open field whose tank the hostile fixture shoots, with `continue`
// where the inputs hold it; `press`, when set, takes the offer as a player's click would.
struct HostileRun {
    BattleResult result;
    int offers = 0;
};
HostileRun PlayHostile(const BattleInputs& inputs, bool pressLikeAPlayer = false) {
    fs::path dir = test::MakeTempDir("vh-hostile-");
    CellMap map;
    map.Add({5, 10}, std::make_shared<ObjectData>(5, 0, 0));
    EXPECT_TRUE(LevelFolder::Save(dir.string() + "/", map, {}, {}));
    HostileRun run;
    BattleRunOptions o;
    o.folder = dir.string();
    o.inputs = inputs;
    o.maxSeconds = 120;
    o.dress = [](Scene&, Battle& b) { b.controller->gameObject().AddComponent<test::HostileGunner>(); };
    if (pressLikeAPlayer) {
        o.live = [&inputs](int64_t step) { return inputs.At(step); };
        o.onApplication = [](Application& app) {
            app.AddFrameStartHook([] {
                auto* gc = GameController::Instance;
                auto* menu = gc && UIContoller::Instance
                                 ? dynamic_cast<ContinueMenu*>(UIContoller::Instance->continueMenu)
                                 : nullptr;
                if (menu && menu->canContinue && menu->menuCG->alpha >= 1)
                    menu->WatchAdButtonEvent();
            });
        };
    }
    std::string error;
    EXPECT_TRUE(BattleRunner::Play(o, &run.result, &error)) << error;
    fs::remove_all(dir);
    return run;
}

TEST(BattleRunner, TheContinueOfferRunsOutUnlessTheInputsTakeIt) {
    HostileRun declined = PlayHostile(Inputs(""));
    EXPECT_EQ(declined.result.outcome, "loss");
    HostileRun taken = PlayHostile(Inputs("0 continue\n"));
    EXPECT_EQ(taken.result.outcome, "loss") << "a continued battle still ends";
    // Three more lives lost, on the game clock; the offer and the card stood still on it.
    EXPECT_GT(taken.result.gameSeconds, declined.result.gameSeconds + 8);
    HostileRun again = PlayHostile(Inputs("0 continue\n"));
    EXPECT_EQ(again.result.digest, taken.result.digest);
    EXPECT_EQ(again.result.steps, taken.result.steps);
}

TEST(BattleRunner, AnOfferTakenOnTheScreenIsRecordedAndReplays) {
    HostileRun live = PlayHostile(Inputs(""), true);
    ASSERT_EQ(live.result.outcome, "loss");
    std::string text = live.result.played.Write({});
    EXPECT_NE(text.find("continue"), std::string::npos) << text;
    HostileRun replay = PlayHostile(Inputs(text));
    EXPECT_EQ(replay.result.digest, live.result.digest);
    EXPECT_EQ(replay.result.steps, live.result.steps);
    EXPECT_EQ(replay.result.gameSeconds, live.result.gameSeconds);
}

class BattleCommand : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::MakeTempDir("varnhold-battle-cli-"); }
    void TearDown() override { fs::remove_all(dir_); }
    int Run(const std::string& args) {
        std::string cmd = std::string(VARNHOLD_BINARY_DIR "/app/varnhold ") + args + " > " +
                          (dir_ / "out").string() + " 2> " + (dir_ / "err").string();
        int status = std::system(cmd.c_str());
        out_ = Read(dir_ / "out");
        err_ = Read(dir_ / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string LastLine() const {
        std::string s = out_;
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s.substr(s.rfind('\n') + 1);
    }
    fs::path dir_;
    std::string out_, err_;
};

TEST_F(BattleCommand, PlaysHeadlessAndRecordsAReplayableFile) {
    fs::path rec = dir_ / "rec.txt";
    std::string duel = DuelLevel(dir_);
    std::ofstream(dir_ / "duel.txt") << "0 fire\n";
    ASSERT_EQ(Run("--battle " + duel + " --headless --seed 3 --inputs " +
                  (dir_ / "duel.txt").string() + " --record " + rec.string()),
              0)
        << err_;
    std::string first = LastLine();
    EXPECT_EQ(first.rfind("{\"outcome\": \"win\", \"score\": 200, \"gameSeconds\": ", 0), 0u)
        << first;
    std::string recorded = Read(rec);
    EXPECT_NE(recorded.find("# level " + BattleRunner::ContentDigest(duel)), std::string::npos);
    EXPECT_NE(recorded.find("# seed 3"), std::string::npos);
    EXPECT_NE(recorded.find("# version "), std::string::npos);
    ASSERT_EQ(Run("--battle=" + duel + " --headless --seed=3 --inputs " + rec.string()), 0);
    EXPECT_EQ(LastLine(), first);
}

TEST_F(BattleCommand, WatchesForStuckEnemiesOnStandardErrorOnly) {
    // The watch changes nothing of the battle or of its result line; a stay cannot pass a limit
    // longer than the battle.
    ASSERT_EQ(Run("--battle " + kLevel + " --headless --max-seconds 3 --inputs " + kWin), 0)
        << err_;
    std::string plain = LastLine();
    EXPECT_EQ(err_.find("varnhold: "), std::string::npos) << err_;
    ASSERT_EQ(Run("--battle " + kLevel + " --headless --max-seconds 3 --watch-stuck 10 --inputs " +
                  kWin),
              0);
    EXPECT_EQ(LastLine(), plain);
    EXPECT_EQ(err_.find("varnhold: stuck enemy"), std::string::npos) << err_;
    EXPECT_NE(err_.find("varnhold: enemies watched "), std::string::npos) << err_;
}

TEST_F(BattleCommand, BadArgumentsAndLevelsHaveTheirOwnExitStatus) {
    std::ofstream(dir_ / "bad.txt") << "0 up\n# fine\n7 sideways\n";
    fs::create_directories(dir_ / "empty");
    struct Case {
        std::string args;
        int status;
        std::string error;
    } cases[] = {
        {"--battle", 2, "--battle needs a level folder"},
        {"--battle " + kLevel + " --seed -4", 2, "--seed takes a whole number"},
        {"--battle " + kLevel + " --max-seconds 0", 2, "--max-seconds takes seconds"},
        {"--battle " + kLevel + " --watch-stuck nan", 2, "--watch-stuck takes seconds"},
        {"--battle " + kLevel + " --watch-stuck", 2, "--watch-stuck needs a number of seconds"},
        {"--battle " + kLevel + " --frobnicate", 2, "unknown option --frobnicate"},
        {"--battle " + kLevel + " --inputs " + (dir_ / "bad.txt").string(), 2,
         (dir_ / "bad.txt").string() + ":3: unknown control \"sideways\""},
        {"--battle " + kLevel + " --inputs " + (dir_ / "none.txt").string(), 2,
         ":0: cannot be read"},
        {"--battle " + (dir_ / "missing").string() + " --headless", 3, "is not a level folder"},
        {"--battle " + (dir_ / "empty").string() + " --headless", 3, "cannot read the level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
        EXPECT_EQ(out_.find("outcome"), std::string::npos);
    }
}

}  // namespace
}  // namespace vh
