// The online menus from a fresh data dir, driven by scripts offscreen against the game's own
// embedded backend: an account made through the registration screens, levels published by the
// command-line client, then the browser, a report, a download and the downloaded list, in
// English, in Russian and in a window held upright (480 x 800).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/io/jpeg.h"
#include "engine/io/png.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

const char* kRegister = R"(# a new player
wait-until "Account Button"
wait-real 0.3
click "Account Button"
wait-until "Create Account Button"
wait-real 0.3
screenshot shots/online-sign-in.png
click "Create Account Button"
wait-until "Registration Submit Button"
wait-real 0.3
type "Registration Nickname Input" "Ann"
type "Registration Email Input" "ann@example.com"
type "Registration Password Input" "secret-1"
type "Registration Password Retype Input" "secret-2"
click "Registration Submit Button"
wait-until "Notice Close Button"
screenshot shots/online-register-mismatch.png
click "Notice Close Button"
wait-real 0.3
click "Registration Password Retype Input"
key backspace
type "1"
screenshot shots/online-register.png
click "Registration Submit Button"
wait-until "Resend Email Button"
wait-real 0.4
screenshot shots/online-verify.png
quit
)";

// Picks Russian in the settings, from the main menu.
const char* kRussian = R"(click "Settings Button"
wait-until "Language Dropdown"
click "Language Dropdown"
wait-until "Language Dropdown Item 1"
click "Language Dropdown Item 1"
wait-real 0.2
click "Settings Close Button"
wait-real 0.3
)";

// The main menu shown, in Russian when asked.
std::string FromMenu(bool russian) {
    return std::string("wait-until \"Online Levels Button\"\nwait-real 0.3\n") + (russian ? kRussian : "");
}

// SUFFIX names the screenshots of one run; the first lines pick the language.
std::string Browse(const std::string& suffix, bool russian) {
    std::string s = FromMenu(russian) + R"(click "Online Levels Button"
wait-until "New Levels Button"
wait-real 0.3
click "New Levels Button"
wait-until "Cell Report Button"
wait-real 1.0
wait 0.5
screenshot shots/online-browser)" +
         suffix + R"(.png
click "Cell Report Button"
wait-until "Report Cancel Button"
wait-real 0.3
screenshot shots/online-report)" +
         suffix + R"(.png
click "Report broken Button"
wait-real 1.0
click "Search Input"
type "Zeta"
click "Search Button"
wait-real 1.0
screenshot shots/online-not-found)" +
         suffix + R"(.png
click "New Levels Button"
wait-until "Cell Play Button"
wait-real 0.8
click "Cell Play Button"
wait-until "Fire Button" 20
wait 0.5
key escape
wait-until "Exit Button" 5
wait-real 0.3
click "Exit Button"
wait-until "My Levels Button"
wait-real 0.3
click "My Levels Button"
wait-until "New Level Button"
wait-real 0.3
screenshot shots/online-own-levels)" +
         suffix + R"(.png
click "Own Levels Menu Back Button"
wait-until "Online Levels Button"
wait-real 0.3
click "Online Levels Button"
wait-until "Downloaded Levels Button"
wait-real 0.3
click "Downloaded Levels Button"
wait-until "Downloaded Cell Play Button"
wait-real 0.4
screenshot shots/online-downloaded)" +
         suffix + R"(.png
click "Downloaded Levels Back Button"
wait-until "Online Levels Menu Back Button"
wait-real 0.3
click "Online Levels Menu Back Button"
wait-until "Account Button"
wait-real 0.3
click "Account Button"
wait-until "Sign In Email Button"
wait-real 0.3
click "Sign In Email Button"
wait-until "Sign In Submit Button"
wait-real 0.3
screenshot shots/online-email-sign-in)" +
         suffix + R"(.png
quit
)";
    return s;
}

// The sign-in method screen with its Google button, the wait for the browser, and the cancel.
std::string GoogleSignIn(const std::string& suffix, bool russian) {
    std::string s = "wait-until \"Account Button\"\nwait-real 0.3\n";
    if (russian)
        s += kRussian;
    s += "click \"Account Button\"\nwait-until \"Sign In Google Button\"\nwait-real 0.3\n"
         "screenshot shots/online-sign-in-google" + suffix + ".png\n"
         "click \"Sign In Google Button\"\nwait-until \"Sign In Google Cancel Button\"\n"
         "wait-real 0.3\nscreenshot shots/online-google-waiting" + suffix + ".png\n"
         "click \"Sign In Google Cancel Button\"\nwait-until \"Sign In Google Button\"\nquit\n";
    return s;
}

