// The one-shot redirect listener over real loopback HTTP: only a GET of its path, addressed to
// it, from no foreign origin and with the sign-in's state, ends the wait; everything else is
// answered and ignored. And the browser launcher hands a URL over as one argument, with no
// shell in between.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/backend_test_support.h"
#include "engine/net/loopback_redirect.h"
#include "test_files.h"

namespace vh::net {
namespace {

using backend::testing::Client;
using backend::testing::Reply;

TEST(LoopbackRedirectListenerTest, IgnoresEveryRequestButTheRedirectOfItsOwnSignIn) {
    LoopbackRedirectListener listener;
    std::string error;
    ASSERT_TRUE(listener.Start("/signin", "the-state", &error)) << error;
    std::string base = "http://127.0.0.1:" + std::to_string(listener.port());
    EXPECT_EQ(listener.redirectUri(), base + "/signin");
    Client browser(base);
    struct Case {
        const char* what;
        std::string method, target;
        std::vector<std::string> headers;
        long status;
    };
    std::vector<Case> cases = {
        {"wrong state", "GET", "/signin?code=c1&state=other-state", {}, 400},
        {"no state", "GET", "/signin?code=c1", {}, 400},
        {"state differing in case", "GET", "/signin?code=c1&state=THE-STATE", {}, 400},
        {"another path", "GET", "/favicon.ico", {}, 404},
        {"a POST", "POST", "/signin?code=c1&state=the-state", {}, 404},
        {"a script of another site", "GET", "/signin?code=c1&state=the-state",
         {"Origin: https://evil.example"}, 400},
        {"another host name (DNS rebinding)", "GET", "/signin?code=c1&state=the-state",
         {"Host: evil.example:" + std::to_string(listener.port())}, 400},
        {"another port", "GET", "/signin?code=c1&state=the-state", {"Host: 127.0.0.1:1"}, 400},
    };
    for (const Case& c : cases) {
        Reply r = browser.Send(c.method, c.target, c.method == "POST" ? "x" : "", c.headers);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_FALSE(listener.Result()) << c.what;
    }
    EXPECT_EQ(listener.ignored(), int(cases.size()));

    Reply good = browser.Get("/signin?code=the%2Fcode&state=the-state&scope=openid+email");
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.Header("cache-control"), "no-store");
    auto result = listener.Result();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["code"], "the/code");
    EXPECT_EQ((*result)["scope"], "openid email");
    // One-shot: nothing answers afterwards.
    listener.Stop();
    EXPECT_EQ(browser.Get("/signin?code=c2&state=the-state").status, -1);
}

TEST(LoopbackRedirectListenerTest, AnIdleConnectionDoesNotHoldUpTheRedirect) {
    LoopbackRedirectListener listener;
    std::string error;
    ASSERT_TRUE(listener.Start("/signin", "s", &error)) << error;
    // A browser's speculative connection that never sends a request.
    int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(listener.port()));
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    Client browser("http://127.0.0.1:" + std::to_string(listener.port()));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(browser.Get("/signin?error=access_denied&state=s").status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_TRUE(listener.Result());
    EXPECT_EQ((*listener.Result())["error"], "access_denied");
    ::close(idle);
}

TEST(LaunchProgramTest, TheUrlReachesTheProgramAsOneArgumentAndNoShellRunsIt) {
    std::filesystem::path dir = test::MakeTempDir("vh-launch-");
    std::filesystem::path script = dir / "browser";
    std::filesystem::path out = dir / "argument";
    std::filesystem::path marker = dir / "pwned";
    {
        std::ofstream s(script);
        s << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << ".tmp'\nmv '"
          << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    ::chmod(script.c_str(), 0700);
    std::string url = "http://127.0.0.1:1/a?x=1&y=$(touch " + marker.string() + ")`touch " +
                      marker.string() + "`;touch " + marker.string() + " 'q' \"d\" | >";
    std::string error;
    ASSERT_TRUE(LaunchProgram(script.string(), url, &error)) << error;
    for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::ReadAll(out), "1|" + url);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(LaunchProgram((dir / "no-such-browser").string(), url, &error));
    EXPECT_NE(error.find("cannot start"), std::string::npos);
    EXPECT_EQ(error.find("touch"), std::string::npos) << "the URL is not repeated in the reason";
    EXPECT_FALSE(LaunchProgram("   ", url, &error));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vh::net
