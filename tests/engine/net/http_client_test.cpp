// The HTTP client against the embedded backend (real answers) and a scripted server (broken
// ones): completions only on the pumping thread, streaming to and from files, progress,
// cancel, and a clear failure within the time limits for every way a server can let us down.

#include "engine/net/http_client.h"

#include <chrono>
#include <thread>

#include "backend/backend_test_support.h"
#include "scripted_http_server.h"

namespace vh::net {
namespace {

using backend::testing::BackendFixture;
using backend::testing::kOpenRules;
using test::ScriptedHttpServer;
using Clock = std::chrono::steady_clock;

// Pumps until the client has nothing pending, or gives up after `limitMs`.
bool PumpUntilIdle(HttpClient& client, int limitMs = 15000) {
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (client.pending() > 0) {
        if (Clock::now() > end)
            return false;
        client.WaitForWork(50);
        client.Pump();
    }
    return true;
}

HttpRequest Req(std::string method, std::string url, std::vector<std::string> headers = {},
                std::string body = "") {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

// Waits until the scripted server has read the heads of `count` requests in all, or gives up
// after `limitMs`.
bool ServerReceived(const ScriptedHttpServer& server, int count, int limitMs = 15000) {
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (server.requests() < count) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

HttpResponse Fetch(HttpClient& client, HttpRequest request) {
    HttpResponse out;
    client.Send(std::move(request), [&](HttpResponse r) { out = std::move(r); });
    EXPECT_TRUE(PumpUntilIdle(client));
    return out;
}

class HttpClientBackendTest : public BackendFixture {
  protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend(kOpenRules);
        base_ = backend_->baseUrl();
    }
    std::string base_;
    HttpClient client_;
};

TEST_F(HttpClientBackendTest, CompletionsRunOnlyInPumpOnThePumpingThread) {
    bool done = false;
    std::thread::id where;
    HttpRequest put = Req("PUT", base_ + "/a/b.json?auth=test:u1", {}, R"({"x":1})");
    client_.Send(put, [&](HttpResponse r) {
        EXPECT_EQ(r.status, 200) << r.body;
        done = true;
        where = std::this_thread::get_id();
    });
    // Without a pump nothing runs, even once the answer is there, queued for the pump.
    ASSERT_TRUE(client_.WaitForWork(15000)) << "the answer never arrived";
    EXPECT_FALSE(done);
    ASSERT_TRUE(PumpUntilIdle(client_));
    EXPECT_TRUE(done);
    EXPECT_EQ(where, std::this_thread::get_id());

    HttpResponse get = Fetch(client_, Req("GET", base_ + "/a.json?auth=test:u1"));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(nlohmann::json::parse(get.body), nlohmann::json::parse(R"({"b":{"x":1}})"));
    EXPECT_FALSE(get.Header("content-type").empty());

    HttpResponse del = Fetch(client_, Req("DELETE", base_ + "/a.json?auth=test:u1"));
    EXPECT_EQ(del.status, 200);
    EXPECT_EQ(Fetch(client_, Req("GET", base_ + "/a.json?auth=test:u1")).body, "null");
}

TEST_F(HttpClientBackendTest, FilesStreamUpAndDownWithProgressToTheEnd) {
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7919 % 251);
    test::WriteAll(dir_ / "up.bin", bytes);
    std::string store = base_ + "/v0/b/" + backend_->storageBucket() + "/o";

    HttpRequest up = Req("POST", store + "?name=" + UrlEncode("Levels/u1/big.bin"),
                         {"Authorization: Firebase test:u1"});
    up.uploadFile = dir_ / "up.bin";
    HttpProgress last;
    HttpResponse upReply;
    client_.Send(
        up, [&](HttpResponse r) { upReply = std::move(r); },
        [&](const HttpProgress& p) { last = p; });
    ASSERT_TRUE(PumpUntilIdle(client_));
    ASSERT_EQ(upReply.status, 200) << upReply.body << upReply.error;
    EXPECT_EQ(last.uploaded, static_cast<int64_t>(bytes.size()));

    HttpRequest down = Req("GET", store + "/" + UrlEncode("Levels/u1/big.bin") + "?alt=media",
                           {"Authorization: Firebase test:u1"});
    down.downloadFile = dir_ / "down.bin";
    HttpProgress got;
    HttpResponse downReply;
    client_.Send(
        down, [&](HttpResponse r) { downReply = std::move(r); },
        [&](const HttpProgress& p) { got = p; });
    ASSERT_TRUE(PumpUntilIdle(client_));
    ASSERT_TRUE(downReply.ok()) << downReply.status << downReply.error;
    EXPECT_TRUE(downReply.body.empty());
    EXPECT_EQ(test::ReadAll(dir_ / "down.bin"), bytes);
    EXPECT_EQ(got.downloaded, static_cast<int64_t>(bytes.size()));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "down.bin.part"));

