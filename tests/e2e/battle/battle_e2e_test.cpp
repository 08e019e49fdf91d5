// A battle on the training ground, played offscreen through the real game scene with a script:
// the touch buttons drive and fire, bricks are shot away, Esc pauses and resumes, C switches
// to the top camera; pictures from both cameras. VARNHOLD_SCREENSHOT_DIR, when set, receives a
// copy of the pictures (docs/screenshots is made that way).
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

const char* kWalk = R"(# the training ground
wait-until "Fire Button" 10
wait 1.2
screenshot shots/battle-start-chase.png
hold "Fire Button" 0.1
wait 0.6
hold "Fire Button" 0.1
wait 0.6
hold "Up Button" 0.45
hold "Fire Button" 0.1
wait 0.25
screenshot shots/battle-chase.png
wait 0.5
key c
wait 0.6
screenshot shots/battle-top.png
hold "Right Button" 0.7
hold "Up Button" 0.3
hold "Fire Button" 0.1
wait 0.2
screenshot shots/battle-top-firing.png
key escape
wait-real 0.3
screenshot shots/battle-paused.png
key escape
wait 0.3
key c
wait 0.8
screenshot shots/battle-chase-after.png
quit
)";

// The tank turns to its own base and shoots through the barrier: the battle is lost.
const char* kLose = R"(wait-until "Fire Button" 10
wait 0.5
hold "Down Button" 0.7
hold "Right Button" 0.05
hold "Fire Button" 0.1
wait 0.6
hold "Fire Button" 0.1
wait 0.6
hold "Fire Button" 0.1
wait 0.6
hold "Fire Button" 0.1
wait-until "End Exit Button" 5
wait-real 0.3
screenshot shots/battle-game-over.png
click "End Exit Button"
wait-until "Settings Button" 10
quit
)";

// Touch play with the joystick: a drag on it drives the tank; then the layout mode from the
// pause menu moves the fire button and saves.
const char* kJoystick = R"(wait-until "Battle Joystick" 10
wait 1
screenshot shots/joystick-before.png
wait 1
screenshot shots/joystick-still.png
drag "Battle Joystick" 0 70 1.2
wait 0.3
screenshot shots/joystick-after.png
click "Pause Button"
wait-until "Controls Layout Button" 5
click "Controls Layout Button"
wait-until "Controls Save Button" 5
drag "Fire Button" -160 140 0.4
wait-real 0.2
screenshot shots/battle-controls-layout.png
click "Controls Save Button"
wait-until "Resume Button" 5
click "Resume Button"
wait 0.3
quit
)";

class BattleScript : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_e2e_battle_");
        fs::create_directories(dir_ / "shots");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

double Difference(const Picture& a, const Picture& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); y += 4)
        for (int x = 0; x < a.width(); x += 4) {
            auto p = a.At(x, y), q = b.At(x, y);
            sum += std::abs(int(p.r) - int(q.r)) + std::abs(int(p.g) - int(q.g)) +
                   std::abs(int(p.b) - int(q.b));
        }
    return sum / (a.width() / 4.0 * a.height() / 4.0);
}

void PrepareDataDir(const fs::path& dir_) {
    fs::create_directories(dir_ / "data" / "Levels");
    fs::copy(VARNHOLD_SOURCE_DIR "/assets/levels/training_ground",
             dir_ / "data" / "Levels" / "training_ground");
    SettingsStore::Open(dir_ / "data" / "settings.sqlite");
    SettingsStore::SetString("level_name", "training_ground");
    SettingsStore::SetInt("level_type", 0);
    SettingsStore::SetInt("camera_type", 0);
    SettingsStore::SetInt("language", 0);
    SettingsStore::Close();
}