class OnlineMenusScript : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_e2e_online_");
        fs::create_directories(dir_ / "shots");
    }
    void TearDown() override {
        if (!std::getenv("VARNHOLD_KEEP_E2E")) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    int Run(const std::string& command, std::string* log) {
        std::string cmd = "cd '" + dir_.string() +
                          "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LC_ALL=en_US.UTF-8 "
                          "LANGUAGE= HOME='" +
                          dir_.string() + "' " + command + " > out.txt 2>&1";
        int raw = std::system(cmd.c_str());
        *log = test::ReadAll(dir_ / "out.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // `samples`: the game's embedded backend starts with the sample levels, as on a new machine.
    int Play(const std::string& script, const std::string& size, std::string* log,
             bool samples = false) {
        test::WriteAll(dir_ / "walk.txt", script);
        return Run(std::string("'") + VARNHOLD_BINARY_DIR + "/app/varnhold' --data-dir data " +
                       (samples ? "" : "--no-samples ") + "--script walk.txt --scene Menu --size " +
                       size,
                   log);
    }
    // A small level made with the level tool, with a preview, published by Ann.
    void Publish(const std::string& name, int shade) {
        fs::path folder = dir_ / "levels" / name;
        test::WriteAll(
            dir_ / "level.json",
            R"({"cells": [{"x": 3, "z": 7, "categoryID": 5, "itemID": 0, "variationID": 0},
                                     {"x": 4, "z": 4, "categoryID": 0, "itemID": 0, "variationID": 0}],
                           "additionalData": {"Ground": 1}})");
        std::string log;
        std::string tool = std::string("'") + VARNHOLD_BINARY_DIR + "/app/varnhold-level'";
        ASSERT_EQ(Run(tool + " import level.json 'levels/" + name + "'", &log), 0) << log;
        Picture p(160, 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                p.Set(x, y,
                      {static_cast<uint8_t>((x / 20 + y / 20) % 2 ? 60 + shade : 30),
                       static_cast<uint8_t>(90 + y / 2), static_cast<uint8_t>(40 + shade / 2)});
        auto jpeg = EncodeJpeg(p, 85);
        test::WriteAll(folder / "Preview.jpg", std::string(jpeg.begin(), jpeg.end()));
        test::WriteAll(folder / "ready_to_upload", "");
        ASSERT_EQ(Run("VARNHOLD_PASSWORD=secret-1 " + tool +
                          " --data-dir data --email ann@example.com publish 'levels/" + name + "'",
                      &log),
                  0)
            << log;
    }
    fs::path dir_;
};

TEST_F(OnlineMenusScript, RegisterPublishBrowseReportDownloadAndKeepInBothLanguages) {
    VH_REQUIRE_GL_WINDOW(w);
    std::string log;
    ASSERT_EQ(Play(kRegister, "1280x720", &log), 0) << log;
    EXPECT_NE(log.find("mes: PasswordMismatch"), std::string::npos) << log;
    ASSERT_FALSE(fs::is_empty(dir_ / "data" / "backend" / "outbox"));

    Publish("Brick Maze", 0);
    Publish("Ледяная крепость", 80);
    Publish("Twin Rivers", 160);

    ASSERT_EQ(Play(Browse("", false), "1280x720", &log), 0) << log;
    EXPECT_NE(log.find("Reported "), std::string::npos) << log;
    ASSERT_EQ(Play(Browse("-russian", true), "1280x720", &log), 0) << log;
    // The second report of the same level by the same player is refused.
    EXPECT_EQ(log.find("Reported "), std::string::npos) << log;
    ASSERT_EQ(Play(Browse("-480x800", false), "480x800", &log), 0) << log;
    EXPECT_TRUE(fs::exists(dir_ / "data" / "Downloaded"));
    for (const char* shot : {"online-browser.png", "online-browser-russian.png",
                             "online-browser-480x800.png", "online-downloaded.png"}) {
        PngDecodeResult r = ReadPng(dir_ / "shots" / shot);
        EXPECT_TRUE(r.ok()) << shot << ": " << r.error;
    }
}

// The browser on a new machine: the sample levels are there, best first; a preview enlarged and
// the sort selector open. VARNHOLD_SCREENSHOTS=docs puts the pictures into docs/screenshots.
std::string Samples(const std::string& shots, const std::string& suffix, bool russian) {
    std::string s = FromMenu(russian) + R"(click "Online Levels Button"
wait-until "Best Levels Button"
wait-real 0.3
click "Best Levels Button"
wait-until "Cell Report Button"
wait-real 1.5
screenshot SHOTS/online-browser-samplesSUFFIX.png
click "Cell Preview"
wait-real 0.8
screenshot SHOTS/online-preview-zoomSUFFIX.png
click "Preview Zoom"
wait-real 0.8
click "Sort By Dropdown"
wait-real 0.4
screenshot SHOTS/online-sortSUFFIX.png
click "Sort By Dropdown Item 3"
wait-real 1.0
screenshot SHOTS/online-sorted-by-nameSUFFIX.png
quit
)";
    for (size_t p; (p = s.find("SHOTS")) != std::string::npos;)
        s.replace(p, 5, shots);
    for (size_t p; (p = s.find("SUFFIX")) != std::string::npos;)
        s.replace(p, 6, suffix);
    return s;
}

