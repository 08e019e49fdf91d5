// Runs the built `varnhold` executable the way a player or a script would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "shell/command_line.h"
#include "test_files.h"
#include "varnhold_version.h"

extern char** environ;

namespace vh {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class VarnholdBinary : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::MakeTempDir("varnhold_app_"); }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the game with `args`; `env` entries replace or (with an empty value) remove variables.
    Outcome Start(std::vector<std::string> args, std::map<std::string, std::string> env = {},
                  std::string binary = VARNHOLD_BINARY_DIR "/app/varnhold") {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            // HOME is always the test's own (below), never the player's.
            if (!env.count(name) && name != "HOME")
                environment.push_back(entry);
        }
        for (const auto& [name, value] : env)
            if (!value.empty())
                environment.push_back(name + "=" + value);
        // Keep the player's real data dir out of reach whatever the test passes.
        if (!env.count("HOME"))
            environment.push_back("HOME=" + (dir_ / "home").string());

        args.insert(args.begin(), binary);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        Outcome run;
        int rc = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << binary;
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadAll(out);
        run.err = ReadAll(err);
        return run;
    }

    fs::path dir_;
};

TEST_F(VarnholdBinary, OptionsAndTheirErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // text expected in stdout
        const char* err;  // text expected in stderr
    };
    const std::vector<Case> cases = {
        {{"--version"}, 0, "varnhold " VARNHOLD_VERSION "\n", ""},
        {{"--help"}, 0, "--data-dir DIR", ""},
        {{"-h"}, 0, "Usage: varnhold", ""},
        {{"--bogus"}, 2, "", "unknown option '--bogus'"},
        {{"--bogus=1"}, 2, "", "unknown option '--bogus'"},
        {{"level.txt"}, 2, "", "unexpected argument 'level.txt'"},
        {{"--data-dir"}, 2, "", "--data-dir needs a value"},
        {{"--data-dir="}, 2, "", "--data-dir needs a folder"},
        {{"--version=2"}, 2, "", "--version takes no value"},
        {{"--log-level", "loud"}, 2, "", "--log-level takes debug"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Outcome run = Start(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find("try --help"), std::string::npos);
        }
    }
}

// Folders the run needs and the scene's name are checked before anything starts: no data dir,
// no log, no sound and no window for a command that cannot run.
TEST_F(VarnholdBinary, WhatCannotWorkIsRefusedBeforeAnythingStarts) {
    std::ofstream(dir_ / "file") << "x";
    const fs::path data = dir_ / "data";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--assets", (dir_ / "none").string()},
         "varnhold: --assets: there is no folder " + (dir_ / "none").string() + " (try --help)"},
        {{"--assets=" + (dir_ / "file").string()},
         "varnhold: --assets: " + (dir_ / "file").string() + " is not a folder"},
        {{"--scene", "nope"},
         "varnhold: no scene named 'nope'; the scenes are Game, LevelEditor, Menu, Snapshot, showcase, uidemo (try --help)"},
        {{"--screenshot", (dir_ / "shots" / "a.png").string(), "--frames", "1"},
         "varnhold: --screenshot: there is no folder " + (dir_ / "shots").string()},
        {{"--screenshot", (dir_ / "file" / "a.png").string()},
         "varnhold: --screenshot: " + (dir_ / "file").string() + " is not a folder"},
        {{"--scene", "uidemo", "--list-controls", "--screenshot", "a.png"},
         "--list-controls goes without --script and --screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--data-dir", data.string()});
        Outcome run = Start(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("[info]"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(data));
        EXPECT_FALSE(fs::exists(dir_ / "shots"));
    }
}

