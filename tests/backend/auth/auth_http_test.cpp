// The accounts service inside the whole backend, over real HTTP on loopback: the operations as
// a client sends them, the pages a browser opens from a mail, and the ID tokens it issues
// opening the database.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "auth_fixture.h"
#include "backend/backend.h"
#include "backend/backend_test_support.h"

namespace vh::backend::test {
namespace {

using vh::backend::testing::Client;
using vh::backend::testing::Reply;

class AuthOverHttp : public ::testing::Test {
  protected:
    static constexpr const char* kKey = "http-key";

    void SetUp() override {
        dir_ = MakeTempDir("varnhold_auth_http_");
        BackendConfig config;
        config.dataDir = dir_ / "data";
        config.port = 0;
        config.apiKey = kKey;
        config.workerThreads = 4;
        backend_ = std::make_unique<Backend>(config);
        std::string error;
        ASSERT_TRUE(backend_->Start(&error)) << error;
        client_ = std::make_unique<Client>(backend_->baseUrl());
    }
    void TearDown() override {
        client_.reset();
        backend_.reset();
        std::filesystem::remove_all(dir_);
    }

    Reply Op(const std::string& op, const json& body, const std::string& key = kKey) {
        return client_->Post("/identitytoolkit.googleapis.com/v1/accounts:" + op + "?key=" + key,
                             body.dump(), {"Content-Type: application/json"});
    }

    // The link of the newest mail in the outbox, as a path and query on this server.
    std::string NewestLink() {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "data" / "outbox")) {
            if (entry.path().extension() == ".eml")
                files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        if (files.empty())
            return "";
        std::string mail = ReadAll(files.back());
        std::string base = backend_->baseUrl();
        std::size_t at = mail.find(base + "/__/auth/action?");
        if (at == std::string::npos)
            return "";
        return mail.substr(at + base.size(), mail.find("\r\n", at) - at - base.size());
    }

    std::filesystem::path dir_;
    std::unique_ptr<Backend> backend_;
    std::unique_ptr<Client> client_;
};

TEST_F(AuthOverHttp, EachOperationAnswersAsTheRealService) {
    Reply up = Op("signUp", {{"email", "http@example.com"},
                             {"password", "http-password"},
                             {"returnSecureToken", true}});
    ASSERT_EQ(up.status, 200) << up.body;
    std::string idToken = up.Json()["idToken"];
    std::string refresh = up.Json()["refreshToken"];
    EXPECT_NE(up.Header("content-type").find("application/json"), std::string::npos);

    struct Case {
        std::string op;
        json body;
        long status;
        std::string message;  // of the error; empty for a success
    };
    const std::vector<Case> cases = {
        {"signUp",
         {{"email", "http@example.com"}, {"password", "http-password"}},
         400,
         "EMAIL_EXISTS"},
        {"signUp",
         {{"email", "weak@example.com"}, {"password", "123"}},
         400,
         "WEAK_PASSWORD : Password should be at least 6 characters"},
        {"signInWithPassword",
         {{"email", "http@example.com"}, {"password", "wrong-one"}},
         400,
         "INVALID_PASSWORD"},
        {"signInWithPassword",
         {{"email", "nobody@example.com"}, {"password", "x"}},
         400,
         "EMAIL_NOT_FOUND"},
        {"signInWithPassword",
         {{"email", "http@example.com"}, {"password", "http-password"}},
         200,
         ""},
        {"lookup", {{"idToken", idToken}}, 200, ""},
        {"lookup", {{"idToken", "nonsense"}}, 400, "INVALID_ID_TOKEN"},
        {"update", {{"idToken", idToken}, {"displayName", "Ace"}}, 200, ""},
        {"sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", idToken}}, 200, ""},
        {"sendOobCode",
         {{"requestType", "PASSWORD_RESET"}, {"email", "nobody@example.com"}},
         400,
         "EMAIL_NOT_FOUND"},
        {"resetPassword", {{"oobCode", "made-up"}}, 400, "INVALID_OOB_CODE"},
        {"update", {{"oobCode", "made-up"}}, 400, "INVALID_OOB_CODE"},
    };
    for (const Case& c : cases) {
        Reply r = Op(c.op, c.body);
        EXPECT_EQ(r.status, c.status) << c.op << " " << c.body.dump() << " -> " << r.body;
        json body = r.Json();
        if (c.message.empty()) {
            EXPECT_FALSE(body.contains("error")) << c.op << " " << r.body;
        } else {
            EXPECT_EQ(body["error"]["message"], c.message) << c.op;
            EXPECT_EQ(body["error"]["code"], 400) << c.op;
        }
    }
    EXPECT_EQ(Op("lookup", {{"idToken", idToken}}).Json()["users"][0]["displayName"], "Ace");

    Reply wrongKey = Op("lookup", {{"idToken", idToken}}, "not-the-key");
    EXPECT_EQ(wrongKey.status, 400);
    EXPECT_EQ(wrongKey.Json()["error"]["message"],
              "API key not valid. Please pass a valid API key.");

    Reply renewed =
        client_->Post("/securetoken.googleapis.com/v1/token?key=" + std::string(kKey),
                      "grant_type=refresh_token&refresh_token=" + Client::Escape(refresh),
                      {"Content-Type: application/x-www-form-urlencoded"});
    ASSERT_EQ(renewed.status, 200) << renewed.body;
    EXPECT_EQ(renewed.Json()["refresh_token"], refresh);
    EXPECT_EQ(renewed.Json()["user_id"], up.Json()["localId"]);

    Reply gone = Op("delete", {{"idToken", idToken}});
    EXPECT_EQ(gone.status, 200) << gone.body;
    EXPECT_EQ(Op("lookup", {{"idToken", idToken}}).Json()["error"]["message"], "USER_NOT_FOUND");
}

