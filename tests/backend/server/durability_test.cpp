// The server as a separate process: every write it acknowledged is there after it is killed
// with SIGKILL mid-stream and started again (also while the log is being folded into
// snapshots, and when it stops in the middle of one), a commit that fails on a full disk fails
// its writes and leaves nothing of them behind, and data directories that are damaged, foreign
// or in use are refused with a reason instead of being replaced by an empty database.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "backend/backend_test_support.h"
#include "backend/db/tree_log.h"
#include "backend/sqlite/sqlite_connection.h"

namespace vh::backend::testing {
namespace {

const char* kServer = VARNHOLD_BINARY_DIR "/app/varnhold-server";

// varnhold-server in a child process; `base` is known once it printed its address.
class ServerProcess {
public:
    // `env` adds NAME=VALUE settings; `fileSizeLimit` (bytes, 0: none) makes every file write
    // beyond it fail as on a full disk.
    bool Start(const std::vector<std::string>& args, std::string* error,
               const std::vector<std::string>& env = {}, rlim_t fileSizeLimit = 0) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
            if (fileSizeLimit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv{const_cast<char*>(kServer)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(kServer, argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char buf[512];
        ssize_t n;
        while (text.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, n);
        close(out[0]);
        size_t at = text.find("listening on ");
        if (at == std::string::npos) {
            *error = "no address printed: " + text;
            Wait();
            return false;
        }
        base = text.substr(at + 13, text.find(' ', at + 13) - at - 13);
        return true;
    }
    void Kill() {
        if (pid_ > 0) kill(pid_, SIGKILL);
        Wait();
    }
    int Terminate() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        return Wait();
    }
    int Wait() {
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    ~ServerProcess() { Kill(); }
    std::string base;

private:
    pid_t pid_ = -1;
};

class DurabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir("vh-backend-");
        WriteAll(dir_ / "open.json", R"({"rules": {".read": true, ".write": true}})");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::vector<std::string> Args(const std::string& extra = "") {
        std::vector<std::string> a{"--data-dir", (dir_ / "data").string(), "--port", "0",
                                   "--rules", (dir_ / "open.json").string(), "--no-samples"};
        if (!extra.empty()) {
            a.push_back("--snapshot-every");
            a.push_back(extra);
        }
        return a;
    }

    // Writers PUT numbered values under `prefix` until `killAfter` were acknowledged, then the
    // server is killed; returns what was acknowledged. When the server stops answering before
    // (it died), the writers stop too and `*died` is set, or the test fails without it.
    std::vector<std::pair<std::string, int>> WriteUntilKilled(ServerProcess& server, size_t killAfter,
                                                              const std::string& prefix = "", bool* died = nullptr) {
        std::mutex mutex;
        std::vector<std::pair<std::string, int>> acked;
        std::atomic<bool> stop{false};
        std::atomic<int> running{8};
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w) {
            writers.emplace_back([&, w] {
                Client c(server.base);
                for (int n = 0; !stop; ++n) {
                    std::string path = prefix + "/w" + std::to_string(w) + "/n" + std::to_string(n % 50);
                    Reply r = n % 7 == 3 ? c.Patch(path + ".json", "{\"v\":" + std::to_string(n) + "}")
                                         : c.Put(path + "/v.json", std::to_string(n));
                    if (r.status != 200) break;
                    std::lock_guard<std::mutex> lock(mutex);
                    acked.emplace_back(path, n);
                }
                --running;
            });
        }
        bool stoppedAnswering = false;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (acked.size() >= killAfter) break;
            }
            if (running == 0) {
                stoppedAnswering = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop = true;
        if (died) {
            *died = stoppedAnswering;
        } else {
            EXPECT_FALSE(stoppedAnswering) << "the server stopped answering after " << acked.size() << " writes";
            server.Kill();
        }
        for (auto& t : writers) t.join();
        return acked;
    }

    void ExpectAllPresent(const std::vector<std::pair<std::string, int>>& acked) {
        ServerProcess again;
        std::string error;
        ASSERT_TRUE(again.Start(Args(), &error)) << error;
        Client c(again.base);
        json all = c.Get("/.json").Json();
        // Later writes to one path replace earlier ones, so each path must hold at least the
        // last acknowledged value of its writer.
        std::map<std::string, int> last;
        for (const auto& [path, n] : acked) last[path] = std::max(last[path], n);
        for (const auto& [path, n] : last) {
            json::json_pointer p(path + "/v");
            ASSERT_TRUE(all.contains(p)) << path << " lost after the kill";
            EXPECT_GE(all[p].get<int>(), n) << path;
        }
        EXPECT_EQ(again.Terminate(), 0);
    }

