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
#include <sstream>

#include "backend/backend_test_support.h"
#include "battle/winning_run.h"
#include "level/level_folder.h"
#include "test_files.h"

extern char** environ;

namespace vh {
namespace {

namespace fs = std::filesystem;
using backend::testing::Client;
using nlohmann::json;

constexpr const char* kOperatorToken = "operator-token-for-the-tests";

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
        // The operator's token, in a file only its owner reads.
        test::WriteAll(dir_ / "operator.token", std::string(kOperatorToken) + "\n");
        fs::permissions(dir_ / "operator.token", fs::perms::owner_read | fs::perms::owner_write);
        std::string binary = VARNHOLD_BINARY_DIR "/app/varnhold-server";
        std::vector<std::string> all = {
            binary, "--data-dir", (dir_ / "server").string(), "--port", "0", "--threads", "4",
            "--no-samples", "--min-free-disk", "0", "--admin-token-file",
            (dir_ / "operator.token").string(),
            // Every account of these tests comes from this machine's one address.
            "--sign-ups-per-minute", "1000"};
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

    // A new account's id and ID token.
    std::pair<std::string, std::string> SignUp(const std::string& email) {
        auto r = Client(url_).Post(
            "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
            json{{"email", email}, {"password", "secret-1"}, {"returnSecureToken", true}}.dump(),
            {"Content-Type: application/json"});
        EXPECT_EQ(r.status, 200) << r.body;
        return {r.Json().value("localId", ""), r.Json().value("idToken", "")};
    }
    // A new account whose address is confirmed (through the link of its mail), with an ID
    // token that says so.
    std::pair<std::string, std::string> VerifiedSignUp(const std::string& email) {
        auto [uid, token] = SignUp(email);
        Client c(url_);
        auto call = [&](const char* op, const json& body) {
            return c.Post(std::string("/identitytoolkit.googleapis.com/v1/accounts:") + op + "?key=k",
                          body.dump(), {"Content-Type: application/json"});
        };
        EXPECT_EQ(call("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", token}}).status, 200);
        // The mail is written beside the answer: wait for this address's finished one.
        std::string mail;
        for (int tries = 0; tries < 500 && mail.empty(); ++tries) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(dir_ / "server" / "outbox", ec)) {
                std::string text = e.path().extension() == ".eml" ? test::ReadAll(e.path()) : "";
                if (text.find(email) != std::string::npos && text.find("oobCode=") != std::string::npos)
                    mail = text;
            }
            if (mail.empty())
                usleep(10000);
        }
        size_t at = mail.find("oobCode=");
        EXPECT_NE(at, std::string::npos) << "no verification mail";
        std::string code;
        for (size_t i = at + 8; i < mail.size() && (std::isalnum(static_cast<unsigned char>(mail[i])) ||
                                                    mail[i] == '-' || mail[i] == '_');
             ++i)
            code += mail[i];
        EXPECT_EQ(call("update", {{"oobCode", code}}).status, 200);
        auto in = call("signInWithPassword",
                       {{"email", email}, {"password", "secret-1"}, {"returnSecureToken", true}});
        EXPECT_EQ(in.status, 200) << in.body;
        return {uid, in.Json().value("idToken", "")};
    }
    // A level of a few cells in dir_ / name, won since its last change and with a preview
    // unless told otherwise.
    // One spawn point above the player's start sending one tank of one life down the only
    // lane open to it: a player firing ahead from the start wins.
    static void AddDuel(CellMap& cells, ParameterMap& params) {
        cells.Add({-2, 4}, std::make_shared<ObjectData>(5, 0, 0));
        for (auto [x, z] : {std::pair{-3, 4}, {-1, 4}, {-2, 5}})
            cells.Add({x, z}, std::make_shared<ObjectData>(1, 0, 0));
        params.Set({-2, 4}, FloatList::Of({1, 1, 100, 350, 6, 60, 0}));
    }
    // The level won as the game does: the marker and the recording of the win.
    static void Win(const fs::path& level) {
        test::WriteAll(level / "ready_to_upload", "");
        std::istringstream in("60 fire\n");
        BattleInputs inputs = *BattleInputs::Parse(in, "t", nullptr);
        std::string error;
        auto run = WinningRunCheck::Record(level.string() + "/", 7, inputs, &error);
        ASSERT_TRUE(run) << error;
        test::WriteAll(level / WinningRun::kFileName, run->Write());
    }
    fs::path MakeLevel(const std::string& name, bool won = true, bool preview = true) {
        fs::path level = dir_ / name;
        CellMap cells;
        ParameterMap params;
        for (int x = 0; x < 6; ++x)
            cells.Add({x, 4}, std::make_shared<ObjectData>(x % 5, 0, 0));
        AddDuel(cells, params);
        EXPECT_TRUE(LevelFolder::Save(level.string(), cells, params, {}));
        if (won)
            Win(level);
        if (preview)
            test::WriteAll(level / "Preview.jpg", std::string(100, 'j'));
        return level;
    }
    // A level of a few cells with a preview, published by `email`; its content id.
    std::string Publish(const std::string& email, const std::string& name) {
        fs::path level = MakeLevel(name);
        Outcome pub = Run(email, {"publish", level.string()});
        EXPECT_EQ(pub.status, 0) << pub.err;
        std::string id = pub.out.substr(pub.out.find(" as ") + 4);
        id.pop_back();
        return id;
    }
    // The whole database, as the operator sees it.
    json Everything() {
        return Client(url_).Get("/.json", {std::string("Authorization: Bearer ") + kOperatorToken}).Json();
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
    ParameterMap params;
    for (int x = 0; x < 40; ++x)
        cells.Add({x, 3}, std::make_shared<ObjectData>(x % 5, 0, 0));
    AddDuel(cells, params);
    ASSERT_TRUE(LevelFolder::Save(level.string(), cells, params, {}));
    test::WriteAll(level / "Preview.jpg", std::string(100, 'j'));
    Win(level);
    std::string data = test::ReadAll(level / "level_data.txt");
    std::string recording = test::ReadAll(level / WinningRun::kFileName);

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
    // The recording of the win comes with the level and plays again, online and downloaded.
    EXPECT_EQ(test::ReadAll(into / WinningRun::kFileName), recording);
    Outcome fetched = Run("", {"verify", into.string()});
    EXPECT_EQ(fetched.status, 0) << fetched.err;
    Outcome online = Run("bob@example.com", {"verify", id});
    EXPECT_EQ(online.status, 0) << online.err;
    EXPECT_NE(online.out.find("Castle [" + id + "]: the recording reproduces its win"),
              std::string::npos)
        << online.out;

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

// A creator's name reaches the terminal of everyone who lists levels: marks that would reorder
// the line or control the terminal are shown as escapes, the rest of the name as it is.
TEST_F(LevelOnlineCli, NamesCannotControlTheTerminal) {
    // U+202E turns the rest of a line around, U+0085 and U+009B are C1 controls, U+2067 an
    // isolate; the Cyrillic letters stay as they are.
    MakeAccount("eve@example.com", "\u0416\u202E\u0085gnp.exe\u009B\u2067");
    Publish("eve@example.com", "Fort");
    Outcome list = Run("eve@example.com", {"list", "new"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("by \u0416\\u{202E}\\u{85}gnp.exe\\u{9B}\\u{2067}  "),
              std::string::npos)
        << list.out;
    for (const char* raw : {"\u202E", "\u0085", "\u009B", "\u2067"})
        EXPECT_EQ(list.out.find(raw), std::string::npos) << list.out;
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

// The game uploads only a level won since its last change, with its preview: the command
// refuses the others, says each rule broken, and sends nothing.
TEST_F(LevelOnlineCli, PublishRefusesALevelTheGameWouldNotUpload) {
    MakeAccount("fay@example.com", "Fay");
    const std::string unwon = "has not been won since its last change: play it to its win in the "
                              "game first";
    const std::string noPreview = "has no preview picture: take one in the editor";
    struct Case {
        const char* name;
        bool won, preview;
    } cases[] = {{"NotWon", false, true}, {"NoPreview", true, false}, {"Neither", false, false}};
    for (const auto& c : cases) {
        fs::path level = MakeLevel(c.name, c.won, c.preview);
        Outcome run = Run("fay@example.com", {"publish", level.string()});
        EXPECT_EQ(run.status, 1) << c.name << " " << run.err;
        EXPECT_EQ(run.err.find(level.string() + " " + unwon) != std::string::npos, !c.won)
            << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find(level.string() + " " + noPreview) != std::string::npos, !c.preview)
            << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(fs::exists(level / "online_id")) << c.name;
    }
    json all = Everything();
    EXPECT_FALSE(all.contains("content")) << all.dump();
    EXPECT_EQ(Client(url_)
                  .Get("/v0/b/varnhold-local.appspot.com/o?prefix=Levels/",
                       {std::string("Authorization: Bearer ") + kOperatorToken})
                  .Json()
                  .value("items", json::array())
                  .size(),
              0u);
}

// verify replays the recorded win against the level's own files; publish takes a level only
// with a recording that plays again to its win on this build.
TEST_F(LevelOnlineCli, VerifyAndPublishRefuseARecordingThatDoesNotPlayAgain) {
    MakeAccount("gil@example.com", "Gil");
    fs::path good = MakeLevel("Good");
    Outcome ok = Run("", {"verify", good.string()});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_NE(ok.out.find("the recording reproduces its win"), std::string::npos) << ok.out;

    fs::path none = MakeLevel("None");
    fs::remove(none / WinningRun::kFileName);
    fs::path input = MakeLevel("Input");
    {
        std::string text = test::ReadAll(input / WinningRun::kFileName);
        text.replace(text.find("\n60 fire"), 8, "\n90 fire");  // one input later
        test::WriteAll(input / WinningRun::kFileName, text);
    }
    fs::path cell = MakeLevel("Cell");
    {
        LevelContents level;
        ASSERT_TRUE(LevelFolder::Load(cell.string() + "/", level));
        level.cells.Add({-2, 2}, std::make_shared<ObjectData>(0, 0, 0));  // a brick in the lane
        ASSERT_TRUE(LevelFolder::Save(cell.string() + "/", level.cells, level.parameters,
                                      level.additionalData));
    }
    struct Case {
        fs::path level;
        const char* says;
    } cases[] = {{none, "has no recording of its win"},
                 {input, "the replay parts from the recording at step "},
                 {cell, "the replay parts from the recording at step "}};
    for (const auto& c : cases) {
        Outcome v = Run("", {"verify", c.level.string()});
        EXPECT_EQ(v.status, 1) << c.level;
        EXPECT_NE(v.err.find(c.says), std::string::npos) << v.err;
        Outcome pub = Run("gil@example.com", {"publish", c.level.string()});
        EXPECT_EQ(pub.status, 1) << c.level << pub.out;
        EXPECT_NE(pub.err.find(c.says), std::string::npos) << pub.err;
        EXPECT_FALSE(fs::exists(c.level / "online_id"));
    }
    // A changed cell is named as such.
    EXPECT_NE(Run("", {"verify", cell.string()}).err.find("not those it was recorded on"),
              std::string::npos);
    // A recording of other battle rules is said to be so and refuses nothing.
    fs::path newer = MakeLevel("Newer");
    {
        std::string text = test::ReadAll(newer / WinningRun::kFileName);
        text.replace(text.find("rules 1"), 7, "rules 9");
        test::WriteAll(newer / WinningRun::kFileName, text);
    }
    Outcome n = Run("", {"verify", newer.string()});
    EXPECT_EQ(n.status, 0) << n.err;
    EXPECT_NE(n.out.find("recorded with a newer version (battle rules 9"), std::string::npos)
        << n.out;
}

TEST_F(LevelOnlineCli, ARefusedUploadShowsTheWait) {
    MakeAccount("dee@example.com", "Dee");
    for (int i = 0; i <= 10; ++i) {
        fs::path level = MakeLevel("Level" + std::to_string(i));
        Outcome run = Run("dee@example.com", {"publish", level.string()});
        if (i < 10) {
            ASSERT_EQ(run.status, 0) << i << " " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.err.find(
                "Level10 was not published. The daily upload limit is reached; the next upload is "
                "possible in 23h:"),
            std::string::npos)
            << run.err;
        // Refused right after the tenth upload: a day less the moments since, never a whole
        // day that would read as 00h:00m.
    }
}

TEST_F(LevelOnlineCli, TheOperatorListsReportsAndTakesALevelDown) {
    MakeAccount("ann@example.com", "Ann");
    MakeAccount("bob@example.com", "Bob");
    std::string fort = Publish("ann@example.com", "Fort");
    std::string lake = Publish("ann@example.com", "Lake");
    Client c(url_);
    // Five players report the fort, one the lake; one of them rates the fort too.
    const char* reasons[] = {"spam", "broken", "spam", "offensive", "spam"};
    std::string rater;
    // A report moves the level's count in the same update, as the game sends it.
    auto report = [&](const std::string& id, const std::string& uid, const std::string& token,
                      const char* reason) {
        json count = c.Get("/reportCount/" + id + ".json?auth=" + token).Json();
        json update = {{"reports/" + id + "/" + uid, {{"reason", reason}, {"time", {{".sv", "timestamp"}}}}},
                       {"reportCount/" + id, (count.is_number() ? count.get<int>() : 0) + 1}};
        return c.Patch("/.json?auth=" + token, update.dump()).status;
    };
    for (int k = 0; k < 5; ++k) {
        auto [uid, token] = VerifiedSignUp("reporter" + std::to_string(k) + "@example.com");
        ASSERT_EQ(report(fort, uid, token, reasons[k]), 200);
        if (k == 0) {
            ASSERT_EQ(report(lake, uid, token, "copied"), 200);
            json rating = {{"ratings/" + fort + "/" + uid + "/rating", 2},
                           {"content/List/" + fort + "/rating", 2},
                           {"content/List/" + fort + "/ratingCount", 1},
                           {"content/List/" + fort + "/rank", -1},
                           {"moves/" + uid, {{"contentID", fort}}}};
            json ann = c.Get("/content/List/" + fort + "/creatorID.json?auth=" + token).Json();
            rating["users/" + ann.get<std::string>() + "/rank"] = 0;
            auto r = c.Patch("/.json?auth=" + token, rating.dump());
            ASSERT_EQ(r.status, 200) << r.body;
        }
    }
    std::vector<std::string> admin = {"--admin-token-file", (dir_ / "operator.token").string(), "admin"};
    auto withAdmin = [&](std::vector<std::string> more) {
        std::vector<std::string> a = admin;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };

    Outcome reports = Run("", withAdmin({"reports"}), "");
    ASSERT_EQ(reports.status, 0) << reports.err;
    EXPECT_EQ(reports.out, "5 reports  Fort  by Ann  [" + fort + "]  spam 3, broken 1, offensive 1\n" +
                               "1 report   Lake  by Ann  [" + lake + "]  copied 1\n");

    // A token the server does not know, a token file others may read, none at all.
    test::WriteAll(dir_ / "other.token", "operator-token-but-not-that-one\n");
    fs::permissions(dir_ / "other.token", fs::perms::owner_read | fs::perms::owner_write);
    Outcome wrong = Run("", {"--admin-token-file", (dir_ / "other.token").string(), "admin", "reports"}, "");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("is this the token the server was started with?"), std::string::npos) << wrong.err;
    fs::permissions(dir_ / "other.token", fs::perms::group_read, fs::perm_options::add);
    Outcome open = Run("", {"--admin-token-file", (dir_ / "other.token").string(), "admin", "reports"}, "");
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("chmod 600"), std::string::npos) << open.err;
    EXPECT_EQ(Run("", {"admin", "reports"}, "").status, 2);
    EXPECT_EQ(Run("", withAdmin({"takedown"}), "").status, 2);

    // An id nobody has: refused, and nothing changes.
    json before = Everything();
    Outcome unknown = Run("", withAdmin({"takedown", "nobody_Fort"}), "");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no level has the id nobody_Fort"), std::string::npos) << unknown.err;
    EXPECT_EQ(Everything(), before);

    auto filesOf = [&](const std::string& id) {
        json files = c.Get("/v0/b/varnhold-local.appspot.com/o?prefix=Levels/",
                           {std::string("Authorization: Bearer ") + kOperatorToken})
                         .Json();
        std::vector<std::string> names;
        for (const auto& item : files["items"])
            if (item["name"].get<std::string>().find("/" + id + "/") != std::string::npos)
                names.push_back(item["name"]);
        return names;
    };
    std::vector<std::string> lakeFiles = filesOf(lake);
    // Every published level's recorded win plays again (in runs of their own, on all cores).
    Outcome verified = Run("", withAdmin({"verify"}), "");
    EXPECT_EQ(verified.status, 0) << verified.err;
    EXPECT_NE(verified.out.find(" reproduce their win, 0 fail, 0 have no recording"),
              std::string::npos)
        << verified.out;
    EXPECT_NE(verified.err.find("verified 2 of 2"), std::string::npos) << verified.err;
    // The level's two data files, the recording of its win and the preview.
    ASSERT_EQ(filesOf(fort).size(), 4u);
    Outcome down = Run("", withAdmin({"takedown", fort}), "");
    ASSERT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(down.out, "Took down Fort [" + fort + "]: its record and list entry, 4 files, 1 rating and 5 reports removed\n");
    json after = Everything();
    EXPECT_FALSE(after["content"]["List"].contains(fort));
    EXPECT_TRUE(after["content"]["List"].contains(lake));
    EXPECT_EQ(after["content"]["ids"], json::array({after["content"]["List"][lake]["indexNumber"]}));
    EXPECT_EQ(after["content"]["available_count"], 1);
    EXPECT_EQ(after["content"]["total_count"], 2);
    EXPECT_FALSE(after.contains("ratings"));
    EXPECT_FALSE(after["reports"].contains(fort));
    EXPECT_FALSE(after["reportCount"].contains(fort));
    EXPECT_EQ(after["reports"][lake], before["reports"][lake]);
    EXPECT_EQ(after["reportCount"][lake], 1);
    EXPECT_EQ(after["users"], before["users"]);
    EXPECT_TRUE(filesOf(fort).empty());
    EXPECT_EQ(filesOf(lake), lakeFiles);
    Outcome list = Run("bob@example.com", {"list", "new"});
    EXPECT_EQ(list.out.find("Fort"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Lake"), std::string::npos) << list.out;

    // Taken down: a second takedown finds nothing of it.
    EXPECT_EQ(Run("", withAdmin({"takedown", fort}), "").status, 1);
    // The lake is kept and its report dismissed.
    Outcome dismiss = Run("", withAdmin({"dismiss", lake}), "");
    ASSERT_EQ(dismiss.status, 0) << dismiss.err;
    EXPECT_EQ(Run("", withAdmin({"reports"}), "").out, "No reported levels.\n");
    EXPECT_TRUE(Everything()["content"]["List"].contains(lake));
    EXPECT_FALSE(Everything().contains("reportCount")) << "the count players see is cleared too";
}

}  // namespace
}  // namespace vh
