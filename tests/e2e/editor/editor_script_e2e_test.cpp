// The level editor from a fresh data dir, driven by a script offscreen the way a level maker's
// hands would: every object kind and brick shapes painted, a spawn point's parameters set, undo
// and redo, a preview taken, saved under a name, played and back in the editor; the saved folder
// exports as built. A second case kills the game after edits and checks the next start offers
// them back while the levels saved before are unchanged. Screenshots: see SetUp.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/io/jpeg.h"
#include "engine/io/png.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// The camera starts over cell (0, 6) at the screen's centre, 45 pixels a cell at 1280 x 720.
const char* kBuild = R"(# build a level
wait-until "Grid Area" 10
key 1
drag "Grid Area" 225 0 0.4
drag "Grid Area" 225 0 0.4
drag "Grid Area" 225 0 0.4
key 2
drag "Grid Area" -225 0 0.4
key 3
drag "Grid Area" 0 180 0.4
key 4
drag "Grid Area" 180 180 0.4
key 5
drag "Grid Area" -180 180 0.4
key 6
drag "Grid Area" 0 -90 0.15
wait-until "Notice Close Button"
click "Notice Close Button"
wait-real 0.3
screenshot SHOTS/editor.png
click "Grid Area"
wait-until "Object Params Save Button"
drag "Param Slider 0" 60 0 0.2
click "Param Toggle 6"
wait-real 0.3
screenshot SHOTS/editor-parameters.png
click "Object Params Save Button"
wait-real 0.3
click "Undo Button"
click "Undo Button"
click "Redo Button"
click "Redo Button"
click "Editor Menu Button"
wait-until "Controls Layout Button"
click "Controls Layout Button"
wait-until "Controls Save Button"
drag "Camera Joystick" -300 60 0.3
drag "Controls Size Slider" 40 0 0.2
wait-real 0.3
screenshot SHOTS/editor-controls-layout.png
click "Controls Save Button"
wait-until "Editor Resume Button"
click "Editor Resume Button"
wait-real 0.3
click "Play Button"
wait-until "Level Name Field"
type "Level Name Field" "Fort: 1/2"
click "Preview Button"
wait-until "Snapshot Capture Button"
wait-real 0.3
screenshot SHOTS/snapshot.png
click "Snapshot Capture Button"
wait-until "Save Confirm Button"
wait-real 0.4
screenshot SHOTS/editor-save-menu.png
click "Save Confirm Button"
wait-until "Fire Button" 20
wait 0.5
key escape
wait-until "Exit Button" 5
wait-real 0.3
click "Exit Button"
wait-until "My Levels Button" 10
click "My Levels Button"
wait-until "New Level Button"
click "New Level Button"
wait-until "Grid Area" 10
wait-real 0.3
screenshot SHOTS/editor-reopened.png
quit
)";

