// The server as a separate process: every write it acknowledged is there after it is killed
// with SIGKILL mid-stream and started again (also while the log is being folded into
// snapshots), and data directories that are damaged, foreign or in use are refused with a
// reason instead of being replaced by an empty database.

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "backend/backend_test_support.h"
#include "backend/sqlite/sqlite_connection.h"

namespace vh::backend::testing {
namespace {

const char* kServer = VARNHOLD_BINARY_DIR "/app/varnhold-server";

// varnhold-server in a child process; `base` is known once it printed its address.
class ServerProcess {
public:
    bool Start(const std::vector<std::string>& args, std::string* error) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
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
                                   "--rules", (dir_ / "open.json").string()};
        if (!extra.empty()) {
            a.push_back("--snapshot-every");
            a.push_back(extra);
        }
        return a;
    }

    // Writers PUT numbered values until the server dies; returns what was acknowledged.
    std::vector<std::pair<std::string, int>> WriteUntilKilled(ServerProcess& server, size_t killAfter) {
        std::mutex mutex;
        std::vector<std::pair<std::string, int>> acked;
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w) {
            writers.emplace_back([&, w] {
                Client c(server.base);
                for (int n = 0; !stop; ++n) {
                    std::string path = "/w" + std::to_string(w) + "/n" + std::to_string(n % 50);
                    Reply r = n % 7 == 3 ? c.Patch(path + ".json", "{\"v\":" + std::to_string(n) + "}")
                                         : c.Put(path + "/v.json", std::to_string(n));
                    if (r.status != 200) return;
                    std::lock_guard<std::mutex> lock(mutex);
                    acked.emplace_back(path, n);
                }
            });
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (acked.size() >= killAfter) break;
            }
            std::this_thread::yield();
        }
        server.Kill();
        stop = true;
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
    auto more = WriteUntilKilled(second, 300);
    acked.insert(acked.end(), more.begin(), more.end());
    ExpectAllPresent(more);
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
    EXPECT_EQ(client().Get(Db("/", "u")).status, 200);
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
