// varnhold-level's online commands end to end: the built program against varnhold-server on
// loopback, as a creator's script would run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "backend/backend_test_support.h"
#include "level/level_folder.h"
#include "test_files.h"

extern char** environ;

namespace vh {
namespace {

namespace fs = std::filesystem;
using backend::testing::Client;
using nlohmann::json;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class LevelOnlineCli : public ::testing::Test {
  protected:
    // Starts the real varnhold-server on a free loopback port and reads its address.
    void SetUp() override {
        dir_ = test::MakeTempDir("varnhold_cli_");
        std::string binary = VARNHOLD_BINARY_DIR "/app/varnhold-server";
        std::vector<std::string> all = {
            binary, "--data-dir", (dir_ / "server").string(), "--port", "0", "--threads", "4"};
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        fs::path out = dir_ / "server.out", err = dir_ / "server.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        int rc = posix_spawn(&server_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << binary;
        const std::string mark = "listening on ";
        for (int i = 0; i < 500 && url_.empty(); ++i) {
            std::string text = fs::exists(out) ? test::ReadAll(out) : "";
            size_t at = text.find(mark);
            if (at != std::string::npos && text.find(' ', at + mark.size()) != std::string::npos)
                url_ = text.substr(at + mark.size(),
                                   text.find(' ', at + mark.size()) - at - mark.size());
            else
                usleep(10000);
        }
        ASSERT_FALSE(url_.empty()) << test::ReadAll(err);
    }
    void TearDown() override {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            int status = 0;
            waitpid(server_, &status, 0);
        }
        fs::remove_all(dir_);
    }

    // An account with a display name, made over the accounts service's REST interface.
    void MakeAccount(const std::string& email, const std::string& name) {
        Client c(url_);
        auto r = c.Post(
            "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
            json{{"email", email}, {"password", "secret-1"}, {"returnSecureToken", true}}.dump(),
            {"Content-Type: application/json"});
        ASSERT_EQ(r.status, 200) << r.body;
        auto u = c.Post("/identitytoolkit.googleapis.com/v1/accounts:update?key=k",
                        json{{"idToken", r.Json()["idToken"]}, {"displayName", name}}.dump(),
                        {"Content-Type: application/json"});
        ASSERT_EQ(u.status, 200) << u.body;
    }

    Outcome Run(const std::string& email, std::vector<std::string> args,
                const std::string& password = "secret-1") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("VARNHOLD_PASSWORD=", 0) != 0)
                env.push_back(*e);
        if (!password.empty())
            env.push_back("VARNHOLD_PASSWORD=" + password);
        std::string binary = VARNHOLD_BINARY_DIR "/app/varnhold-level";
        std::vector<std::string> all = {binary, "--server", url_, "--data-dir",
                                        (dir_ / "data").string()};
        if (!email.empty()) {
            all.push_back("--email");
            all.push_back(email);
        }
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // No terminal to ask on: a missing password must fail, not wait.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        pid_t pid = 0;
        Outcome run;
        int rc = posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            ADD_FAILURE() << "cannot start " << binary;
            return run;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = test::ReadAll(out);
        run.err = test::ReadAll(err);
        return run;
    }

    fs::path dir_;
    pid_t server_ = 0;
    std::string url_;
};

