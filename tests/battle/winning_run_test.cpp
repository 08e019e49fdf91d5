// The recording of a level's win: what it holds, how a replay checks it, and how a recording from
// outside (a download, anyone's disk) is refused when it cannot be trusted.
#include "battle/winning_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "level/level_folder.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// Checks that a recorded win survives being written, read and replayed, and that altered
// recordings are turned down with a reason. The fixture saves a small level, then records one win
// on it as run_; the tests change copies of that run or of its text and give them to
// WinningRun::Parse or WinningRunCheck::Verify. Verify replays either a run passed in or the file
// in the level's folder, which a test must write first. This helper turns control text into
// inputs, and returns an empty set after noting a failure if the text does not parse.
BattleInputs Inputs(const std::string& text) {
    std::istringstream in(text);
    auto parsed = BattleInputs::Parse(in, "t", nullptr);
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : BattleInputs{};
}

// One spawn point above the player's start sends one tank of one life down the only lane open
// to it: firing ahead from the start wins.
class WinningRunTest : public ::testing::Test {
  protected:
    // The level must be on disk before Record can play it. The spawn point at (-2, 4) has blocks
    // to its left, right and top, which leaves the lane down. The controls drive up from frame 0,
    // let go at 20 and fire from 60. If a fatal check fails here, the test body does not run.
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_winning_run_");
        folder_ = (dir_ / "duel").string() + "/";
        CellMap cells;
        ParameterMap params;
        cells.Add({-2, 4}, std::make_shared<ObjectData>(5, 0, 0));
        for (auto [x, z] : {std::pair{-3, 4}, {-1, 4}, {-2, 5}})
            cells.Add({x, z}, std::make_shared<ObjectData>(1, 0, 0));
        for (int x = 2; x < 8; ++x)
            cells.Add({x, 6}, std::make_shared<ObjectData>(0, 0, 0));
        params.Set({-2, 4}, FloatList::Of({1, 1, 100, 350, 6, 60, 0}));
        ASSERT_TRUE(LevelFolder::Save(folder_, cells, params, {}));
        std::string error;
        auto run = WinningRunCheck::Record(folder_, 5, Inputs("0 up\n20\n60 fire\n"), &error);
        ASSERT_TRUE(run) << error;
        run_ = *run;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
    std::string folder_;
    WinningRun run_;
};

TEST_F(WinningRunTest, ARecordedWinReadsBackAndPlaysAgain) {
    EXPECT_EQ(run_.rules, WinningRun::kBattleRulesVersion);
    EXPECT_EQ(run_.outcome, "win");
    // One digest for every 50 full frames: a run of 149 steps would have 2, at 50 and 100.
    EXPECT_EQ(static_cast<int64_t>(run_.checks.size()), run_.steps / 50);
    std::istringstream in(run_.Write());
    std::string error;
    auto back = WinningRun::Parse(in, WinningRun::kFileName, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Write(), run_.Write());
    EXPECT_EQ(back->inputs.changes, run_.inputs.changes);
    test::WriteAll(fs::path(folder_) / WinningRun::kFileName, run_.Write());
    RunCheck c = WinningRunCheck::Verify(folder_);
    EXPECT_EQ(c.verdict, RunCheck::Verdict::Reproduced) << c.message;
    EXPECT_EQ(c.step, run_.steps);
}

