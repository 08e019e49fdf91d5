// The assembled backend with its own accounts service: an ID token from signing up opens the
// database and the file store to that user and no other, as the game uses them.

#include "backend/backend_test_support.h"

namespace vh::backend::testing {
namespace {

class AccountsSeamTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir("vh-backend-");
        BackendConfig config;
        config.dataDir = dir_ / "data";
        config.port = 0;
        config.apiKey = "local-key";
        backend_ = std::make_unique<Backend>(config);
        std::string error;
        ASSERT_TRUE(backend_->Start(&error)) << error;
    }
    void TearDown() override {
        backend_.reset();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    std::unique_ptr<Backend> backend_;
};

TEST_F(AccountsSeamTest, SignedUpUserReachesOwnNodesOnly) {
    Client c(backend_->baseUrl());
    Reply signUp = c.Post("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=local-key",
                          R"({"email": "eve@example.com", "password": "secret-123", "returnSecureToken": true})",
                          {"Content-Type: application/json"});
    ASSERT_EQ(signUp.status, 200) << signUp.body;
    std::string uid = signUp.Json()["localId"];
    std::string token = signUp.Json()["idToken"];

    json user = {{"username", "Eve"}, {"email", "eve@example.com"}, {"totalContent", 0}, {"rank", 0},
                 {"todayContent", 0}, {"lastUploadTime", -1}, {"dailyUploadLimit", 10}};
    EXPECT_EQ(c.Put("/users/" + uid + ".json?auth=" + token, user.dump()).status, 200);
    EXPECT_EQ(c.Put("/users/someone-else.json?auth=" + token, user.dump()).status, 403);
    EXPECT_EQ(c.Get("/users/" + uid + "/username.json?auth=" + token).body, "\"Eve\"");
    EXPECT_EQ(c.Get("/users.json?auth=" + token + "x").status, 401);

    std::string o = "/v0/b/" + backend_->storageBucket() + "/o";
    std::string name = Client::Escape("Levels/" + uid + "/" + uid + "_L/LevelData.bytes");
    EXPECT_EQ(c.Post(o + "?name=" + name, "bytes", {"Authorization: Firebase " + token}).status, 200);
    EXPECT_EQ(c.Post(o + "?name=" + Client::Escape("Levels/other/x"), "b", {"Authorization: Firebase " + token}).status,
              403);
    EXPECT_EQ(c.Get(o + "/" + name + "?alt=media", {"Authorization: Bearer " + token}).body, "bytes");
}

TEST_F(AccountsSeamTest, TokensOfLongNamesWorkAndDeletedAccountsAreToldSo) {
    Client c(backend_->baseUrl());
    const std::string signUp = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=local-key";
    auto body = [](const std::string& email, const std::string& name) {
        return json{{"email", email}, {"password", "secret-123"}, {"displayName", name}, {"returnSecureToken", true}}
            .dump();
    };
    // The longest name still gives a token the database and the file store take.
    Reply longest = c.Post(signUp, body("long@example.com", std::string(256, 'n')));
    ASSERT_EQ(longest.status, 200) << longest.body.substr(0, 300);
    std::string uid = longest.Json()["localId"];
    std::string token = longest.Json()["idToken"];
    EXPECT_EQ(c.Get("/users/" + uid + ".json?auth=" + token).status, 200);
    std::string o = "/v0/b/" + backend_->storageBucket() + "/o";
    EXPECT_EQ(c.Post(o + "?name=" + Client::Escape("Levels/" + uid + "/f"), "b", {"Authorization: Firebase " + token})
                  .status,
              200);
    Reply huge = c.Post(signUp, body("huge@example.com", std::string(100'000, 'n')));
    EXPECT_EQ(huge.status, 400);
    EXPECT_EQ(huge.Json()["error"]["message"].get<std::string>().rfind("INVALID_DISPLAY_NAME", 0), 0u) << huge.body;

    Reply deleted = c.Post("/identitytoolkit.googleapis.com/v1/accounts:delete?key=local-key",
                           json{{"idToken", token}}.dump());
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    Reply after = c.Get("/users.json?auth=" + token);
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.Json()["error"],
              "There is no user record corresponding to this identifier. The user may have been deleted.");
}

}  // namespace
}  // namespace vh::backend::testing