    std::filesystem::path dir_;
};

TEST_F(DurabilityTest, AcknowledgedWritesSurviveSigkill) {
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(Args(), &error)) << error;
    auto acked = WriteUntilKilled(server, 600);
    ExpectAllPresent(acked);
}

TEST_F(DurabilityTest, AcknowledgedWritesSurviveSigkillWhileSnapshotting) {
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(Args("50"), &error)) << error;
    auto acked = WriteUntilKilled(server, 600);
    ExpectAllPresent(acked);
    // And once more on top of the recovered state.
    ServerProcess second;
    ASSERT_TRUE(second.Start(Args("50"), &error)) << error;
    auto more = WriteUntilKilled(second, 300, "/again");
    acked.insert(acked.end(), more.begin(), more.end());
    // The first round's writes, folded into snapshots by the second server, are still there.
    ExpectAllPresent(acked);
}

// A server that stops between writing a snapshot and dropping the log it replaces (a fault hook
// makes it exit there) loses no acknowledged write.
TEST_F(DurabilityTest, AcknowledgedWritesSurviveAStopInsideASnapshot) {
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(Args("50"), &error, {"VARNHOLD_SERVER_FAULT=stop-inside-snapshot"})) << error;
    bool died = false;
    auto acked = WriteUntilKilled(server, 100000, "", &died);
    ASSERT_TRUE(died);
    int status = server.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == TreeLog::kFaultExitStatus) << status;
    // The snapshot came after 50 changes were committed; each of the 8 writers may still have
    // been waiting for the answer to its last one.
    ASSERT_GE(acked.size(), 50u - 8u);
    ExpectAllPresent(acked);
}

// On a full disk the commit fails: each write in it is answered 503, none of them stays in
// memory, later writes are refused, and what the server showed is what it finds after a restart.
TEST_F(DurabilityTest, AFailedCommitFailsItsWritesAndLeavesMemoryAsTheDisk) {
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(Args(), &error, {}, 1u << 20)) << error;
    std::string big(40000, 'x');
    std::mutex mutex;
    std::map<std::string, long> status;  // path -> answer
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            Client c(server.base);
            for (int n = 0; n < 60; ++n) {
                std::string path = "/big/w" + std::to_string(w) + "_" + std::to_string(n);
                long answer = c.Put(path + ".json", "\"" + big + "\"").status;
                std::lock_guard<std::mutex> lock(mutex);
                status[path] = answer;
                if (answer != 200) break;
            }
        });
    }
    for (auto& t : writers) t.join();
    size_t failed = 0;
    for (const auto& [path, answer] : status) {
        ASSERT_TRUE(answer == 200 || answer == 503) << path << " " << answer;
        failed += answer == 503;
    }
    ASSERT_GT(failed, 0u) << "the disk never filled up";
    Client c(server.base);
    EXPECT_EQ(c.Put("/later.json", "1").status, 503);
    json shown = c.Get("/.json").Json();
    for (const auto& [path, answer] : status) {
        EXPECT_EQ(shown.contains(json::json_pointer(path)), answer == 200) << path << " answered " << answer;
    }
    EXPECT_FALSE(shown.contains("later"));
    EXPECT_EQ(server.Terminate(), 0);
    ServerProcess again;
    ASSERT_TRUE(again.Start(Args(), &error)) << error;
    EXPECT_EQ(Client(again.base).Get("/.json").Json(), shown);
}

TEST_F(DurabilityTest, StopsCleanlyOnSigterm) {
    ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(Args(), &error)) << error;
    Client c(server.base);
    EXPECT_EQ(c.Put("/x.json", "42").status, 200);
    int status = server.Terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ServerProcess again;
    ASSERT_TRUE(again.Start(Args(), &error)) << error;
    EXPECT_EQ(Client(again.base).Get("/x.json").body, "42");
}

class DataDirTest : public BackendFixture {
protected:
    std::string StartError() {
        BackendConfig config;
        config.dataDir = dir_ / "data";
        config.port = 0;
        config.tokenVerifier = &verifier_;
        Backend b(config);
        std::string error;
        EXPECT_FALSE(b.Start(&error));
        return error;
    }
};