TEST_F(VarnholdBinary, HelpNamesTheScenesAndTheDefaultDataDir) {
    // Asked for help, the other options are not checked.
    Outcome run = Start({"--help", "--assets", (dir_ / "none").string()}, {{"XDG_DATA_HOME", ""}});
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Scenes: Game, LevelEditor, Menu, Snapshot, showcase, uidemo (default Menu)\n"), std::string::npos)
        << run.out;
    const fs::path home = dir_ / "home" / ".local" / "share" / "varnhold";
    EXPECT_NE(run.out.find("Data dir: " + home.string() + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("are taken from the folder the game is started in"), std::string::npos);
    run = Start({"--help"}, {{"XDG_DATA_HOME", (dir_ / "xdg").string()}});
    EXPECT_NE(run.out.find("Data dir: " + (dir_ / "xdg" / "varnhold").string() + "\n"),
              std::string::npos)
        << run.out;
}

// Without a GL context the GL tests skip, unless VARNHOLD_REQUIRE_GL (set by scripts/test, so in
// CI) turns the skip into a failure.
TEST_F(VarnholdBinary, GlTestsFailWithoutAContextWhenGlIsRequired) {
    const std::string program = VARNHOLD_BINARY_DIR "/tests/test_engine_render";
    if (!fs::exists(program))
        GTEST_SKIP() << "the GL test program is not built";
    const std::vector<std::string> args = {
        "--gtest_filter=DesktopLoop.UnwritableScreenshotFailsTheRun"};
    // The video library's failed start may keep allocations, which are not the point here.
    std::map<std::string, std::string> env = {{"SDL_VIDEODRIVER", "no-such-driver"},
                                              {"ASAN_OPTIONS", "detect_leaks=0"},
                                              {"VARNHOLD_REQUIRE_GL", ""}};
    Outcome skipped = Start(args, env, program);
    EXPECT_EQ(skipped.status, 0) << skipped.out;
    EXPECT_NE(skipped.out.find("[  SKIPPED ] 1 test"), std::string::npos) << skipped.out;
    env["VARNHOLD_REQUIRE_GL"] = "1";
    Outcome failed = Start(args, env, program);
    EXPECT_NE(failed.status, 0) << failed.out;
    EXPECT_NE(failed.out.find("no OpenGL 3.3 context can be created here "
                              "(SDL_VIDEODRIVER=no-such-driver); VARNHOLD_REQUIRE_GL is set"),
              std::string::npos)
        << failed.out;
}

TEST_F(VarnholdBinary, DataDirComesFromTheOptionOrTheEnvironment) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"option",
         {"--data-dir", (dir_ / "opt").string(), "--setup-only"},
         {{"XDG_DATA_HOME", (dir_ / "xdg").string()}},
         dir_ / "opt"},
        {"option with =",
         {"--data-dir=" + (dir_ / "eq").string(), "--setup-only"},
         {},
         dir_ / "eq"},
        {"XDG_DATA_HOME",
         {"--setup-only"},
         {{"XDG_DATA_HOME", (dir_ / "xdg").string()}},
         dir_ / "xdg" / "varnhold"},
        {"HOME",
         {"--setup-only"},
         {{"XDG_DATA_HOME", ""}, {"HOME", (dir_ / "h").string()}},
         dir_ / "h" / ".local" / "share" / "varnhold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome run = Start(c.args, c.env);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::exists(c.expected / "settings.sqlite"));
        std::string log = ReadAll(c.expected / "logs" / "varnhold.log");
        EXPECT_NE(log.find("starting; data dir " + c.expected.string()), std::string::npos) << log;
    }
}

TEST_F(VarnholdBinary, StartsOverAnUnreadableSettingsFile) {
    fs::path data = dir_ / "data";
    fs::create_directories(data);
    std::ofstream(data / "settings.sqlite") << "this is not a database, it never was";
    Outcome run = Start({"--data-dir", data.string(), "--setup-only"});
    ASSERT_EQ(run.status, 0) << run.err;
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().starts_with("settings.sqlite.corrupt-"))
            ++aside;
    EXPECT_EQ(aside, 1);
    EXPECT_NE(ReadAll(data / "logs" / "varnhold.log").find("moved aside"), std::string::npos);
}

TEST_F(VarnholdBinary, UnusableDataDirIsAClearError) {
    std::ofstream(dir_ / "file") << "x";
    Outcome run = Start({"--data-dir", (dir_ / "file").string(), "--setup-only"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("not a directory"), std::string::npos) << run.err;
}

TEST(CommandLine, LaterOptionsDoNotSwallowEarlierOnes) {
    const char* argv[] = {"varnhold", "--log-level=debug", "--data-dir", "--setup-only"};
    CommandLine line = CommandLine::Parse(4, argv);
    // A value that looks like an option is still the value: the folder is named "--setup-only".
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.dataDir, fs::path("--setup-only"));
    EXPECT_FALSE(line.setupOnly);
    ASSERT_TRUE(line.logLevel.has_value());
    EXPECT_EQ(*line.logLevel, LogLevel::Debug);
}

}  // namespace
}  // namespace vh