TEST_F(OnlineMenusScript, ANewMachineShowsTheSampleLevelsInBothLanguagesAndBothShapes) {
    VH_REQUIRE_GL_WINDOW(w);
    const char* to = std::getenv("VARNHOLD_SCREENSHOTS");
    fs::path shots = to && std::string(to) == "docs" ? fs::path(VARNHOLD_SOURCE_DIR) / "docs" / "screenshots"
                                                    : dir_ / "shots";
    std::string log;
    std::string reg = kRegister;
    // Straight to a good registration: this run is about the samples.
    reg.replace(reg.find("type \"Registration Password Retype Input\" \"secret-2\""), 52,
                "type \"Registration Password Retype Input\" \"secret-1\"");
    reg = reg.substr(0, reg.find("click \"Registration Submit Button\"\nwait-until \"Notice Close Button\"")) +
          "click \"Registration Submit Button\"\nwait-until \"Resend Email Button\"\nwait-real 0.3\nquit\n";
    ASSERT_EQ(Play(reg, "1280x720", &log, true), 0) << log;
    EXPECT_NE(log.find(" published by Varnhold"), std::string::npos) << log;
    struct Run {
        const char* suffix;
        const char* size;
        bool russian;
    } runs[] = {{"", "1280x720", false},
                {"-480x800", "480x800", false},
                {"-russian", "1280x720", true},
                {"-russian-480x800", "480x800", false}};  // the language stays chosen
    for (const Run& r : runs) {
        ASSERT_EQ(Play(Samples(shots.string(), r.suffix, r.russian), r.size, &log, true), 0) << log;
        for (const char* name : {"online-browser-samples", "online-preview-zoom", "online-sort"}) {
            PngDecodeResult png = ReadPng(shots / (std::string(name) + r.suffix + ".png"));
            EXPECT_TRUE(png.ok()) << name << r.suffix << ": " << png.error;
        }
    }
    // Started again over the same data dir: the samples were not given twice.
    EXPECT_EQ(log.find(" published by Varnhold"), std::string::npos) << log;
}

// The game's own backend offers the development sign-in, so the Google button is there on a
// fresh machine; the browser it opens here is /bin/true, which never comes back.
TEST_F(OnlineMenusScript, TheGoogleButtonOpensTheBrowserAndWaitsUntilCancelled) {
    VH_REQUIRE_GL_WINDOW(w);
    std::string log;
    for (bool russian : {false, true}) {
        std::string suffix = russian ? "-russian" : "";
        test::WriteAll(dir_ / "google.txt", GoogleSignIn(suffix, russian));
        ASSERT_EQ(Run(std::string("VARNHOLD_BROWSER=true '") + VARNHOLD_BINARY_DIR +
                          "/app/varnhold' --data-dir data --script google.txt --scene Menu --size "
                          "1280x720",
                      &log),
                  0)
            << log;
        EXPECT_NE(log.find("Waiting for the Google sign-in in the browser"), std::string::npos) << log;
        EXPECT_NE(log.find("Unsuccessful login (cancelled)"), std::string::npos) << log;
        EXPECT_EQ(log.find("code_challenge"), std::string::npos) << "the address is not logged";
        for (std::string shot : {"online-sign-in-google", "online-google-waiting"}) {
            PngDecodeResult r = ReadPng(dir_ / "shots" / (shot + suffix + ".png"));
            EXPECT_TRUE(r.ok()) << shot << ": " << r.error;
        }
    }
}

}  // namespace
}  // namespace vh