class EditorScript : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_e2e_editor_");
        // The pictures stay with the run unless asked for elsewhere: VARNHOLD_SCREENSHOTS=docs
        // puts them into docs/screenshots of the source tree (how they were taken for the docs).
        const char* to = std::getenv("VARNHOLD_SCREENSHOTS");
        shots_ = to && std::string(to) == "docs"
                     ? fs::path(VARNHOLD_SOURCE_DIR) / "docs" / "screenshots"
                     : dir_ / "shots";
        fs::create_directories(shots_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // `deadline` false: the game itself is the process the shell becomes (for a test that
    // kills it).
    std::string Command(const std::string& script, const char* scene, bool deadline = true) {
        std::string text = script;
        for (size_t p; (p = text.find("SHOTS")) != std::string::npos;)
            text.replace(p, 5, shots_.string());
        test::WriteAll(dir_ / "walk.txt", text);
        return "cd '" + dir_.string() +
               "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LC_ALL=en_US.UTF-8 LANGUAGE= "
               "HOME='" +
               dir_.string() + "' exec " + (deadline ? test::Deadline() : "") + "'" + VARNHOLD_BINARY_DIR +
               "/app/varnhold' --data-dir data --script walk.txt --scene " + scene +
               " > out.txt 2>&1";
    }
    int Run(const std::string& script, const char* scene = "LevelEditor") {
        int raw = std::system(Command(script, scene).c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string Log() { return test::ReadAll(dir_ / "out.txt"); }
    fs::path dir_;
    fs::path shots_;
};

TEST_F(EditorScript, ALevelBuiltByHandIsSavedPlayedAndExportsAsBuilt) {
    VH_REQUIRE_GL_WINDOW(w);
    ASSERT_EQ(Run(kBuild), 0) << Log();
    const fs::path level = dir_ / "data" / "Levels" / "Fort 12";
    ASSERT_TRUE(fs::exists(level / "level_data.txt")) << Log();
    ASSERT_TRUE(fs::exists(level / "ObjectParams.txt"));
    std::string jpeg = test::ReadAll(level / "Preview.jpg");
    auto preview = DecodeJpeg({reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()});
    ASSERT_TRUE(preview.ok()) << preview.error;
    EXPECT_EQ(preview.picture.width(), 435);
    EXPECT_EQ(preview.picture.height(), 245);
    // The picture shows the level: the posts' grey and the bricks' red are in it.
    int grey = 0, red = 0;
    for (int y = 0; y < 245; ++y)
        for (int x = 0; x < 435; ++x) {
            Rgb8 c = preview.picture.At(x, y);
            grey += std::abs(c.r - c.g) < 10 && std::abs(c.g - c.b) < 14 && c.r > 70 && c.r < 120;
            red += c.r > 140 && c.g < 100 && c.b < 90;
        }
    EXPECT_GT(grey, 2000);
    EXPECT_GT(red, 100);

    std::string cmd = std::string("'") + VARNHOLD_BINARY_DIR + "/app/varnhold-level' export '" +
                      level.string() + "' > '" + (dir_ / "export.json").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << test::ReadAll(dir_ / "export.json");
    std::string json = test::ReadAll(dir_ / "export.json");
    std::erase_if(json, [](char c) { return c == ' ' || c == '\n'; });
    // Every kind painted is there, a brick in a shape of its own, the spawn point's values.
    for (const char* kind : {"\"categoryID\":0", "\"categoryID\":1", "\"categoryID\":2",
                             "\"categoryID\":3", "\"categoryID\":4", "\"categoryID\":5"})
        EXPECT_NE(json.find(kind), std::string::npos) << kind << "\n" << json;
    EXPECT_NE(json.find("\"variationID\":2"), std::string::npos) << json;
    EXPECT_NE(json.find("\"values\":["), std::string::npos) << json;
    for (const char* shot : {"editor.png", "editor-parameters.png", "editor-controls-layout.png",
                             "snapshot.png", "editor-save-menu.png", "editor-reopened.png"})
        EXPECT_TRUE(ReadPng(shots_ / shot).ok()) << shot;
    // Back in the editor, the saved level opened again.
    EXPECT_NE(Log().find("Load from: " + (dir_ / "data").string()), std::string::npos);
}

// The preview taken the moment the snapshot scene's button can be pressed (while the loading
// panel is still fading) shows the level as one taken a second later does: nothing of the
// panel, its title or its bar.
TEST_F(EditorScript, APreviewTakenAtOnceShowsTheLevelOnly) {
    VH_REQUIRE_GL_WINDOW(w);
    const char* script = R"(wait-until "Grid Area" 10
key 1
drag "Grid Area" 225 0 0.4
key 6
click "Grid Area"
wait-until "Notice Close Button"
click "Notice Close Button"
click "Save Button"
wait-until "Level Name Field"
type "Level Name Field" "Shot"
click "Preview Button"
wait-until "Snapshot Capture Button"
WAIT
click "Snapshot Capture Button"
wait-until "Save Confirm Button"
click "Save Confirm Button"
wait-real 0.3
quit
)";
    auto take = [&](const char* wait) {
        std::string text = script;
        text.replace(text.find("WAIT"), 4, wait);
        std::error_code ec;
        fs::remove_all(dir_ / "data", ec);
        EXPECT_EQ(Run(text), 0) << Log();
        std::string jpeg = test::ReadAll(dir_ / "data" / "Levels" / "Shot" / "Preview.jpg");
        auto decoded = DecodeJpeg({reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size()});
        EXPECT_TRUE(decoded.ok()) << decoded.error << "\n" << Log();
        return decoded.picture;
    };
    Picture atOnce = take("# at once");
    Picture later = take("wait-real 1");
    ASSERT_EQ(atOnce.width(), 435);
    ASSERT_EQ(atOnce.height(), 245);
    ASSERT_EQ(later.width(), 435);
    ASSERT_EQ(later.height(), 245);
    // The same level under the same camera: only the encoder's noise tells the two apart.
    int64_t difference = 0;
    int far = 0;
    for (int y = 0; y < 245; ++y)
        for (int x = 0; x < 435; ++x) {
            Rgb8 a = atOnce.At(x, y), b = later.At(x, y);
            int d = std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            difference += d;
            far += d > 60;
        }
    EXPECT_LT(double(difference) / (435 * 245 * 3), 3.0);
    EXPECT_LT(far, 200) << "pixels that differ strongly between the two pictures";
}

// SIGKILL after edits: the next start offers them back; the level saved before is unchanged.
TEST_F(EditorScript, AKilledEditorOffersItsAutosaveAndKeepsSavedLevels) {
    VH_REQUIRE_GL_WINDOW(w);
    const char* save = R"(wait-until "Grid Area" 10
key 6
click "Grid Area"
wait-until "Notice Close Button"
click "Notice Close Button"
click "Save Button"
wait-until "Level Name Field"
type "Level Name Field" "Kept"
click "Preview Button"
wait-until "Snapshot Capture Button"
click "Snapshot Capture Button"
wait-until "Save Confirm Button"
wait-real 0.3
click "Save Confirm Button"
wait-real 0.3
quit
)";
    ASSERT_EQ(Run(save), 0) << Log();
    const fs::path kept = dir_ / "data" / "Levels" / "Kept" / "level_data.txt";
    ASSERT_TRUE(fs::exists(kept)) << Log();
    const std::string before = test::ReadAll(kept);

    const char* edit = R"(wait-until "Grid Area" 10
key 2
drag "Grid Area" 180 90 0.3
wait-real 7
wait-real 60
)";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", Command(edit, "LevelEditor", false).c_str(), nullptr);
        _exit(127);
    }
    // Killed once the copy is written (within seconds of the edit).
    const fs::path copy = dir_ / "data" / "EditorAutosave" / "Levels" / "Kept" / "level_data.txt";
    for (int i = 0; i < 300 && !fs::exists(copy); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(copy)) << Log();
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));

    const char* next = R"(wait-until "Recover Restore Button" 10
wait-real 0.3
screenshot SHOTS/editor-recover.png
click "Recover Restore Button"
wait-real 0.2
quit
)";
    ASSERT_EQ(Run(next), 0) << Log();
    EXPECT_EQ(test::ReadAll(kept), before);
    EXPECT_NE(Log().find("Load from: "), std::string::npos);
}

}  // namespace
}  // namespace vh
