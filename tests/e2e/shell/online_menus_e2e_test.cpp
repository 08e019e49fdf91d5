// The online menus from a fresh data dir, driven by scripts offscreen against the game's own
// embedded backend: an account made through the registration screens, levels published by the
// command-line client, then the browser, a report, a download and the downloaded list, in
// English, in Russian and in a window held upright (480 x 800).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "battle/battle_inputs.h"
#include "battle/winning_run.h"
#include "engine/io/jpeg.h"
#include "engine/io/png.h"
#include "level/level_folder.h"
#include "test_files.h"
#include "tests/backend/backend_test_support.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

// S with every FROM in it replaced by TO.
std::string Replaced(std::string s, const std::string& from, const std::string& to) {
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
        s.replace(p, from.size(), to);
    return s;
}

// A new player registers from the main menu and ends on the verification screen. With
// `mismatch` the retyped password differs first and the notice is seen; SHOTS names the
// pictures' folder and prefix.
std::string Registration(const std::string& nickname, const std::string& email, bool mismatch,
                         const std::string& shots = "shots/online-") {
    std::string s = R"(# a new player
wait-until "Account Button"
wait-real 0.3
click "Account Button"
wait-until "Create Account Button"
wait-real 0.3
screenshot SHOTSsign-in.png
click "Create Account Button"
wait-until "Registration Submit Button"
wait-real 0.3
type "Registration Nickname Input" "NICKNAME"
type "Registration Email Input" "EMAIL"
type "Registration Password Input" "secret-1"
)";
    if (mismatch) {
        s += R"(type "Registration Password Retype Input" "secret-2"
click "Registration Submit Button"
wait-until "Notice Close Button"
screenshot SHOTSregister-mismatch.png
click "Notice Close Button"
wait-real 0.3
click "Registration Password Retype Input"
key backspace
type "1"
)";
    } else {
        s += "type \"Registration Password Retype Input\" \"secret-1\"\n";
    }
    s += R"(screenshot SHOTSregister.png
click "Registration Submit Button"
wait-until "Resend Email Button"
wait-real 0.4
screenshot SHOTSverify.png
)";
    return Replaced(Replaced(Replaced(s, "SHOTS", shots), "NICKNAME", nickname), "EMAIL", email);
}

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
wait-until "Sign Out Button"
wait-real 0.3
screenshot shots/online-account)" +
         suffix + R"(.png
