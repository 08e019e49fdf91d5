// The game binary in its window, offscreen, ended every way a run can end: --screenshot is saved
// at SIGTERM and SIGINT, at a script's end and when a script is cut short; --list-controls names
// the scene's controls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/io/png.h"
#include "test_files.h"
#include "tests/engine/render/gl_test_window.h"

extern char** environ;

namespace vh {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1;
    std::string out;  // stdout
    std::string log;  // stderr
};

class WindowRun : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::MakeTempDir("vh_e2e_run_"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts the game in the test's folder with `args` (after --data-dir data); returns its pid.
    pid_t Launch(std::vector<std::string> args) {
        std::string binary = VARNHOLD_BINARY_DIR "/app/varnhold";
        args.insert(args.begin(), {binary, "--data-dir", (dir_ / "data").string()});
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            environment.push_back(*e);
        for (const char* extra :
             {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"})
            environment.insert(environment.begin(), extra);  // the first of a name counts
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "out.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "err.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Relative paths in the arguments are the test folder's.
        posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
        pid_t pid = 0;
        int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << "cannot start " << binary;
        return rc == 0 ? pid : -1;
    }

    // Waits for the game to end (killing it after `seconds`) and collects what it said.
    Outcome Wait(pid_t pid, double seconds = 30) {
        Outcome o;
        int status = 0;
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the game did not end within " << seconds << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        o.out = test::ReadAll(dir_ / "out.txt");
        o.log = test::ReadAll(dir_ / "err.txt");
        return o;
    }

    // True once the game's stderr holds `text`; false after 30 s.
    bool WaitForLog(const std::string& text) {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            if (test::ReadAll(dir_ / "err.txt").find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    fs::path dir_;
};

// Pixels in the green the demo's status label turns when clicked, a colour nothing else uses.
int ClickedGreen(const Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            Rgb8 c = p.At(x, y);
            n += c.g > 170 && c.g > c.r + 80 && c.g > c.b + 50;
        }
    return n;
}

TEST_F(WindowRun, AStopSignalEndsTheRunAndSavesTheScreenshot) {
    VH_REQUIRE_GL_WINDOW(w);
    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ / "shot.png");
        pid_t pid = Launch({"--scene", "uidemo", "--size", "320x240", "--screenshot", "shot.png"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForLog("First frame shown")) << test::ReadAll(dir_ / "err.txt");
        kill(pid, c.signal);
        Outcome o = Wait(pid);
        EXPECT_EQ(o.status, 0) << o.log;
        EXPECT_NE(o.log.find(std::string("Stopped by ") + c.name), std::string::npos) << o.log;
        PngDecodeResult shot = ReadPng(dir_ / "shot.png");
        ASSERT_TRUE(shot.ok()) << shot.error;
        EXPECT_EQ(shot.picture.width(), 320);
        EXPECT_EQ(shot.picture.height(), 240);
    }
}

// A script's end, or a signal before it, ends the run; the screenshot is taken either way, and
// a script cut short fails with its own status.
TEST_F(WindowRun, TheScreenshotIsTakenWhenAScriptEndsOrIsCutShort) {
    VH_REQUIRE_GL_WINDOW(w);
    test::WriteAll(dir_ / "greet.txt", "click \"Greet Button\"\nquit\n");
    Outcome done =
        Wait(Launch({"--scene", "uidemo", "--script", "greet.txt", "--screenshot", "greeted.png"}));
    EXPECT_EQ(done.status, 0) << done.log;
    PngDecodeResult greeted = ReadPng(dir_ / "greeted.png");
    ASSERT_TRUE(greeted.ok()) << greeted.error;
    // Taken after the click: the label shows its green.
    EXPECT_GT(ClickedGreen(greeted.picture), 300);

    test::WriteAll(dir_ / "long.txt", "wait-real 60\n");
    pid_t pid = Launch({"--scene", "uidemo", "--size", "320x240", "--script", "long.txt",
                        "--screenshot", "cut.png"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForLog("First frame shown")) << test::ReadAll(dir_ / "err.txt");
    kill(pid, SIGTERM);
    Outcome cut = Wait(pid);
    EXPECT_EQ(cut.status, 4) << cut.log;
    EXPECT_NE(cut.log.find("long.txt:1: the game stopped before the script ended"),
              std::string::npos)
        << cut.log;
    EXPECT_TRUE(ReadPng(dir_ / "cut.png").ok());
}

TEST_F(WindowRun, ListControlsPrintsTheNamesAScriptCanUse) {
    VH_REQUIRE_GL_WINDOW(w);
    Outcome o = Wait(Launch({"--scene", "uidemo", "--list-controls"}));
    ASSERT_EQ(o.status, 0) << o.log;
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = o.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(o.out.substr(at, end - at));
    for (const char* name : {"Greet Button", "Status Label", "Volume Slider",
                             "Volume Slider Handle", "Name Field Text", "Colour Dropdown"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << name << "\n"
                                                                            << o.out;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Volume Handle"), lines.end());
    // Each name once.
    std::vector<std::string> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

}  // namespace
}  // namespace vh