TEST_F(LevelOnlineCli, PublishListSearchDownloadRateUnpublish) {
    MakeAccount("ann@example.com", "Ann");
    MakeAccount("bob@example.com", "Bob");
    fs::path level = dir_ / "Castle";
    CellMap cells;
    for (int x = 0; x < 40; ++x)
        cells.Add({x, 3}, std::make_shared<ObjectData>(x % 5, 0, 0));
    ASSERT_TRUE(LevelFolder::Save(level.string(), cells, {}, {}));
    test::WriteAll(level / "Preview.jpg", std::string(100, 'j'));
    std::string data = test::ReadAll(level / "level_data.txt");

    Outcome pub = Run("ann@example.com", {"publish", level.string()});
    ASSERT_EQ(pub.status, 0) << pub.err;
    ASSERT_NE(pub.out.find("Published Castle as "), std::string::npos) << pub.out;
    std::string id = pub.out.substr(pub.out.find(" as ") + 4);
    id.pop_back();
    EXPECT_EQ(test::ReadAll(level / "online_id"), id);

    Outcome list = Run("bob@example.com", {"list", "new"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Castle  by Ann  not rated yet  [" + id + "]"), std::string::npos)
        << list.out;

    Outcome rate = Run("bob@example.com", {"rate", id, "5"});
    ASSERT_EQ(rate.status, 0) << rate.err;
    EXPECT_EQ(rate.out, "Rated Castle 5 stars\n");
    Outcome best = Run("bob@example.com", {"list", "best"});
    EXPECT_NE(best.out.find("Castle  by Ann  5.0 stars (1 rating)"), std::string::npos) << best.out;

    Outcome search = Run("bob@example.com", {"search", "Cas"});
    EXPECT_NE(search.out.find("Castle"), std::string::npos) << search.out;
    EXPECT_EQ(Run("bob@example.com", {"search", "cas"}).out, "No levels.\n");

    fs::path into = dir_ / "fetched";
    Outcome down = Run("bob@example.com", {"download", id, into.string()});
    ASSERT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(test::ReadAll(into / "level_data.txt"), data);

    Outcome own = Run("ann@example.com", {"rate", id, "5"});
    EXPECT_NE(own.status, 0);
    Outcome notYours = Run("bob@example.com", {"unpublish", id});
    EXPECT_NE(notYours.status, 0);
    EXPECT_NE(notYours.err.find("is not your level"), std::string::npos) << notYours.err;
    Outcome gone = Run("ann@example.com", {"unpublish", id});
    ASSERT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(gone.out, "Unpublished Castle\n");
    EXPECT_EQ(Run("bob@example.com", {"list", "new"}).out, "No levels.\n");
    Outcome missing = Run("bob@example.com", {"download", id, into.string()});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("no published level"), std::string::npos) << missing.err;
}

TEST_F(LevelOnlineCli, SignInAndArgumentFailuresSayWhy) {
    MakeAccount("cy@example.com", "Cy");
    fs::create_directories(dir_ / "junk");
    test::WriteAll(dir_ / "junk" / "level_data.txt", "not a level");
    struct Case {
        std::string email;
        std::vector<std::string> args;
        std::string password;
        int status;
        const char* err;
    } cases[] = {
        {"cy@example.com", {"list", "new"}, "wrong-one", 1, "sign-in failed: WrongPassword (12)"},
        {"cy@example.com", {"list", "new"}, "", 1, "no password"},
        {"", {"list", "new"}, "secret-1", 2, "--email is needed"},
        {"cy@example.com", {"list", "worst"}, "secret-1", 2, "list takes best, new or mine"},
        {"cy@example.com", {"rate", "x_y", "9"}, "secret-1", 2, "1 to 5 stars"},
        {"cy@example.com", {"publish"}, "secret-1", 2, "publish takes 1 argument"},
        {"cy@example.com",
         {"--password", "x", "list", "new"},
         "secret-1",
         2,
         "never from the command line"},
        {"cy@example.com",
         {"publish", "/nonexistent/folder"},
         "secret-1",
         1,
         "is not a level folder"},
        {"cy@example.com",
         {"publish", (dir_ / "junk").string()},
         "secret-1",
         1,
         "does not hold a readable level"},
    };
    for (const auto& c : cases) {
        Outcome run = Run(c.email, c.args, c.password);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

TEST_F(LevelOnlineCli, ARefusedUploadShowsTheWait) {
    MakeAccount("dee@example.com", "Dee");
    CellMap cells;
    cells.Add({0, 0}, std::make_shared<ObjectData>(1, 0, 0));
    for (int i = 0; i <= 10; ++i) {
        fs::path level = dir_ / ("Level" + std::to_string(i));
        ASSERT_TRUE(LevelFolder::Save(level.string(), cells, {}, {}));
        Outcome run = Run("dee@example.com", {"publish", level.string()});
        if (i < 10) {
            ASSERT_EQ(run.status, 0) << i << " " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.err.find(
                "Level10 was not published. The daily upload limit is reached; the next upload is "
                "possible in "),
            std::string::npos)
            << run.err;
    }
}

}  // namespace
}  // namespace vh
