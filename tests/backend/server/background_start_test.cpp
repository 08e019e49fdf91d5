// The backend started beside the game: it takes its port at once and finishes starting (a new
// directory's signing keys and sample levels) on a thread of its own. A request that comes
// meanwhile waits and is answered by the whole backend, samples and all; a start that fails
// after the port was taken turns every request away from the port it keeps, says why,
// and leaves no new directory; a start given up by Stop leaves none either.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>

#include "backend/backend_test_support.h"
#include "backend/sample_levels.h"

namespace vh::backend::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAdmin = "Authorization: Bearer operator-0123456789abcdef";

class BackgroundStartTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = MakeTempDir("vh-backend-"); }
    void TearDown() override { fs::remove_all(dir_); }
    BackendConfig Config() const {
        BackendConfig config;
        config.dataDir = dir_ / "data";
        config.port = 0;
        config.apiKey = "k";
        config.workerThreads = 4;
        config.adminToken = "operator-0123456789abcdef";
        config.sampleLevelsDir = fs::path(VARNHOLD_SOURCE_DIR) / "assets" / "levels" / "samples";
        return config;
    }
    // Starts `backend` in the background; the future gets what its start reported.
    std::future<std::string> StartInBackground(Backend& backend) {
        auto over = std::make_shared<std::promise<std::string>>();
        std::future<std::string> result = over->get_future();
        std::string error;
        EXPECT_TRUE(backend.StartInBackground(
            &error, [over](const std::string& failure) { over->set_value(failure); }))
            << error;
        return result;
    }
    size_t SampleCount() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(Config().sampleLevelsDir))
            n += e.is_directory();
        return n;
    }
    fs::path dir_;
};

TEST_F(BackgroundStartTest, RequestsDuringTheStartWaitAndFindEverySample) {
    {
        // Given up at once: nothing of the new directory stays, nothing is reported.
        Backend backend(Config());
        std::future<std::string> over = StartInBackground(backend);
        backend.Stop();
        EXPECT_THROW(over.get(), std::future_error) << "a start given up is no failure";
        EXPECT_FALSE(fs::exists(dir_ / "data"));
    }

    Backend backend(Config());
    std::future<std::string> over = StartInBackground(backend);
    ASSERT_NE(backend.port(), 0);
    // Still making its keys: the requests below come before the backend serves.
    ASSERT_EQ(backend.startState(), Backend::StartState::Starting);
    // A browse and a sign-up at once, on two connections.
    std::future<Reply> list = std::async(std::launch::async, [&] {
        return Client(backend.baseUrl()).Get("/content/List.json", {kAdmin});
    });
    Reply up = Client(backend.baseUrl())
                   .Post("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
                         R"({"email": "ann@example.com", "password": "secret-123"})");
    EXPECT_EQ(up.status, 200) << up.body;
    Reply browse = list.get();
    ASSERT_EQ(browse.status, 200) << browse.body;
    json levels = browse.Json();
    ASSERT_TRUE(levels.is_object()) << browse.body;
    EXPECT_EQ(levels.size(), SampleCount());
    for (const auto& [id, record] : levels.items())
        EXPECT_EQ(record.value("creatorName", ""), kSampleCreatorName) << id;
    EXPECT_EQ(over.get(), "");
    EXPECT_EQ(backend.startState(), Backend::StartState::Serving);
}

TEST_F(BackgroundStartTest, AFailedStartSaysWhyTurnsWaitingRequestsAwayAndLeavesNoNewDirectory) {
    // A backend that served once, whose development sign-in key was then damaged: the data
    // directory opens, the key is read only in the background.
    {
        BackendConfig config = Config();
        config.sampleLevelsDir.clear();
        Backend backend(config);
        std::string error;
        ASSERT_TRUE(backend.Start(&error)) << error;
    }
    WriteAll(dir_ / "data" / "dev-idp-key.pem", "-----BEGIN PRIVATE KEY-----\nno\n");
    {
        Backend backend(Config());
        std::future<std::string> over = StartInBackground(backend);
        Reply early = Client(backend.baseUrl()).Get("/content/List.json", {kAdmin});
        EXPECT_EQ(early.status, 503) << "answered " << early.status << ": " << early.body;
        std::string failure = over.get();
        EXPECT_NE(failure.find("dev-idp-key.pem"), std::string::npos) << failure;
        std::string state;
        EXPECT_EQ(backend.startState(&state), Backend::StartState::Failed);
        EXPECT_EQ(state, failure);
        // The port stays taken, so no other program can take it and be sent the client's
        // requests: everything is turned away from it.
        Reply later = Client(backend.baseUrl()).Get("/content/List.json", {kAdmin});
        EXPECT_EQ(later.status, 503) << later.body;
        EXPECT_NE(later.body.find("did not start"), std::string::npos) << later.body;
        const uint16_t port = backend.port();
        backend.Stop();
        EXPECT_EQ(Client("http://127.0.0.1:" + std::to_string(port))
                      .Get("/content/List.json", {kAdmin})
                      .status,
                  -1)
            << "stopped, it gives the port back";
    }
    EXPECT_TRUE(fs::exists(dir_ / "data" / "backend.sqlite")) << "an existing database stays";

    // New directories: an invalid rules file fails in the background, a port in use at once;
    // neither leaves the directory.
    WriteAll(dir_ / "broken-rules.json", R"({"rules": {".read": )");
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &size), 0);
    BackendConfig badRules = Config(), portInUse = Config();
    badRules.dataDir = portInUse.dataDir = dir_ / "new" / "data";
    badRules.databaseRulesFile = dir_ / "broken-rules.json";
    portInUse.port = ntohs(address.sin_port);
    {
        Backend backend(badRules);
        EXPECT_NE(StartInBackground(backend).get(), "");
    }
    EXPECT_FALSE(fs::exists(dir_ / "new"));
    {
        Backend backend(portInUse);
        std::string error;
        EXPECT_FALSE(backend.StartInBackground(&error));
        EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(dir_ / "new"));
    close(taken);
}

}  // namespace
}  // namespace vh::backend::testing