int RunScript(const fs::path& dir_, const char* script, std::string* log,
              const std::string& extra = "") {
    test::WriteAll(dir_ / "walk.txt", script);
    std::string cmd = "cd '" + dir_.string() +
                      "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy HOME='" +
                      dir_.string() + "' " + test::Deadline() + "'" + VARNHOLD_BINARY_DIR +
                      "/app/varnhold' --data-dir data --script walk.txt --scene Game " + extra +
                      " > out.txt 2>&1";
    int raw = std::system(cmd.c_str());
    *log = test::ReadAll(dir_ / "out.txt");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(BattleScript, DrivesFiresPausesAndSwitchesCameras) {
    VH_REQUIRE_GL_WINDOW(w);
    PrepareDataDir(dir_);
    std::string log;
    ASSERT_EQ(RunScript(dir_, kWalk, &log), 0) << log;
    EXPECT_EQ(log.find("The battle cannot start"), std::string::npos) << log;
    const char* names[] = {"battle-start-chase.png", "battle-chase.png",  "battle-top.png",
                           "battle-top-firing.png",  "battle-paused.png", "battle-chase-after.png"};
    std::vector<Picture> shots;
    for (const char* n : names) {
        PngDecodeResult r = ReadPng(dir_ / "shots" / n);
        ASSERT_TRUE(r.ok()) << n << ": " << r.error;
        shots.push_back(r.picture);
    }
    EXPECT_GT(Difference(shots[1], shots[2]), 20) << "the top camera sees another picture";
    EXPECT_GT(Difference(shots[3], shots[4]), 10) << "the pause menu darkens the screen";
    if (const char* out = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
        for (const char* n : names)
            fs::copy_file(dir_ / "shots" / n, fs::path(out) / n,
                          fs::copy_options::overwrite_existing);
}

TEST_F(BattleScript, ShootingTheOwnBaseLosesAndTheEndMenuLeadsToTheMainMenu) {
    VH_REQUIRE_GL_WINDOW(w);
    PrepareDataDir(dir_);
    std::string log;
    ASSERT_EQ(RunScript(dir_, kLose, &log), 0) << log;
    PngDecodeResult r = ReadPng(dir_ / "shots" / "battle-game-over.png");
    ASSERT_TRUE(r.ok()) << r.error;
    if (const char* out = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
        fs::copy_file(dir_ / "shots" / "battle-game-over.png",
                      fs::path(out) / "battle-game-over.png", fs::copy_options::overwrite_existing);
}

TEST_F(BattleScript, AJoystickDragDrivesTheTankAndTheLayoutModeSavesTheControls) {
    VH_REQUIRE_GL_WINDOW(w);
    PrepareDataDir(dir_);
    SettingsStore::Open(dir_ / "data" / "settings.sqlite");
    SettingsStore::SetInt("controls", 2);
    SettingsStore::Close();
    std::string log;
    ASSERT_EQ(RunScript(dir_, kJoystick, &log), 0) << log;
    Picture shot[3];
    const char* names[] = {"joystick-before.png", "joystick-still.png", "joystick-after.png"};
    for (int i = 0; i < 3; ++i) {
        PngDecodeResult r = ReadPng(dir_ / "shots" / names[i]);
        ASSERT_TRUE(r.ok()) << names[i] << ": " << r.error;
        shot[i] = r.picture;
    }
    // The chase camera follows the tank: a tank standing still shows the same picture.
    EXPECT_GT(Difference(shot[0], shot[2]), Difference(shot[0], shot[1]) + 10) << "the tank drove";
    SettingsStore::Open(dir_ / "data" / "settings.sqlite");
    EXPECT_EQ(SettingsStore::GetInt("battle_custom_controls"), 1);
    EXPECT_LT(SettingsStore::GetFloat("battle_control_pos2x"), -100);  // the fire button moved
    SettingsStore::Close();
    if (const char* out = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
        fs::copy_file(dir_ / "shots" / "battle-controls-layout.png",
                      fs::path(out) / "battle-controls-layout.png",
                      fs::copy_options::overwrite_existing);
}

// On an upright phone the top camera still shows the whole field: the boundary stands inside
// the picture on both sides, above and below, clear of the controls along the bottom.
const char* kPortrait = R"(wait-until "Fire Button" 10
wait 1.2
screenshot shots/battle-chase-480x800.png
key c
wait 0.6
screenshot shots/battle-top-480x800.png
quit
)";

TEST_F(BattleScript, APortraitWindowShowsTheWholeFieldFromAbove) {
    VH_REQUIRE_GL_WINDOW(w);
    PrepareDataDir(dir_);
    std::string log;
    ASSERT_EQ(RunScript(dir_, kPortrait, &log, "--size 480x800"), 0) << log;
    PngDecodeResult r = ReadPng(dir_ / "shots" / "battle-top-480x800.png");
    ASSERT_TRUE(r.ok()) << r.error;
    const Picture& top = r.picture;
    ASSERT_EQ(top.width(), 480);
    auto boundary = [&](int x, int y) {
        auto c = top.At(x, y);
        return std::abs(int(c.r) - int(c.g)) < 12 && std::abs(int(c.g) - int(c.b)) < 12 &&
               c.r > 60 && c.r < 140;
    };
    // Along the middle row and the middle column, the first and last pieces of boundary.
    auto first = [&](bool across, bool fromEnd) {
        int n = across ? top.width() : top.height();
        for (int i = 0; i < n; ++i) {
            int k = fromEnd ? n - 1 - i : i;
            if (across ? boundary(k, top.height() / 2 - 50) : boundary(top.width() / 2, k))
                return k;
        }
        return -1;
    };
    EXPECT_GT(first(true, false), 0) << "the left boundary";
    EXPECT_LT(first(true, true), top.width() - 1) << "the right boundary";
    EXPECT_GT(first(false, false), 60) << "the top boundary, below the labels";
    int bottom = first(false, true);
    EXPECT_GT(bottom, 0);
    EXPECT_LT(bottom, top.height() - 200) << "the bottom boundary, above the controls";
    if (const char* out = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
        for (const char* n : {"battle-chase-480x800.png", "battle-top-480x800.png"})
            fs::copy_file(dir_ / "shots" / n, fs::path(out) / n,
                          fs::copy_options::overwrite_existing);
}

// The same battle shown in a window and headless: the same frames, the same digest.
TEST_F(BattleScript, AShownBattleHashesAsItsHeadlessTwin) {
    VH_REQUIRE_GL_WINDOW(w);
    auto run = [&](const std::string& extra) {
        std::string cmd =
            "cd '" + dir_.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy HOME='" +
            dir_.string() + "' " + test::Deadline() + "'" + VARNHOLD_BINARY_DIR + "/app/varnhold' --battle '" +
            VARNHOLD_SOURCE_DIR "/assets/levels/training_ground' --seed 5 --inputs '" +
            VARNHOLD_SOURCE_DIR "/tests/battle/fixtures/training_win.txt'" + " --max-seconds 4 " +
            extra + " > out.txt 2> err.txt";
        int raw = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << test::ReadAll(dir_ / "err.txt");
        std::string out = test::ReadAll(dir_ / "out.txt");
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out.substr(out.rfind('\n') + 1);
    };
    std::string shown = run("");
    std::string headless = run("--headless");
    EXPECT_NE(shown.find("\"digest\""), std::string::npos) << shown;
    EXPECT_EQ(shown, headless);
}

}  // namespace
}  // namespace vh
