// The operator's side of a backend: the token that passes the rules, and the sample levels a new
// backend is given. Real backend over loopback.
#include <sys/stat.h>

#include <filesystem>

#include "backend/admin_token.h"
#include "backend/sample_levels.h"
#include "backend/backend_test_support.h"

namespace vh::backend::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToken = "operator-0123456789abcdef";
const std::string kBucket = "/v0/b/varnhold-local.appspot.com/o";

class OperatorTokenTest : public BackendFixture {
protected:
    void Configure(BackendConfig& config) override { config.adminToken = kToken; }
};

TEST_F(OperatorTokenTest, TheTokenPassesTheRulesAndAnyOtherTokenIsNoTokenAtAll) {
    StartBackend();
    // A level of Ann's, with a report of Bob's, put there as players would.
    ASSERT_EQ(client().Put(Db("/users/ann", "ann"), R"({"username": "Ann", "email": "a@example.com"})").status, 200);
    ASSERT_EQ(client().Post(kBucket + "?name=Levels/ann/ann_Fort/level_data.txt", "cells",
                            {"Authorization: Firebase test:ann"})
                  .status,
              200);

    struct Case {
        std::string what, method, target, body;
        int withToken;  // the status the operator gets
    } cases[] = {
        {"a read of what no one may read", "GET", "/reports.json", "", 200},
        {"a write the rules refuse", "PUT", "/content/List/ann_Fort/contentName.json", "\"Taken\"", 200},
        {"a removal of someone else's record", "DELETE", "/users/ann.json", "", 200},
        {"a listing of the file store", "GET", kBucket + "?prefix=Levels/", "", 200},
        {"a download without the download token", "GET", kBucket + "/Levels%2Fann%2Fann_Fort%2Flevel_data.txt?alt=media", "", 200},
        {"an upload into Ann's folder", "POST", kBucket + "?name=Levels/ann/ann_Fort/Preview.jpg", "jpeg", 200},
        {"a removal of Ann's file", "DELETE", kBucket + "/Levels%2Fann%2Fann_Fort%2Flevel_data.txt", "", 204},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply none = client().Send(c.method, c.target, c.body);
        Reply wrong = client().Send(c.method, c.target, c.body, {std::string("Authorization: Bearer ") + kToken + "x"});
        Reply shorter = client().Send(c.method, c.target, c.body, {"Authorization: Bearer operator"});
        Reply asFirebase = client().Send(c.method, c.target, c.body, {std::string("Authorization: Firebase ") + kToken});
        EXPECT_GE(none.status, 400);
        for (const Reply* r : {&wrong, &shorter}) {
            EXPECT_EQ(r->status, none.status);
            EXPECT_EQ(r->body, none.body);
        }
        // Only as a bearer token: under the ID token's scheme it is a token that does not check.
        EXPECT_GE(asFirebase.status, 400);
        Reply right = client().Send(c.method, c.target, c.body, {std::string("Authorization: Bearer ") + kToken});
        EXPECT_EQ(right.status, c.withToken) << right.body;
    }
    // The operator's writes did happen.
    EXPECT_EQ(client().Get(Db("/users/ann", "ann")).body, "null");
    EXPECT_EQ(client().Get(Db("/content/List/ann_Fort/contentName", "ann")).body, "\"Taken\"");
    // A signed-in player's request with a wrong operator's token is the player's request.
    Reply plain = client().Put(Db("/reports/ann_Fort/bob", "bob"), R"({"reason": "spam", "time": 1})");
    Reply wrong = client().Put(Db("/reports/ann_Fort/bob", "bob"), R"({"reason": "spam", "time": 1})",
                               {"Authorization: Bearer nope-nope-nope-nope"});
    EXPECT_EQ(plain.status, 403);
    EXPECT_EQ(wrong.status, plain.status);
    EXPECT_EQ(wrong.body, plain.body);
}

TEST_F(BackendFixture, WithoutAnOperatorsTokenNoBearerTokenPasses) {
    StartBackend();
    Reply none = client().Get("/reports.json");
    for (const char* header : {"Authorization: Bearer ", "Authorization: Bearer x", "Authorization: Bearer  "}) {
        Reply r = client().Get("/reports.json", {header});
        EXPECT_EQ(r.status, none.status) << header;
        EXPECT_EQ(r.body, none.body) << header;
    }
    EXPECT_EQ(none.status, 401);
}

