// Whole battles on the sample level "First Steps", played offscreen from the main menu as a player
// reaches it (the level in the own list): left alone, the enemies in the lane shoot the tank
// until its lives are gone, the continue offer counts down and is declined, and the battle is
// lost; restarted, the tank holds fire up the lane and wins. VARNHOLD_SCREENSHOTS=docs puts the
// pictures into docs/screenshots.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/png.h"
#include "engine/io/settings_store.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

const char* kLoseThenWin = R"(# First Steps, lost and won
wait-until "My Levels Button" 10
wait-real 0.3
click "My Levels Button"
wait-until "Own Cell Play Button"
wait-real 0.3
click "Own Cell Play Button"
wait-until "Fire Button" 20
wait 3
screenshot SHOTS/battle-first-steps.png
# Left alone: the tanks in the lane fire down it, three lives go.
wait-until "Continue Decline Button" 60
wait-real 1.5
screenshot SHOTS/battle-first-steps-continue.png
click "Continue Decline Button"
wait-until "End Restart Button" 10
wait-real 0.6
screenshot SHOTS/battle-first-steps-loss.png
click "End Restart Button"
wait-until "Fire Button" 20
press "Fire Button"
wait-until "End Exit Button" 40
release "Fire Button"
wait-real 0.6
screenshot SHOTS/battle-first-steps-win.png
click "End Exit Button"
wait-until "My Levels Button" 10
quit
)";

class SampleBattleScript : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_e2e_sample_battle_");
        const char* to = std::getenv("VARNHOLD_SCREENSHOTS");
        shots_ = to && std::string(to) == "docs" ? fs::path(VARNHOLD_SOURCE_DIR) / "docs" / "screenshots"
                                                : dir_ / "shots";
        fs::create_directories(shots_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int Run(const std::string& script, std::string* log) {
        std::string text = script;
        for (size_t p; (p = text.find("SHOTS")) != std::string::npos;)
            text.replace(p, 5, shots_.string());
        test::WriteAll(dir_ / "walk.txt", text);
        std::string cmd = "cd '" + dir_.string() +
                          "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LC_ALL=en_US.UTF-8 "
                          "LANGUAGE= HOME='" +
                          dir_.string() + "' " + test::Deadline() + "'" + VARNHOLD_BINARY_DIR +
                          "/app/varnhold' --data-dir data --no-samples --script walk.txt --scene "
                          "Menu --size 1280x720 > out.txt 2>&1";
        int raw = std::system(cmd.c_str());
        *log = test::ReadAll(dir_ / "out.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    fs::path dir_, shots_;
};

TEST_F(SampleBattleScript, FirstStepsIsLostLeftAloneAndWonHoldingFire) {
    VH_REQUIRE_GL_WINDOW(w);
    fs::create_directories(dir_ / "data" / "Levels");
    fs::copy(VARNHOLD_SOURCE_DIR "/assets/levels/samples/First Steps",
             dir_ / "data" / "Levels" / "First Steps");
    std::string log;
    ASSERT_EQ(Run(kLoseThenWin, &log), 0) << log;
    // The win marks the level ready to upload, as any won level of one's own.
    EXPECT_TRUE(fs::exists(dir_ / "data" / "Levels" / "First Steps" / "ready_to_upload")) << log;
    for (const char* name : {"battle-first-steps.png", "battle-first-steps-continue.png",
                             "battle-first-steps-loss.png", "battle-first-steps-win.png"}) {
        PngDecodeResult r = ReadPng(shots_ / name);
        EXPECT_TRUE(r.ok()) << name << ": " << r.error;
    }
}

}  // namespace
}  // namespace vh