click "Account Settings Close Button"
wait-real 0.3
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
    // Where a run's pictures go: VARNHOLD_SCREENSHOTS=docs puts them into docs/screenshots.
    fs::path ShotsDir() const {
        const char* to = std::getenv("VARNHOLD_SCREENSHOTS");
        return to && std::string(to) == "docs" ? fs::path(VARNHOLD_SOURCE_DIR) / "docs" / "screenshots"
                                               : dir_ / "shots";
    }
    void TearDown() override {
        if (!std::getenv("VARNHOLD_KEEP_E2E")) {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }
    std::string Shell(const std::string& command) const {
        return "cd '" + dir_.string() +
               "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LC_ALL=en_US.UTF-8 "
               "LANGUAGE= HOME='" +
               dir_.string() + "' " + test::Deadline() + command + " > out.txt 2>&1";
    }
    int Run(const std::string& command, std::string* log) {
        int raw = std::system(Shell(command).c_str());
        *log = test::ReadAll(dir_ / "out.txt");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // `samples`: the game's embedded backend starts with the sample levels, as on a new machine.
    std::string Game(const std::string& size, bool samples, const std::string& data) const {
        return std::string("'") + VARNHOLD_BINARY_DIR + "/app/varnhold' --data-dir '" + data +
               "' " + (samples ? "" : "--no-samples ") + "--script walk.txt --scene Menu --size " +
               size;
    }
    int Play(const std::string& script, const std::string& size, std::string* log,
             bool samples = false, const std::string& data = "data") {
        test::WriteAll(dir_ / "walk.txt", script);
        return Run(Game(size, samples, data), log);
    }
    // Plays SCRIPT while, as a player in their mail program, the test follows the link of every
    // mail that arrives in OUTBOX during the run.
    int PlayFollowingMail(const std::string& script, const fs::path& outbox, std::string* log,
                          bool samples = false, const std::string& data = "data") {
        test::WriteAll(dir_ / "walk.txt", script);
        std::set<fs::path> seen;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(outbox, ec))
            seen.insert(e.path());
        std::string cmd = Shell(Game("1280x720", samples, data));
        pid_t pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            for (const auto& e : fs::directory_iterator(outbox, ec)) {
                // A mail is written under a temporary name and then renamed: only the finished
                // one counts, or its link would be opened twice.
                if (e.path().extension() != ".eml" || !seen.insert(e.path()).second)
                    continue;
                std::string text = test::ReadAll(e.path());
                size_t at = text.find("http://");
                if (at == std::string::npos)
                    continue;
                std::string link = text.substr(at, text.find_first_of("\r\n ", at) - at);
                backend::testing::Reply r = backend::testing::Client("").Get(link);
                EXPECT_EQ(r.status, 200) << link << ": " << r.body;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        *log = test::ReadAll(dir_ / "out.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A small level with a preview, won as the game wins it (the marker and the recording of
    // the win), published by Ann: one spawn point above the player's start sends one tank of one
    // life down the only lane open to it, and firing ahead from the start wins.
    void Publish(const std::string& name, int shade) {
        fs::path folder = dir_ / "levels" / name;
        CellMap cells;
        ParameterMap params;
        cells.Add({4, 4}, std::make_shared<ObjectData>(0, 0, 0));
        cells.Add({-2, 4}, std::make_shared<ObjectData>(5, 0, 0));
        for (auto [x, z] : {std::pair{-3, 4}, {-1, 4}, {-2, 5}})
            cells.Add({x, z}, std::make_shared<ObjectData>(1, 0, 0));
        params.Set({-2, 4}, FloatList::Of({1, 1, 100, 350, 6, 60, 0}));
        AdditionalDataMap extra;
        extra.Set("Ground", AdditionalValue::Int32(1));
        ASSERT_TRUE(LevelFolder::Save(folder.string() + "/", cells, params, extra));
        std::string log;
        std::string tool = std::string("'") + VARNHOLD_BINARY_DIR + "/app/varnhold-level'";
        Picture p(160, 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                p.Set(x, y,
                      {static_cast<uint8_t>((x / 20 + y / 20) % 2 ? 60 + shade : 30),
                       static_cast<uint8_t>(90 + y / 2), static_cast<uint8_t>(40 + shade / 2)});
        auto jpeg = EncodeJpeg(p, 85);
        test::WriteAll(folder / "Preview.jpg", std::string(jpeg.begin(), jpeg.end()));
        test::WriteAll(folder / "ready_to_upload", "");
        std::istringstream fire("60 fire\n");
        BattleInputs inputs = *BattleInputs::Parse(fire, "fire", nullptr);
        std::string error;
        auto run = WinningRunCheck::Record(folder.string() + "/", 7, inputs, &error);
        ASSERT_TRUE(run) << error;
        ASSERT_EQ(run->outcome, "win");
        test::WriteAll(folder / WinningRun::kFileName, run->Write());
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
    // Ann confirms her address from the mail: reports count only from confirmed addresses.
    std::string reg = Registration("Ann", "ann@example.com", true) +
                      "wait-until \"Online Levels Button\" 60\nquit\n";
    ASSERT_EQ(PlayFollowingMail(reg, dir_ / "data" / "backend" / "outbox", &log), 0) << log;
    EXPECT_NE(log.find("mes: PasswordMismatch"), std::string::npos) << log;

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
    return Replaced(Replaced(s, "SHOTS", shots), "SUFFIX", suffix);
}

TEST_F(OnlineMenusScript, ANewMachineShowsTheSampleLevelsInBothLanguagesAndBothShapes) {
    VH_REQUIRE_GL_WINDOW(w);
    fs::path shots = ShotsDir();
    std::string log;
    // Straight to a good registration: this run is about the samples.
    std::string reg = Registration("Ann", "ann@example.com", false) + "quit\n";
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

// The editor opens at cell (0, 6), 45 pixels a cell; each arrow key press moves the camera 0.075
// cells (a quarter of the key share of the joystick's speed), so 40 presses move it three cells.
// Metal walls either side of the player's lane from row 2 to row 7 with a roof, and a spawn
// point under the roof: a level won by holding fire.
std::string BuildLane() {
    auto keys = [](const char* key, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += std::string("key ") + key + "\n";
        return s;
    };
    const char* wall = "drag \"Grid Area\" 0 -180 0.4\ndrag \"Grid Area\" 0 45 0.15\n";
    return "wait-until \"Grid Area\" 10\nwait-real 0.3\n" + keys("left", 40) + "key 2\n" + wall +
           keys("right", 27) + wall + keys("left", 13) +
           "drag \"Grid Area\" 0 45 0.15\nkey 7\nclick \"Grid Area\"\nkey 6\nclick \"Grid Area\"\n"
           "wait-until \"Notice Close Button\"\nclick \"Notice Close Button\"\nwait-real 0.3\n";
}

// Plays the level that has just started to its win, holding fire, and shows the end menu.
const char* kHoldFireToTheEnd = R"(wait-until "Fire Button" 30
wait 1
screenshot SHOTS/online-run-BATTLE.png
press "Fire Button"
wait-until "End Exit Button" 60
release "Fire Button"
wait-real 0.6
screenshot SHOTS/online-run-BATTLE-won.png
)";

std::string Battle(const std::string& name) {
    return Replaced(kHoldFireToTheEnd, "BATTLE", name);
}

// From the main menu to the newest levels, with a picture named SHOT of them.
std::string Newest(const std::string& shot) {
    return "wait-until \"Online Levels Button\" 10\nwait-real 0.3\nclick \"Online Levels Button\"\n"
           "wait-until \"New Levels Button\"\nwait-real 0.3\nclick \"New Levels Button\"\n"
           "wait-until \"Cell Play Button\"\nwait-real 1.5\nscreenshot SHOTS/" +
           shot + ".png\n";
}

// Rates the level just won with STARS on its end menu and leaves to the main menu.
std::string RateAndLeave(const std::string& name, int stars) {
    return "click \"End Star " + std::to_string(stars) +
           " Button\"\nwait-real 1.0\nscreenshot SHOTS/online-run-" + name +
           "-rated.png\nclick \"End Exit Button\"\nwait-until \"My Levels Button\" 10\nquit\n";
}

std::string Shots(const std::string& script, const fs::path& shots) {
    return Replaced(script, "SHOTS", shots.string());
}

// The sharing of levels from a new machine, as two players live it against the game's own
// backend: Bea registers, confirms her address from the mail, finds a sample level, downloads,
// wins and rates it, builds a level of her own in the editor, wins it, uploads it and finds it
// among the newest and by its name; then Cid, on another machine with the same backend,
// registers, finds her level among the newest, wins it and rates it, and Bea sees his stars.
TEST_F(OnlineMenusScript, TwoPlayersShareALevelFromRegistrationToRating) {
    VH_REQUIRE_GL_WINDOW(w);
    fs::path shots = ShotsDir();
    fs::path outbox = dir_ / "data" / "backend" / "outbox";
    std::string log;

    std::string download = Registration("Bea", "bea@example.com", false, shots.string() + "/online-run-") +
                           R"(wait-until "Online Levels Button" 60
wait-real 0.5
screenshot SHOTS/online-run-signed-in.png
click "Online Levels Button"
wait-until "Best Levels Button"
wait-real 0.3
click "Best Levels Button"
wait-until "Cell Report Button"
wait-real 1.5
screenshot SHOTS/online-run-browser.png
click "Search Input"
type "First Steps"
click "Search Button"
wait-real 1.5
screenshot SHOTS/online-run-search-sample.png
click "Cell Play Button"
)" + Battle("sample") + RateAndLeave("sample", 4);
    ASSERT_EQ(PlayFollowingMail(Shots(download, shots), outbox, &log, true), 0) << log;
    EXPECT_NE(log.find(" published by Varnhold"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir_ / "data" / "Downloaded")) << log;
    // The rating the service took is kept on the machine: the level's id, then the stars.
    std::string ratings = test::ReadAll(dir_ / "data" / "Ratings.txt");
    EXPECT_NE(ratings.find("_First Steps\n4"), std::string::npos) << ratings << log;

    std::string own = R"(wait-until "My Levels Button" 10
wait-real 0.3
click "My Levels Button"
wait-until "New Level Button"
wait-real 0.3
click "New Level Button"
)" + BuildLane() + R"(screenshot SHOTS/online-run-editor.png
click "Play Button"
wait-until "Level Name Field"
type "Level Name Field" "Bea Lane"
click "Preview Button"
wait-until "Snapshot Capture Button"
wait-real 0.5
screenshot SHOTS/online-run-snapshot.png
click "Snapshot Capture Button"
wait-until "Save Confirm Button"
wait-real 0.4
screenshot SHOTS/online-run-save.png
click "Save Confirm Button"
)" + Battle("own") + R"(click "End Exit Button"
wait-until "My Levels Button" 10
wait-real 0.3
click "My Levels Button"
wait-until "Own Cell Upload Button"
wait-real 0.5
screenshot SHOTS/online-run-own-levels.png
click "Own Cell Upload Button"
wait-until "Confirm Upload Menu Yes Button"
wait-real 0.3
screenshot SHOTS/online-run-upload.png
click "Confirm Upload Menu Yes Button"
wait-real 0.6
screenshot SHOTS/online-run-uploaded.png
click "Own Levels Menu Back Button"
)" + Newest("online-run-newest") + R"(click "Search Input"
type "Bea"
click "Search Button"
wait-real 1.5
screenshot SHOTS/online-run-search.png
quit
)";
    ASSERT_EQ(Play(Shots(own, shots), "1280x720", &log), 0) << log;
    EXPECT_TRUE(fs::exists(dir_ / "data" / "Levels" / "Bea Lane" / "online_id")) << log;

    // Cid's machine reaches the same backend, served on its own now.
    test::WriteAll(dir_ / "server.sh", std::string("exec '") + VARNHOLD_BINARY_DIR +
                                           "/app/varnhold-server' --data-dir data/backend --port 0 "
                                           "--no-samples > server.txt 2>&1\n");
    pid_t server = fork();
    if (server == 0) {
        chdir(dir_.c_str());
        execl("/bin/sh", "sh", "server.sh", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string url;
    for (int i = 0; i < 500 && url.empty(); ++i) {
        std::string out = test::ReadAll(dir_ / "server.txt");
        size_t at = out.find("listening on ");
        if (at != std::string::npos && out.find('\n', at) != std::string::npos)
            url = out.substr(at + 13, out.find(' ', at + 13) - at - 13);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(url, "") << test::ReadAll(dir_ / "server.txt");
    fs::create_directories(dir_ / "data2");
    test::WriteAll(dir_ / "data2" / "online.json",
                   "{\"server\": \"" + url + "\", \"projectId\": \"varnhold-local\"}");
    std::string rate = Registration("Cid", "cid@example.com", false, shots.string() + "/online-run-second-") +
                       "wait-until \"Online Levels Button\" 60\n" + Newest("online-run-second-newest") +
                       R"(click "Cell Play Button"
)" + Battle("second") + RateAndLeave("second", 5);
    int played = PlayFollowingMail(Shots(rate, shots), outbox, &log, false, "data2");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_EQ(played, 0) << log;
    ratings = test::ReadAll(dir_ / "data2" / "Ratings.txt");
    EXPECT_NE(ratings.find("_Bea Lane\n5"), std::string::npos) << ratings << log;

    // Back on her machine, Bea sees Cid's five stars on her level.
    std::string seen = Newest("online-run-rated") + "quit\n";
    ASSERT_EQ(Play(Shots(seen, shots), "1280x720", &log), 0) << log;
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
