// Who may read the data directory: it holds password hashes, e-mail addresses, the whole
// database and download tokens, so it and everything in it belong to the server's user alone,
// whatever the umask, including the files SQLite adds beside a database and the mail outbox.
// A start that fails leaves no new data directory behind.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <mutex>

#include "backend/backend_test_support.h"
#include "backend/server_log.h"

namespace vh::backend::testing {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& p) {
    struct stat info {};
    EXPECT_EQ(lstat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

// Every file and folder under `dir` that others may use, with its mode.
std::vector<std::string> OpenToOthers(const fs::path& dir) {
    std::vector<std::string> found;
    if ((ModeOf(dir) & 077) != 0)
        found.push_back(dir.string());
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        mode_t mode = ModeOf(entry.path());
        if ((mode & 077) != 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
            found.push_back(entry.path().filename().string() + " " + text);
        }
    }
    return found;
}

// Log lines go to `lines` while it lives.
class LogCapture {
  public:
    LogCapture() {
        SetServerLogSink([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { SetServerLogSink(nullptr); }
    std::string All() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const auto& l : lines_)
            all += l + "\n";
        return all;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class DataDirAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = MakeTempDir("vh-backend-");
        // The usual umask, which would leave files readable by everyone.
        oldMask_ = umask(022);
    }
    void TearDown() override {
        umask(oldMask_);
        fs::remove_all(dir_);
    }
    BackendConfig Config(const fs::path& data) {
        BackendConfig config;
        config.dataDir = data;
        config.port = 0;
        config.apiKey = "k";
        config.workerThreads = 4;
        return config;
    }
    // Signs up, writes to the database and sends a verification mail: every file there is.
    void UseEverything(Backend& backend) {
        Client c(backend.baseUrl());
        Reply up = c.Post(
            "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
            R"({"email": "ann@example.com", "password": "secret-123", "returnSecureToken": true})");
        ASSERT_EQ(up.status, 200) << up.body;
        std::string token = up.Json()["idToken"];
        Reply mail = c.Post("/identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key=k",
                            json{{"requestType", "VERIFY_EMAIL"}, {"idToken", token}}.dump());
        ASSERT_EQ(mail.status, 200) << mail.body;
        std::string uid = up.Json()["localId"];
        json user = {
            {"username", "Ann"}, {"email", "ann@example.com"}, {"totalContent", 0},     {"rank", 0},
            {"todayContent", 0}, {"lastUploadTime", -1},       {"dailyUploadLimit", 10}};
        ASSERT_EQ(c.Put("/users/" + uid + ".json?auth=" + token, user.dump()).status, 200);
    }
    fs::path dir_;
    mode_t oldMask_ = 0;
};

TEST_F(DataDirAccessTest, NewDirectoryAndAllItsFilesArePrivate) {
    fs::path data = dir_ / "new" / "data";
    Backend backend(Config(data));
    std::string error;
    ASSERT_TRUE(backend.Start(&error)) << error;
    UseEverything(backend);
    // While serving, SQLite's side files are there too.
    for (const char* name :
         {"backend.sqlite", "backend.sqlite-wal", "auth.sqlite", "auth.sqlite-wal", "outbox"}) {
        EXPECT_TRUE(fs::exists(data / name)) << name;
    }
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_EQ(ModeOf(data / "backend.sqlite"), 0600u);
    EXPECT_EQ(ModeOf(data / "outbox"), 0700u);
    EXPECT_EQ(OpenToOthers(data), std::vector<std::string>{});
    // The folder above is an ordinary one.
    EXPECT_EQ(ModeOf(dir_ / "new"), 0755u);

    // An empty directory made by the user for the server is taken over the same way.
    fs::create_directory(dir_ / "given");
    ASSERT_EQ(ModeOf(dir_ / "given"), 0755u);
    Backend given(Config(dir_ / "given"));
    ASSERT_TRUE(given.Start(&error)) << error;
    UseEverything(given);
    EXPECT_EQ(OpenToOthers(dir_ / "given"), std::vector<std::string>{});
}

TEST_F(DataDirAccessTest, ExistingOpenDirectoryIsMadePrivateWithALogLine) {
    fs::path data = dir_ / "data";
    {
        Backend backend(Config(data));
        std::string error;
        ASSERT_TRUE(backend.Start(&error)) << error;
        UseEverything(backend);
    }
    // As an earlier version left it.
    chmod(data.c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    ASSERT_FALSE(OpenToOthers(data).empty());
    LogCapture log;
    Backend again(Config(data));
    std::string error;
    ASSERT_TRUE(again.Start(&error)) << error;
    EXPECT_EQ(ModeOf(data), 0700u);
    EXPECT_EQ(ModeOf(data / "auth.sqlite"), 0600u);
    EXPECT_EQ(ModeOf(data / "outbox"), 0700u);
    EXPECT_NE(log.All().find("was open to other users (mode 0755); made it private (0700)"),
              std::string::npos)
        << log.All();
    // The data is still all there.
    Client c(again.baseUrl());
    EXPECT_EQ(c.Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k",
                     R"({"email": "ann@example.com", "password": "secret-123"})")
                  .status,
              200);
}

// A socket that keeps a loopback port taken.
class TakenPort {
  public:
    TakenPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd_, 1);
        socklen_t size = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~TakenPort() { close(fd_); }
    uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST_F(DataDirAccessTest, FailedStartLeavesNoNewDirectory) {
    TakenPort taken;
    WriteAll(dir_ / "broken-rules.json", R"({"rules": {".read": )");
    struct Case {
        const char* what;
        bool portTaken;
        bool badRules;
    } cases[] = {{"port in use", true, false}, {"invalid rules", false, true}};
    for (const auto& c : cases) {
        // A directory that did not exist, with a parent that did not either.
        BackendConfig config = Config(dir_ / "a" / "b");
        if (c.portTaken)
            config.port = taken.port();
        if (c.badRules)
            config.databaseRulesFile = dir_ / "broken-rules.json";
        {
            Backend backend(config);
            std::string error;
            EXPECT_FALSE(backend.Start(&error)) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir_ / "a")) << c.what;

        // An empty directory given by the user stays, and stays empty.
        fs::create_directories(dir_ / "empty");
        config.dataDir = dir_ / "empty";
        {
            Backend backend(config);
            std::string error;
            EXPECT_FALSE(backend.Start(&error)) << c.what;
        }
        ASSERT_TRUE(fs::is_directory(dir_ / "empty")) << c.what;
        EXPECT_TRUE(fs::is_empty(dir_ / "empty")) << c.what;
    }

    // An existing database is never removed by a failed start.
    fs::path data = dir_ / "kept";
    {
        Backend backend(Config(data));
        std::string error;
        ASSERT_TRUE(backend.Start(&error)) << error;
        UseEverything(backend);
    }
    BackendConfig config = Config(data);
    config.port = taken.port();
    {
        Backend backend(config);
        std::string error;
        EXPECT_FALSE(backend.Start(&error));
    }
    EXPECT_TRUE(fs::exists(data / "backend.sqlite"));
    EXPECT_TRUE(fs::exists(data / "auth.sqlite"));
}

}  // namespace
}  // namespace vh::backend::testing
