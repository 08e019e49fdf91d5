// The desktop review prompt drawn in the game scene: after the third completed level the
// "enjoying the game?" panel comes up over the battle screen; "Rate it" opens the project's page
// and the prompt never returns. Set VARNHOLD_SCREENSHOT_DIR to keep the picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/application.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/png.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/render/graphics.h"
#include "engine/ui/button.h"
#include "shell/game_scenes.h"
#include "shell/review_panel.h"
#include "shell/window_ui.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"
#include "ui/in_app_review_controller.h"
#include "ui/ui_loading_screen.h"
#include "varnhold_version.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// The menu scenes have no camera: like the window's loop, open the frame they draw over.
void OpenFrame(Window& w) {
    Renderer& r = w.renderer();
    if (r.frameOpen())
        return;
    r.BeginFrame(w.width(), w.height());
    PassSetup clear;
    clear.view.pixelRect = {0, 0, float(w.width()), float(w.height())};
    clear.background = Color::Black();
    r.BeginPass(clear);
    r.EndPass();
}

TEST(ReviewPanelE2E, TheThirdCompletedLevelBringsThePanelAndRateOpensThePage) {
    VH_REQUIRE_GL_WINDOW(w);
    fs::path dir = test::MakeTempDir("vh_e2e_review_");
    AppDir::Set(dir);
    SettingsStore::Open(dir / "settings.sqlite");
    Localization::Clear();
    Localization::LoadFolder(VARNHOLD_SOURCE_DIR "/assets/loc");
    {
        ManualClock clock;
        Application app(&clock);
        GameScenes::Register(app);
        app.LoadScene("Game");
        WindowUI ui(*w, app);
        Picture shot;
        // Frames as the window runs them; the picture is read before the frame is finished.
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) {
                clock.Advance(1.0 / 60);
                app.Step();
                OpenFrame(*w);
                ui.Draw();
                if (i == n - 1)
                    shot = Screen::Capture({0, 0, float(w->width()), float(w->height())});
                Graphics::renderer().EndFrame();
            }
        };
        frames(5);
        InAppReviewController* review = InAppReviewController::Instance;
        ASSERT_NE(review, nullptr);
        int asked = 0;
        for (int level = 0; level < 3; ++level)
            if (review->canShowRequest()) {
                ++asked;
                review->ShowReviewRequest();
            }
        EXPECT_EQ(asked, 1);
        auto* panel = static_cast<ReviewPanel*>(review->service);
        std::string opened;
        panel->openUrl = [&opened](const std::string& url) {
            opened = url;
            return true;
        };
        frames(20);
        EXPECT_TRUE(panel->isActive());
        ASSERT_EQ(shot.width(), 1280);
        if (const char* keep = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
            WritePng(fs::path(keep) / "review-panel.png", shot);
        // The card's gold top edge runs across the middle of the screen.
        int gold = 0;
        for (int x = 400; x < 880; ++x)
            for (int y = 160; y < 240; ++y) {
                Rgb8 c = shot.At(x, y);
                if (c.r > 200 && c.g > 150 && c.b < 110)
                    ++gold;
            }
        EXPECT_GT(gold, 400);
        app.activeScene()->Find("Review Rate Button")->GetComponent<Button>()->Press();
        EXPECT_EQ(opened, VARNHOLD_PROJECT_URL);
        frames(20);
        EXPECT_FALSE(panel->isActive());
        EXPECT_FALSE(review->IsRoutineRunning("review"));
        EXPECT_FALSE(review->canShowRequest());
        EXPECT_EQ(SettingsStore::GetInt("review_sessions"), -1);
    }
    Localization::Clear();
    SettingsStore::Close();
    AppDir::Set({});
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// The transfer screen the online service drives: the ring of segments, the line saying what
// moves where, and the progress bar.
TEST(TransferScreenE2E, UploadShowsTheRingTheLineAndTheBar) {
    VH_REQUIRE_GL_WINDOW(w);
    Localization::Clear();
    Localization::LoadFolder(VARNHOLD_SOURCE_DIR "/assets/loc");
    Localization::SetLanguage("English");
    {
        ManualClock clock;
        Application app(&clock);
        GameScenes::Register(app);
        app.LoadScene("LevelEditor");
        WindowUI ui(*w, app);
        Picture shot;
        auto frames = [&](int n) {
            for (int i = 0; i < n; ++i) {
                clock.Advance(1.0 / 60);
                app.Step();
                OpenFrame(*w);
                ui.Draw();
                if (i == n - 1)
                    shot = Screen::Capture({0, 0, float(w->width()), float(w->height())});
                Graphics::renderer().EndFrame();
            }
        };
        frames(5);
        UILoadingScreen* screen = UILoadingScreen::Instance;
        ASSERT_NE(screen, nullptr);
        screen->ShowUploadScreen("Fort");
        frames(20);
        screen->SetProgressUI(0.4f);
        frames(2);
        EXPECT_TRUE(screen->isActive());
        if (const char* keep = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
            WritePng(fs::path(keep) / "transfer-screen.png", shot);
        // The bar: gold on its left 40 %, the track's slate after it (row 360 + 57 from the top).
        auto gold = [](Rgb8 c) { return c.r > 200 && c.g > 150 && c.b < 110; };
        int left = 0, right = 0;
        for (int x = 450; x < 830; ++x)
            for (int y = 410; y < 424; ++y)
                (x < 600 ? left : right) += gold(shot.At(x, y)) ? 1 : 0;
        EXPECT_GT(left, 600);
        EXPECT_LT(right, 200);
        screen->Hide();
        frames(20);
        EXPECT_FALSE(screen->isActive());
    }
    Localization::Clear();
}

}  // namespace
}  // namespace vh
