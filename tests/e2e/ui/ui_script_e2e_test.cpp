// The game binary driven by scripts offscreen: a click on the UI demo's button changes its label,
// and the screenshots before and after show it; scripts that cannot run end with their message
// and their own exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/png.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string log;  // stdout and stderr
};

class UIScript : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::MakeTempDir("vh_e2e_ui_"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Writes `script` to walk.txt and runs the game on it from the test's folder.
    Outcome Play(const std::string& script, const std::string& extra = "--scene uidemo") {
        test::WriteAll(dir_ / "walk.txt", script);
        std::string cmd =
            "cd '" + dir_.string() + "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy HOME='" +
            dir_.string() + "' " + test::Deadline() + "'" + VARNHOLD_BINARY_DIR + "/app/varnhold' --data-dir data " +
            extra + (extra.find("--script") == std::string::npos ? " --script walk.txt" : "") +
            " > out.txt 2>&1";
        int raw = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.log = test::ReadAll(dir_ / "out.txt");
        return o;
    }

    fs::path dir_;
};

// Pixels of the status label's rectangle (420 x 70 reference pixels, centred 180 above the
// middle of a 1280 x 720 window; picture rows run from the top) in the green it turns when
// clicked.
int GreenInStatusLabel(const Picture& p) {
    int green = 0;
    for (int y = 360 - 180 - 35; y < 360 - 180 + 35; ++y)
        for (int x = 640 - 210; x < 640 + 210; ++x) {
            Rgb8 c = p.At(x, y);
            if (c.g > 170 && c.g > c.r + 80 && c.g > c.b + 50)
                ++green;
        }
    return green;
}

TEST_F(UIScript, ClickChangesTheLabelAndTheScreenshotShowsIt) {
    VH_REQUIRE_GL_WINDOW(w);
    fs::create_directories(dir_ / "shots");
    Outcome o = Play(
        "# greet once\n"
        "wait-until \"Greet Button\" 5\n"
        "screenshot before.png\n"
        "click \"Greet Button\"\n"
        "screenshot shots/after.png\n"
        "quit\n");
    ASSERT_EQ(o.status, 0) << o.log;
    EXPECT_NE(o.log.find("UI demo: Status Label reads 'Clicked 1'"), std::string::npos) << o.log;

    PngDecodeResult before = ReadPng(dir_ / "before.png");
    PngDecodeResult after = ReadPng(dir_ / "shots" / "after.png");
    ASSERT_TRUE(before.ok()) << before.error;
    ASSERT_TRUE(after.ok()) << after.error;
    ASSERT_EQ(before.picture.width(), 1280);
    ASSERT_EQ(before.picture.height(), 720);
    ASSERT_EQ(after.picture.width(), 1280);
    // Grey "Waiting" before, green "Clicked 1" after: many glyph pixels, inside the label only.
    EXPECT_EQ(GreenInStatusLabel(before.picture), 0);
    EXPECT_GT(GreenInStatusLabel(after.picture), 300);
    int changed = 0, changedOutside = 0;
    // Only the label changes, and the button under the pointer, which is tinted while hovered.
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            Rgb8 a = before.picture.At(x, y), b = after.picture.At(x, y);
            if (a.r == b.r && a.g == b.g && a.b == b.b)
                continue;
            bool inLabel = x >= 430 && x < 850 && y >= 145 && y < 215;
            bool inButton = x >= 510 && x < 770 && y >= 248 && y < 312;
            if (inLabel)
                ++changed;
            else if (!inButton)
                ++changedOutside;
        }
    EXPECT_GT(changed, 300);
    EXPECT_EQ(changedOutside, 0);
}

// What a script cannot do ends the run with a message naming the line, and a status of its own.
TEST_F(UIScript, FailingScriptsEndWithTheirMessageAndStatus) {
    VH_REQUIRE_GL_WINDOW(w);
    struct Case {
        const char* script;
        const char* extra;
        int status;
        const char* message;
    } cases[] = {
        {"click \"Greet Button\"\nclick Nope\nquit\n", "--scene uidemo", 4,
         "walk.txt:2: click: no control named 'Nope' in scene 'uidemo'"},
        {"wait-until \"Nope\" 0.2\n", "--scene uidemo", 4,
         "walk.txt:1: wait-until: timed out after 0.2 s waiting for 'Nope' to be shown"},
        {"# fine\nclick \"Greet Button\"\nclick \"Unclosed\n", "--scene uidemo", 3,
         "walk.txt:3: missing closing quote"},
        {"click \"Greet Button\"\n", "", 2, "--script needs --scene"},
        {"wait-real 5\n", "--scene uidemo --frames 3", 4,
         "walk.txt:1: the game stopped before the script ended"},
        {"click \"Volume Handle\"\n", "--scene uidemo", 4,
         "walk.txt:1: click: no control named 'Volume Handle' in scene 'uidemo'; the nearest "
         "names are 'Volume Slider Handle', "},
        // A missing folder is named, and not made.
        {"screenshot nowhere/a.png\n", "--scene uidemo", 4,
         "walk.txt:1: screenshot: cannot save the screenshot 'nowhere/a.png': the folder nowhere "
         "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Outcome o = Play(c.script, c.extra);
        EXPECT_EQ(o.status, c.status) << o.log;
        EXPECT_NE(o.log.find(c.message), std::string::npos) << o.log;
    }
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    // The first case clicked before it failed; a malformed script runs nothing at all.
    Outcome bad = Play("click \"Greet Button\"\nhold \"Greet Button\" forever\n");
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.log.find("Clicked"), std::string::npos) << bad.log;
    Outcome missing = Play("", "--scene uidemo --script nowhere.txt");
    EXPECT_EQ(missing.status, 3) << missing.log;
    EXPECT_NE(missing.log.find("cannot read the script 'nowhere.txt'"), std::string::npos)
        << missing.log;
}

}  // namespace
}  // namespace vh