TEST(AdminTokenFile, OnlyAnOwnersFileWithALongEnoughTokenIsTaken) {
    fs::path dir = MakeTempDir("vh-admin-token-");
    struct Case {
        std::string text;
        mode_t mode;
        const char* refusal;  // null: taken
    } cases[] = {
        {"operator-0123456789\n", 0600, nullptr},
        {"operator-0123456789\r\nsecond line\n", 0400, nullptr},
        {"operator-0123456789\n", 0640, "chmod 600"},
        {"operator-0123456789\n", 0604, "mode 0604"},
        {"operator-0123456789\n", 0620, "may be read or changed by other users"},
        {"short\n", 0600, "shorter than 16"},
        {"", 0600, "cannot read a token"},
        {"operator 0123456789\n", 0600, "spaces or control characters"},
    };
    int n = 0;
    for (const auto& c : cases) {
        fs::path file = dir / ("token" + std::to_string(n++));
        WriteAll(file, c.text);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        std::string token, error;
        bool ok = ReadAdminTokenFile(file, &token, &error);
        EXPECT_EQ(ok, c.refusal == nullptr) << file << ": " << error;
        if (ok) {
            EXPECT_EQ(token, "operator-0123456789");
        } else {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(error.find("0123456789"), std::string::npos) << "the token shows: " << error;
        }
    }
    std::string token, error;
    EXPECT_FALSE(ReadAdminTokenFile(dir / "missing", &token, &error));
    EXPECT_FALSE(ReadAdminTokenFile(dir, &token, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    fs::remove_all(dir);
}

TEST(AdminTokenFile, ComparesWholeTokensOnly) {
    EXPECT_TRUE(IsAdminToken("operator-0123456789", "operator-0123456789"));
    EXPECT_FALSE(IsAdminToken("operator-0123456789", "operator-012345678"));
    EXPECT_FALSE(IsAdminToken("operator-0123456789", "operator-01234567890"));
    EXPECT_FALSE(IsAdminToken("operator-0123456789", ""));
    EXPECT_FALSE(IsAdminToken("", ""));
}

// A backend whose data dir is new gets the sample levels of the game's assets.
class SampleLevelsTest : public BackendFixture {
protected:
    void Configure(BackendConfig& config) override {
        // The samples' account signs in with the accounts service's own tokens.
        config.tokenVerifier = nullptr;
        config.adminToken = kToken;
        config.sampleLevelsDir = samples_;
    }
    json Read(const std::string& path) {
        return client().Get(path + ".json", {std::string("Authorization: Bearer ") + kToken}).Json();
    }
    fs::path samples_ = fs::path(VARNHOLD_SOURCE_DIR) / "assets" / "levels" / "samples";
};

TEST_F(SampleLevelsTest, ANewBackendHasTheSamplesOnceByARealAccountNobodyCanSignInAs) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(samples_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 4u);
    ASSERT_LE(names.size(), 6u);

    StartBackend();
    json list = Read("/content/List");
    ASSERT_TRUE(list.is_object()) << list;
    ASSERT_EQ(list.size(), names.size());
    std::string creator;
    int64_t index = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const json* record = nullptr;
        for (const auto& [id, r] : list.items()) {
            if (r.value("contentName", "") == name) record = &r;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ((*record)["indexNumber"], ++index);  // in name order
        EXPECT_EQ((*record)["creatorName"], kSampleCreatorName);
        creator = (*record)["creatorID"];
        EXPECT_EQ((*record)["contentID"], creator + "_" + name);
        EXPECT_EQ((*record)["filePathes"].size(), 3u);
        // The preview downloads with its download token, as a player's browser fetches it.
        std::string preview = (*record)["previewPath"];
        json meta = client().Get(kBucket + "/" + Client::Escape(preview),
                                 {std::string("Authorization: Bearer ") + kToken})
                        .Json();
        Reply bytes = client().Get(kBucket + "/" + Client::Escape(preview) + "?alt=media&token=" +
                                   meta.value("downloadTokens", ""));
        EXPECT_EQ(bytes.status, 200);
        EXPECT_TRUE(bytes.body == vh::test::ReadAll(samples_ / name / "Preview.jpg"))
            << bytes.body.size() << " bytes: " << bytes.body.substr(0, 200);
    }
    EXPECT_EQ(Read("/content/total_count"), names.size());
    EXPECT_EQ(Read("/content/available_count"), names.size());
    EXPECT_EQ(Read("/content/ids").size(), names.size());
    json user = Read("/users/" + creator);
    EXPECT_EQ(user["username"], kSampleCreatorName);
    EXPECT_EQ(user["totalContent"], names.size());
    // A real account: known to the accounts service, and its password is nobody's.
    Reply lookup = client().Post("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k",
                                 json{{"email", kSampleCreatorEmail}, {"password", ""}}.dump());
    EXPECT_EQ(lookup.status, 400);
    Reply exists = client().Post("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k",
                                 json{{"email", kSampleCreatorEmail}, {"password", "secret-1"}}.dump());
    EXPECT_NE(exists.body.find("EMAIL_EXISTS"), std::string::npos) << exists.body;

    // A player's removal and a restart: the samples are not given again.
    std::string first = creator + "_" + names[0];
    ASSERT_EQ(client().Delete("/content/List/" + Client::Escape(first) + ".json",
                              {std::string("Authorization: Bearer ") + kToken})
                  .status,
              200);
    RestartBackend();
    EXPECT_EQ(Read("/content/List").size(), names.size() - 1);
    EXPECT_EQ(Read("/content/total_count"), names.size());
}

TEST_F(SampleLevelsTest, NoFolderMeansAnEmptyBackendAndOtherEntriesAreLeftOut) {
    samples_ = dir_ / "samples";
    fs::create_directories(samples_ / "Not a level");
    WriteAll(samples_ / "stray.txt", "x");
    fs::create_directories(samples_ / "Bad.Name");
    WriteAll(samples_ / "Bad.Name" / "level_data.txt", "x");
    StartBackend();
    EXPECT_TRUE(Read("/content").is_null());
    EXPECT_TRUE(Read("/users").is_null());
}

}  // namespace
}  // namespace vh::backend::testing