TEST_F(DataDirTest, RefusesDamagedForeignOrBusyDirectories) {
    std::filesystem::create_directories(dir_ / "data");
    WriteAll(dir_ / "data" / "notes.txt", "my files");
    EXPECT_NE(StartError().find("holds other files but no backend database"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "notes.txt"));

    std::filesystem::remove_all(dir_ / "data");
    std::filesystem::create_directories(dir_ / "data");
    std::string garbage(8192, '\0');
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>(i * 7919 % 251);
    WriteAll(dir_ / "data" / "backend.sqlite", garbage);
    EXPECT_NE(StartError().find("damaged or not a database"), std::string::npos);

    std::filesystem::remove_all(dir_ / "data");
    std::filesystem::create_directories(dir_ / "data");
    {
        SqliteConnection other;
        std::string e;
        ASSERT_TRUE(other.Open(dir_ / "data" / "backend.sqlite", true, &e));
        ASSERT_TRUE(other.Exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);", &e));
    }
    EXPECT_NE(StartError().find("is not a varnhold-server database"), std::string::npos);

    std::filesystem::remove_all(dir_ / "data");
    WriteAll(dir_ / "data", "a file, not a directory");
    EXPECT_NE(StartError().find("is not a directory"), std::string::npos);
    std::filesystem::remove(dir_ / "data");

    // A first start that stopped after taking the lock may start again.
    std::filesystem::create_directories(dir_ / "data");
    WriteAll(dir_ / "data" / "server.lock", "");
    StartBackend();
    EXPECT_NE(StartError().find("in use by another server"), std::string::npos);
    // The running server was not disturbed.
    EXPECT_EQ(client().Put(Db("/users/u/username", "u"), "\"x\"").status, 403);
    EXPECT_EQ(client().Get(Db("/content", "u")).status, 200);
}

TEST_F(DataDirTest, RefusesADamagedLogInsteadOfDroppingIt) {
    StartBackend(kOpenRules);
    ASSERT_EQ(client().Put("/a.json", "1").status, 200);
    ASSERT_EQ(client().Put("/b.json", "2").status, 200);
    client_.reset();
    backend_.reset();
    {
        SqliteConnection db;
        std::string e;
        ASSERT_TRUE(db.Open(dir_ / "data" / "backend.sqlite", false, &e));
        ASSERT_TRUE(db.Exec("UPDATE log SET change = '[[\"/a\", tru' WHERE seq = 1", &e)) << e;
    }
    std::string error = StartError();
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    // Entries that are JSON but not a list of [path, value] pairs are refused alike.
    for (const char* change : {"{}", "[1]", "[[1, 2]]", "[[\"/a\"]]", "[[\"/a#b\", 1]]", "[[\"/a\", 1, 2]]"}) {
        {
            SqliteConnection db;
            std::string e;
            ASSERT_TRUE(db.Open(dir_ / "data" / "backend.sqlite", false, &e));
            SqliteStatement set = db.Prepare("UPDATE log SET change = ? WHERE seq = 1", &e);
            set.Bind(1, std::string_view(change));
            bool done = false;
            set.Step(&done);
            ASSERT_TRUE(done) << e;
        }
        error = StartError();
        EXPECT_NE(error.find("change 1 of the database log is damaged"), std::string::npos) << change << ": " << error;
    }
}

// A start asked to stop while it reads the database gives up, and the data is untouched.
TEST_F(DataDirTest, StartGivesUpWhenAskedToStop) {
    StartBackend(kOpenRules);
    ASSERT_EQ(client().Put("/kept.json", "7").status, 200);
    client_.reset();
    backend_.reset();
    std::atomic<bool> stop{true};
    BackendConfig config;
    config.dataDir = dir_ / "data";
    config.port = 0;
    config.tokenVerifier = &verifier_;
    config.stopStarting = &stop;
    std::string error;
    EXPECT_FALSE(Backend(config).Start(&error));
    EXPECT_EQ(error, "stopped while reading the database");
    StartBackend(kOpenRules);
    EXPECT_EQ(client().Get("/kept.json").body, "7");
}

// A write whose change cannot be written to the log (a key that is not UTF-8) fails before it
// touches the tree: every read still works, and nothing of it comes back after a restart.
TEST_F(DataDirTest, AWriteThatCannotBeLoggedChangesNothing) {
    StartBackend(kOpenRules);
    ASSERT_EQ(client().Put("/r/a.json", "1").status, 200);
    EXPECT_NE(client().Put("/r/%FF.json", "2").status, 200);
    EXPECT_NE(client().Patch("/r.json", "{\"b\": 3, \"\xC0\xAF\": 4}").status, 200);
    Reply all = client().Get("/.json");
    ASSERT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.Json(), json::parse(R"({"r": {"a": 1}})"));
    RestartBackend(kOpenRules);
    EXPECT_EQ(client().Get("/.json").Json(), json::parse(R"({"r": {"a": 1}})"));
}

TEST_F(DataDirTest, DataSurvivesARestartInProcess) {
    StartBackend(kOpenRules);
    ASSERT_EQ(client().Put("/keep.json", R"({"a": [1, 2], "t": {".sv": "timestamp"}})").status, 200);
    json before = client().Get("/keep.json").Json();
    RestartBackend(kOpenRules);
    EXPECT_EQ(client().Get("/keep.json").Json(), before);
}

}  // namespace
}  // namespace vh::backend::testing
