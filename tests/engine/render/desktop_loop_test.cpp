#include "engine/platform/desktop_loop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/application.h"
#include "engine/io/png.h"
#include "gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

TEST(DesktopLoop, StopsAfterTheFramesAndShotsIncludeWhatIsDrawnAfterTheStep) {
    VH_REQUIRE_GL_WINDOW(w);
    ManualClock clock;
    Application app(&clock);
    app.RegisterScene("Empty", [](Scene&) {});
    app.LoadScene("Empty");
    fs::path shot = fs::temp_directory_path() / ("vh_loop_" + std::to_string(::getpid())) / "a.png";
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
    std::error_code ec;
    fs::remove_all(shot.parent_path(), ec);
}

TEST(DesktopLoop, UnwritableScreenshotFailsTheRun) {
    VH_REQUIRE_GL_WINDOW(w);
    ManualClock clock;
    Application app(&clock);
    LoopOptions o;
    o.frames = 1;
    o.manualClock = &clock;
    o.screenshot = "/proc/no-such-place/shot.png";
    EXPECT_EQ(RunDesktopLoop(*w, app, o), 1);
}

}  // namespace
}  // namespace vh