    // A refused download writes no file; its error answer stays readable.
    down.url = store + "/" + UrlEncode("Levels/u1/missing.bin") + "?alt=media";
    down.downloadFile = dir_ / "missing.bin";
    HttpResponse missing = Fetch(client_, down);
    EXPECT_EQ(missing.status, 404);
    EXPECT_FALSE(missing.body.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing.bin.part"));
}

TEST_F(HttpClientBackendTest, ManyRequestsAtOnceAllComplete) {
    int done = 0;
    for (int i = 0; i < 40; ++i) {
        client_.Send(Req("PUT", base_ + "/n/" + std::to_string(i) + ".json?auth=test:u1", {},
                         std::to_string(i)),
                     [&](HttpResponse r) { done += r.status == 200; });
    }
    ASSERT_TRUE(PumpUntilIdle(client_));
    EXPECT_EQ(done, 40);
}

class HttpClientFaultTest : public ::testing::Test {
  protected:
    ScriptedHttpServer server_;
    HttpClient client_;
    test::TempDir dir_{"vh-net-"};
};

TEST_F(HttpClientFaultTest, ADroppedDownloadFailsAndLeavesNoFile) {
    server_.Set(
        "/cut",
        {"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'), false});
    HttpRequest r = Req("GET", server_.baseUrl() + "/cut");
    r.downloadFile = dir_.path() / "level.bin";
    HttpResponse reply = Fetch(client_, r);
    EXPECT_FALSE(reply.ok());
    EXPECT_FALSE(reply.error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "level.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "level.bin.part"));
    // The same answer held in memory fails alike.
    EXPECT_FALSE(Fetch(client_, Req("GET", server_.baseUrl() + "/cut")).transportOk());
}

TEST_F(HttpClientFaultTest, AStalledServerFailsWithinTheIdleLimit) {
    server_.Set("/silent", {"", true});
    server_.Set("/half", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true});
    for (const char* path : {"/silent", "/half"}) {
        HttpRequest r = Req("GET", server_.baseUrl() + path);
        r.idleTimeoutMs = 1000;
        auto start = Clock::now();
        HttpResponse reply = Fetch(client_, r);
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_FALSE(reply.transportOk()) << path;
        EXPECT_LT(seconds, 8.0) << path;
    }
}

TEST_F(HttpClientFaultTest, GarbageAnswersArriveAsTheyAreForTheCallerToRefuse) {
    server_.Set("/html",
                {ScriptedHttpServer::Answer(200, "text/html", "<html>oops</html>"), false});
    server_.Set(
        "/500",
        {ScriptedHttpServer::Answer(500, "application/json", "{\"error\":\"boom\"}"), false});
    server_.Set("/nonsense", {"this is not http\r\n\r\n", false});
    HttpResponse html = Fetch(client_, Req("GET", server_.baseUrl() + "/html"));
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.body, "<html>oops</html>");
    HttpResponse error = Fetch(client_, Req("GET", server_.baseUrl() + "/500"));
    EXPECT_EQ(error.status, 500);
    EXPECT_FALSE(error.ok());
    EXPECT_FALSE(Fetch(client_, Req("GET", server_.baseUrl() + "/nonsense")).ok());
}

TEST_F(HttpClientFaultTest, OversizedAnswersAreCutOff) {
    server_.Set(
        "/big",
        {ScriptedHttpServer::Answer(200, "application/json", std::string(200000, 'a')), false});
    HttpRequest r = Req("GET", server_.baseUrl() + "/big");
    r.maxBodyBytes = 1000;
    HttpResponse reply = Fetch(client_, r);
    EXPECT_FALSE(reply.transportOk());
    EXPECT_TRUE(reply.body.size() <= 1000);
}

TEST_F(HttpClientFaultTest, CancelEndsARunningRequestAtOnce) {
    server_.Set("/silent", {"", true});
    HttpResponse reply;
    HttpRequestId id =
        client_.Send(Req("GET", server_.baseUrl() + "/silent"), [&](HttpResponse r) { reply = r; });
    // Running: the server has the request and stalls.
    ASSERT_TRUE(ServerReceived(server_, 1)) << "the request never reached the server";
    auto start = Clock::now();
    client_.Cancel(id);
    ASSERT_TRUE(PumpUntilIdle(client_, 3000));
    EXPECT_TRUE(reply.cancelled);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
}

TEST_F(HttpClientFaultTest, NoServerAndForeignSchemesFailQuickly) {
    // A port nobody listens on: refused at once.
    HttpResponse refused = Fetch(client_, Req("GET", "http://127.0.0.1:1/x"));
    EXPECT_FALSE(refused.transportOk());
    // Only http and https are spoken, whatever a configuration names.
    HttpResponse file = Fetch(client_, Req("GET", "file:///etc/passwd"));
    EXPECT_FALSE(file.transportOk());
    EXPECT_TRUE(file.body.empty());
    // A plain server behind an https address is no TLS peer: the handshake fails.
    HttpRequest https = Req("GET", "https://127.0.0.1:" + server_.baseUrl().substr(17) + "/x");
    https.connectTimeoutMs = 1000;
    HttpResponse tls = Fetch(client_, https);
    EXPECT_FALSE(tls.transportOk());
}

// A server that cannot be reached or breaks off is told apart from an answer, a cancel and a
// failure on this machine: the player is told the service is unreachable only for the first.
TEST_F(HttpClientFaultTest, NoAnswerFromTheNetworkIsToldApartFromAnswersAndLocalFailures) {
    server_.Set("/cut", {"HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\nabc", false});
    server_.Set("/half", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true});
    server_.Set("/500", {ScriptedHttpServer::Answer(500, "text/plain", "boom"), false});
    server_.Set("/big",
                {ScriptedHttpServer::Answer(200, "text/plain", std::string(5000, 'a')), false});
    struct Case {
        const char* what;
        HttpRequest request;
        bool unreachable;
    } cases[] = {
        {"refused", Req("GET", "http://127.0.0.1:1/x"), true},
        {"cut off", Req("GET", server_.baseUrl() + "/cut"), true},
        {"stalled", Req("GET", server_.baseUrl() + "/half"), true},
        {"an error answer", Req("GET", server_.baseUrl() + "/500"), false},
        {"too large", Req("GET", server_.baseUrl() + "/big"), false},
        {"a foreign scheme", Req("GET", "file:///etc/passwd"), false},
        {"a missing upload file", Req("PUT", server_.baseUrl() + "/500"), false},
    };
    cases[2].request.idleTimeoutMs = 1000;
    cases[4].request.maxBodyBytes = 100;
    cases[6].request.uploadFile = dir_.path() / "no such file";
    for (auto& c : cases) {
        HttpResponse reply = Fetch(client_, c.request);
        EXPECT_EQ(reply.unreachable, c.unreachable) << c.what << ": " << reply.error;
        EXPECT_TRUE(!reply.unreachable || !reply.transportOk()) << c.what;
    }
    HttpResponse cancelled;
    server_.Set("/silent", {"", true});
    HttpRequestId id = client_.Send(Req("GET", server_.baseUrl() + "/silent"),
                                    [&](HttpResponse r) { cancelled = r; });
    client_.Cancel(id);
    ASSERT_TRUE(PumpUntilIdle(client_, 3000));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.unreachable);
}

TEST(HttpClientLifetimeTest, DestroyingTheClientWithRequestsRunningDoesNotHang) {
    ScriptedHttpServer server;
    server.Set("/silent", {"", true});
    Clock::time_point start;
    {
        HttpClient client;
        for (int i = 0; i < 5; ++i)
            client.Send(Req("GET", server.baseUrl() + "/silent"), [](HttpResponse) {});
        // All running: the server has every request and stalls on each.
        ASSERT_TRUE(ServerReceived(server, 5)) << server.requests() << " of 5 reached the server";
        start = Clock::now();
    }
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
}

TEST(UrlEncodeTest, KeepsOnlyUnreservedBytes) {
    EXPECT_EQ(UrlEncode("Levels/u 1/a+b.txt"), "Levels%2Fu%201%2Fa%2Bb.txt");
    EXPECT_EQ(UrlEncode("aZ09-._~"), "aZ09-._~");
    EXPECT_EQ(UrlEncode("\xc3\xa9"), "%C3%A9");
}

}  // namespace
}  // namespace vh::net