// A replay that goes another way is refused at the first digest that differs, wherever the
// difference came from: the controls, the level, or the tank the player started with.
TEST_F(WinningRunTest, AReplayThatPartsSaysTheStepAndTheDigests) {
    WinningRun input = run_;
    // Both runs hold the same buttons until frame 60, so the digest at 50 agrees and 100 is the
    // first check that can show the later shot.
    input.inputs = Inputs("0 up\n20\n75 fire\n");
    WinningRun upgrade = run_;
    upgrade.upgrade = 3;
    WinningRun tampered = run_;
    // Flipping the lowest bit always changes the digest, and as the earlier ones are untouched,
    // the replay parts exactly at the last check.
    tampered.checks.back() ^= 1;
    for (const WinningRun* r : {&input, &upgrade, &tampered}) {
        RunCheck c = WinningRunCheck::Verify(folder_, *r);
        EXPECT_EQ(c.verdict, RunCheck::Verdict::Parted) << c.message;
        EXPECT_TRUE(c.refuses());
        EXPECT_GT(c.step, 0);
        EXPECT_EQ(c.step % 50, 0) << c.message;
        EXPECT_NE(c.expected, c.got);
        EXPECT_NE(c.message.find("at step " + std::to_string(c.step)), std::string::npos)
            << c.message;
    }
    EXPECT_EQ(WinningRunCheck::Verify(folder_, tampered).step, run_.checks.size() * 50);

    // Copied from the run that parted above, so this also shows that a rules version above the
    // current one decides the verdict ahead of the differing digests.
    WinningRun older = input;
    older.rules = WinningRun::kBattleRulesVersion + 1;
    RunCheck c = WinningRunCheck::Verify(folder_, older);
    EXPECT_EQ(c.verdict, RunCheck::Verdict::NewerRules);
    EXPECT_FALSE(c.refuses());
}

TEST_F(WinningRunTest, AnUntrustworthyRecordingIsRefusedWithItsLine) {
    const std::string good = run_.Write();
    // Replaces the first occurrence only. The text must be there: when find fails, replace throws
    // on the position it is given.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const std::string steps = "steps " + std::to_string(run_.steps);
    const size_t at = good.rfind("\ncheck ") + 1;
    // Takes the line with its newline, so cutting it out leaves no blank line behind.
    const std::string lastCheck = good.substr(at, good.find('\n', at) + 1 - at);
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    } cases[] = {
        {"empty", "", ":0: empty"},
        {"garbage", std::string(5000, '\x9b'), ":1: line longer"},
        {"not ours", "# varnhold battle inputs\n0 up\n", ":1: not a winning run"},
        {"later format", with("run 1", "run 7"), ":1: a winning run of format 7"},
        {"truncated", good.substr(0, good.size() / 3), ":"},
        {"huge", good + std::string(WinningRun::kMaxFileBytes, '#'), ":0: larger than"},
        {"absurd steps", with(steps, "steps 99999999999999"), "is not a number of frames"},
        {"negative seed", with("seed 5", "seed -5"), "is not a seed"},
        {"field twice", with("score ", "score 1\nscore "), "score given twice"},
        {"unknown field", with("score ", "speed 4\nscore "), "unknown field \"speed\""},
        {"check out of order", with("check 50 ", "check 100 "), "where frame 50 comes"},
        {"checks missing", with(lastCheck, ""), "checks for"},
        {"bad digest", with("digest " + run_.digest, "digest xyz"), "is not a battle digest"},
        {"inputs past the end", good + std::to_string(run_.steps + 5) + " up\n",
         "after the last frame"},
        {"bad inputs", good + std::to_string(run_.steps - 1) + " jump\n",
         "unknown control \"jump\""},
        {"a NUL", with("inputs\n", std::string("inputs\n3 up\0\n", 13)), "NUL"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        std::string error;
        EXPECT_FALSE(WinningRun::Parse(in, WinningRun::kFileName, &error)) << c.what;
        EXPECT_EQ(error.rfind("winning_run.txt:", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
    // On the disk, an unreadable recording refuses the level with the reason.
    test::WriteAll(fs::path(folder_) / WinningRun::kFileName, with(steps, "steps -1"));
    RunCheck c = WinningRunCheck::Verify(folder_);
    EXPECT_EQ(c.verdict, RunCheck::Verdict::Unreadable);
    EXPECT_NE(c.message.find("winning_run.txt:7: steps \"-1\""), std::string::npos) << c.message;
    // A folder without the file gets a verdict of its own, apart from one whose file cannot be
    // read.
    fs::remove(fs::path(folder_) / WinningRun::kFileName);
    EXPECT_EQ(WinningRunCheck::Verify(folder_).verdict, RunCheck::Verdict::NoRecording);
}

}  // namespace
}  // namespace vh
