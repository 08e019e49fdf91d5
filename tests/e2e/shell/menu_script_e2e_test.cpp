// The game from a fresh data dir, driven by scripts offscreen: the first start in English, the
// settings (volume to 0.3, Russian), a notice, a trip to the editor through the loading panel with
// a toast there, and back; a second start keeps Russian and 0.3.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/png.h"
#include "engine/io/settings_file.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

const char* kFirstRun = R"(# first start
wait-until "Settings Button" 10
wait-real 0.3
screenshot shots/01-main-menu.png
click "Settings Button"
wait-until "Settings Close Button"
screenshot shots/02-settings.png
key tab
key tab
key left
key left
key left
key left
key left
key left
key left
click "Language Dropdown"
wait-until "Language Dropdown Item 1"
click "Language Dropdown Item 1"
wait-real 0.2
screenshot shots/03-settings-russian.png
click "Settings Close Button"
wait-until "Online Levels Button"
click "Online Levels Button"
wait-until "Best Levels Button"
wait-real 0.3
click "Best Levels Button"
wait-until "Browser Sign In Button"
wait-real 0.3
screenshot shots/04-sign-in-invitation.png
click "Online Levels Menu Back Button"
wait-until "My Levels Button"
click "My Levels Button"
wait-until "New Level Button"
click "New Level Button"
screenshot shots/05-loading.png
wait-until "Play Button"
click "Play Button"
wait-real 0.4
screenshot shots/06-editor-toast.png
click "Editor Menu Button"
wait-until "Editor Exit Button"
click "Editor Exit Button"
wait-until "Save Cancel Button"
click "Save Cancel Button"
wait-until "Settings Button"
wait-real 0.3
screenshot shots/07-main-menu-russian.png
quit
)";

const char* kSecondRun = R"(# second start
wait-until "Settings Button" 10
click "Settings Button"
wait-until "Settings Close Button"
screenshot shots/08-settings-kept.png
key escape
wait-until "Quit Button"
quit
)";

class MenuScript : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_e2e_menu_");
        fs::create_directories(dir_ / "shots");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    struct Outcome {
        int status = -1;
        std::string log;
    };
    Outcome Play(const std::string& script) {
        test::WriteAll(dir_ / "walk.txt", script);
        std::string cmd = "cd '" + dir_.string() +
                          "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LC_ALL=en_US.UTF-8 "
                          "LANGUAGE= HOME='" +
                          dir_.string() + "' " + test::Deadline() + "'" + VARNHOLD_BINARY_DIR +
                          "/app/varnhold' --data-dir data --script walk.txt --scene Menu"
                          " > out.txt 2>&1";
        int raw = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.log = test::ReadAll(dir_ / "out.txt");
        return o;
    }
    Picture Shot(const char* name) {
        PngDecodeResult r = ReadPng(dir_ / "shots" / name);
        EXPECT_TRUE(r.ok()) << name << ": " << r.error;
        return r.picture;
    }
    fs::path dir_;
};

// Pixels in a rectangle (rows from the top) that read as the colour test says.
template <class F>
int Count(const Picture& p, int x0, int y0, int x1, int y1, F test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(p.At(x, y)))
                ++n;
    return n;
}

TEST_F(MenuScript, FirstStartSettingsSwitchAndASecondStartThatKeepsThem) {
    VH_REQUIRE_GL_WINDOW(w);
    Outcome first = Play(kFirstRun);
    ASSERT_EQ(first.status, 0) << first.log;
    EXPECT_NE(first.log.find("Main menu: language English, volume 1"), std::string::npos)
        << first.log;
    EXPECT_NE(first.log.find("Main menu: language Russian, volume 0.3"), std::string::npos)
        << first.log;
    {
        SettingsFile store(dir_ / "data" / "settings.sqlite");
        EXPECT_EQ(store.GetInt("language", -5), 1);
        EXPECT_NEAR(store.GetFloat("volume", -1), 0.3f, 1e-4);
    }

    Picture menu = Shot("01-main-menu.png");
    Picture russian = Shot("07-main-menu-russian.png");
    ASSERT_EQ(menu.width(), 1280);
    ASSERT_EQ(menu.height(), 720);
    auto gold = [](Rgb8 c) { return c.r > 200 && c.g > 150 && c.b < 120; };
    // The gold title, in each language, and it reads differently.
    int titleEn = Count(menu, 200, 40, 1080, 180, gold);
    int titleRu = Count(russian, 200, 40, 1080, 180, gold);
    EXPECT_GT(titleEn, 5000);
    EXPECT_GT(titleRu, 5000);
    EXPECT_NE(titleEn, titleRu);
    // The toast at the foot of the editor screen carries the red icon of a refusal.
    Picture toast = Shot("06-editor-toast.png");
    auto red = [](Rgb8 c) { return c.r > 170 && c.g < 90 && c.b < 90; };
    EXPECT_GT(Count(toast, 300, 560, 980, 720, red), 300);
    // With no account, the browser's lists ask for a sign-in instead of failing: the
    // invitation's card stands over the list, and no failure notice came.
    Picture invitation = Shot("04-sign-in-invitation.png");
    auto card = [](Rgb8 c) { return c.r < 40 && c.g < 45 && c.b < 55 && c.b > 20; };
    EXPECT_GT(Count(invitation, 420, 545, 860, 600, card), 15000);
    EXPECT_EQ(first.log.find("mes: DefaultAuthError"), std::string::npos) << first.log;
    Shot("05-loading.png");

    Outcome second = Play(kSecondRun);
    EXPECT_EQ(second.status, 0) << second.log;
    EXPECT_NE(second.log.find("Main menu: language Russian, volume 0.3"), std::string::npos)
        << second.log;
    Shot("08-settings-kept.png");
}

// F11 sent by a script switches fullscreen as the settings box does: the box shows it, the
// choice is stored, and a second F11 goes back to a window.
TEST_F(MenuScript, AScriptsF11SwitchesFullscreenLikeTheSettingsBox) {
    Outcome on = Play(R"(wait-until "Settings Button" 10
key f11
click "Settings Button"
wait-until "Settings Close Button"
wait-real 0.3
screenshot shots/f11-settings.png
quit
)");
    ASSERT_EQ(on.status, 0) << on.log;
    EXPECT_NE(on.log.find("Fullscreen"), std::string::npos) << on.log;
    {
        SettingsFile store(dir_ / "data" / "settings.sqlite");
        EXPECT_EQ(store.GetInt("fullscreen", -5), 1);
    }
    Outcome off = Play(R"(wait-until "Settings Button" 10
key f11
wait-real 0.1
quit
)");
    ASSERT_EQ(off.status, 0) << off.log;
    EXPECT_NE(off.log.find("In a window"), std::string::npos) << off.log;
    SettingsFile store(dir_ / "data" / "settings.sqlite");
    EXPECT_EQ(store.GetInt("fullscreen", -5), 0);
}

}  // namespace
}  // namespace vh
