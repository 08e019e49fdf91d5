#include "engine/platform/desktop_loop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/png.h"
#include "gl_test_window.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

TEST(DesktopLoop, StopsAfterTheFramesAndShotsIncludeWhatIsDrawnAfterTheStep) {
    VH_REQUIRE_GL_WINDOW(w);
    ManualClock clock;
    Application app(&clock);
    app.RegisterScene("Empty", [](Scene&) {});
    app.LoadScene("Empty");
    test::TempDir dir("vh_loop_");
    fs::path shot = dir.path() / "a.png";
    int overlays = 0;
    LoopOptions o;
    o.frames = 3;
    o.screenshot = shot;
    o.manualClock = &clock;
    // An overlay pass over the bottom-left corner, as the interface draws over a frame.
    o.afterStep = [&] {
        ++overlays;
        PassSetup p;
        p.view.pixelRect = {0, 0, 64, 32};
        p.background = Color(0, 1, 0);
        w->renderer().BeginPass(p);
        w->renderer().EndPass();
    };
    ASSERT_EQ(RunDesktopLoop(*w, app, o), 0);
    EXPECT_EQ(overlays, 3);
    EXPECT_NEAR(clock.Now(), 3.0 / 60.0, 1e-9);
    PngDecodeResult png = ReadPng(shot);
    ASSERT_TRUE(png.ok()) << png.error;
    ASSERT_EQ(png.picture.width(), w->width());
    // Bottom-left is the last row of the picture.
    EXPECT_EQ(png.picture.At(10, png.picture.height() - 10), (Rgb8{0, 255, 0}));
    EXPECT_EQ(png.picture.At(200, 10), (Rgb8{0, 0, 0}));  // no scene: black
}

// However the loop ends, the screenshot is the last frame drawn: here the frames are red, blue,
// green, then white, and the loop ends after the third.
TEST(DesktopLoop, TheScreenshotIsSavedHoweverTheLoopEnds) {
    VH_REQUIRE_GL_WINDOW(w);
    test::TempDir dir("vh_loop_");
    const char* endings[] = {"application quits", "stop requested", "frame count"};
    for (const std::string ending : endings) {
        SCOPED_TRACE(ending);
        ManualClock clock;
        Application app(&clock);
        int frame = 0;
        LoopOptions o;
        o.screenshot = dir.path() / (ending + ".png");
        o.manualClock = &clock;
        o.afterStep = [&] {
            ++frame;
            PassSetup p;
            p.view.pixelRect = {0, 0, float(w->width()), float(w->height())};
            const Color colours[] = {Color(1, 0, 0), Color(0, 0, 1), Color(0, 1, 0)};
            p.background = frame <= 3 ? colours[frame - 1] : Color(1, 1, 1);
            w->renderer().BeginPass(p);
            w->renderer().EndPass();
            if (frame == 3 && ending == "application quits")
                app.Quit();
        };
        if (ending == "stop requested")
            o.stopRequested = [&] { return frame == 3; };
        if (ending == "frame count")
            o.frames = 3;
        ASSERT_EQ(RunDesktopLoop(*w, app, o), 0);
        EXPECT_EQ(frame, 3);
        PngDecodeResult png = ReadPng(o.screenshot);
        ASSERT_TRUE(png.ok()) << png.error;
        EXPECT_EQ(png.picture.At(100, 100), (Rgb8{0, 255, 0}));
    }
}

TEST(DesktopLoop, AStopBeforeTheFirstFrameSavesNothingAndFails) {
    VH_REQUIRE_GL_WINDOW(w);
    test::TempDir dir("vh_loop_");
    ManualClock clock;
    Application app(&clock);
    LoopOptions o;
    o.screenshot = dir.path() / "a.png";
    o.stopRequested = [] { return true; };
    LogCapture log;
    EXPECT_EQ(RunDesktopLoop(*w, app, o), 1);
    EXPECT_FALSE(std::filesystem::exists(o.screenshot));
    EXPECT_TRUE(log.Contains("the game stopped before it drew a frame"));
}

TEST(DesktopLoop, UnwritableScreenshotFailsTheRun) {
    VH_REQUIRE_GL_WINDOW(w);
    ManualClock clock;
    Application app(&clock);
    LoopOptions o;
    o.frames = 1;
    o.manualClock = &clock;
    o.screenshot = "/proc/no-such-place/shot.png";
    LogCapture log;
    EXPECT_EQ(RunDesktopLoop(*w, app, o), 1);
    EXPECT_TRUE(log.Contains(
        "cannot save the screenshot /proc/no-such-place/shot.png: the folder /proc/no-such-place "
        "does not exist"));
}

}  // namespace
}  // namespace vh