TEST_F(AuthOverHttp, MailLinksWorkInABrowser) {
    Reply up = Op("signUp", {{"email", "browser@example.com"}, {"password", "first-password"}});
    ASSERT_EQ(up.status, 200) << up.body;
    std::string idToken = up.Json()["idToken"];

    ASSERT_EQ(Op("sendOobCode", {{"requestType", "VERIFY_EMAIL"}, {"idToken", idToken}}).status,
              200);
    std::string verify = NewestLink();
    ASSERT_FALSE(verify.empty());
    Reply page = client_->Get(verify);
    EXPECT_EQ(page.status, 200) << page.body;
    EXPECT_NE(page.Header("content-type").find("text/html"), std::string::npos);
    EXPECT_EQ(page.Header("cache-control"), "no-store");
    EXPECT_EQ(Op("lookup", {{"idToken", idToken}}).Json()["users"][0]["emailVerified"], true);
    EXPECT_EQ(client_->Get(verify).status, 400);

    ASSERT_EQ(
        Op("sendOobCode", {{"requestType", "PASSWORD_RESET"}, {"email", "browser@example.com"}})
            .status,
        200);
    std::string reset = NewestLink();
    Reply form = client_->Get(reset);
    ASSERT_EQ(form.status, 200) << form.body;
    std::size_t code = reset.find("oobCode=") + 8;
    std::string oobCode = reset.substr(code, reset.find('&', code) - code);
    // What the browser posts from the form.
    Reply done = client_->Post("/__/auth/action",
                               "mode=resetPassword&oobCode=" + oobCode + "&apiKey=" + kKey +
                                   "&newPassword=second%20password",
                               {"Content-Type: application/x-www-form-urlencoded"});
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(Op("signInWithPassword",
                 {{"email", "browser@example.com"}, {"password", "second password"}})
                  .status,
              200);
}

TEST_F(AuthOverHttp, IdTokensOpenTheDatabaseForTheirOwner) {
    Reply a = Op("signUp", {{"email", "owner@example.com"}, {"password", "owner-password"}});
    Reply b = Op("signUp", {{"email", "other@example.com"}, {"password", "other-password"}});
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    std::string uid = a.Json()["localId"];
    std::string record = R"({"username":"Owner","email":"owner@example.com"})";
    auto put = [&](const std::string& token) {
        return client_->Put("/users/" + uid + ".json?auth=" + token, record).status;
    };
    EXPECT_EQ(put(a.Json()["idToken"]), 200);
    EXPECT_EQ(put(b.Json()["idToken"]), 403);
    EXPECT_EQ(put("not-a-token"), 401);
    // Another player reads the name, not the record with its address.
    std::string other = b.Json()["idToken"].get<std::string>();
    EXPECT_EQ(client_->Get("/users/" + uid + ".json?auth=" + other).status, 403);
    EXPECT_EQ(client_->Get("/users/" + uid + "/username.json?auth=" + other).body, "\"Owner\"");
    // A deleted account's token opens nothing.
    ASSERT_EQ(Op("delete", {{"idToken", a.Json()["idToken"]}}).status, 200);
    EXPECT_EQ(put(a.Json()["idToken"]), 401);
}

// Sign-ups over HTTP, counted by the connection's peer address.
class SignUpLimitOverHttp : public vh::backend::testing::BackendFixture {
  protected:
    void Configure(BackendConfig& config) override {
        config.publicBaseUrl = publicUrl_;
        config.signUpsPerMinute = perMinute_;
    }
    // How many of `tries` sign-ups in a row are taken before the first refusal.
    int Taken(const std::string& prefix, int tries) {
        for (int i = 0; i < tries; ++i) {
            json body = {{"email", prefix + std::to_string(i) + "@example.com"},
                         {"password", "secret-1"}};
            Reply r = client().Post("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
                                    body.dump());
            if (r.status != 200) {
                EXPECT_EQ(r.Json()["error"]["message"].get<std::string>().rfind(
                              "TOO_MANY_ATTEMPTS_TRY_LATER : ", 0),
                          0u)
                    << r.body;
                return i;
            }
        }
        return tries;
    }
    std::string publicUrl_;
    std::optional<int> perMinute_;
};

TEST_F(SignUpLimitOverHttp, ABackendOthersReachLimitsThemUnlessToldANumber) {
    // Behind a proxy with a public URL: five a minute by default.
    publicUrl_ = "https://levels.example.org";
    StartBackend();
    EXPECT_EQ(Taken("a", 8), 5);
    // Only this machine reaches it: no limit unless asked for one.
    publicUrl_.clear();
    RestartBackend();
    EXPECT_EQ(Taken("b", 8), 8);
    perMinute_ = 2;
    RestartBackend();
    EXPECT_EQ(Taken("c", 8), 2);
}

}  // namespace
}  // namespace vh::backend::test
