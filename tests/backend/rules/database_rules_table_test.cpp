// The shipped database rules, node by node: which requests they allow and which they refuse,
// over real HTTP against a seeded database. The cases run in order; allowed writes change the
// state later cases see.

#include "backend/backend_test_support.h"
#include "backend/rules/default_rules.h"

namespace vh::backend::testing {
namespace {

struct Case {
    const char* method;
    std::string path;
    const char* uid;  // "" = no token
    std::string body;
    int status;
};

json Record(const std::string& uid, const std::string& name, int index) {
    std::string id = uid + "_" + name;
    return {{"indexNumber", index},     {"contentID", id},       {"contentName", name},
            {"creatorID", uid},         {"creatorName", uid},    {"filePathes", {"Levels/" + uid + "/" + id + "/a.bytes"}},
            {"previewPath", ""},        {"rating", 0},           {"ratingCount", 0},
            {"rank", 0}};
}

json User(const std::string& name, int today = 0, json lastUpload = -1) {
    return {{"username", name}, {"email", name + "@example.com"}, {"totalContent", today}, {"rank", 0},
            {"todayContent", today}, {"lastUploadTime", std::move(lastUpload)}, {"dailyUploadLimit", 10}};
}

const json kServerTime = {{".sv", "timestamp"}};

class DatabaseRulesTableTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        // Seed with open rules, then serve the same data under the shipped rules.
        StartBackend(R"({"rules": {".read": true, ".write": true}})");
        // quinn has used up the day's uploads just now, nina has one left, and wendy's ten
        // are more than a day old.
        json seed = {{"users", {{"alice", User("alice")}, {"bob", User("bob")}, {"quinn", User("quinn", 10, kServerTime)},
                                {"nina", User("nina", 9, kServerTime)}, {"wendy", User("wendy", 10, 1000)}}},
                     {"content", {{"total_count", 2}, {"available_count", 1}, {"ids", {1}},
                                  {"List", {{"alice_Level", Record("alice", "Level", 1)},
                                            {"alice_Stats", Record("alice", "Stats", 2)},
                                            {"quinn_Old", Record("quinn", "Old", 2)}}}}},
                     {"ratings", {{"alice_Level", {{"carol", {{"rating", 2}}}, {"bob", {{"rating", 5}}}}}}}};
        ASSERT_EQ(client().Put("/.json", seed.dump()).status, 200);
        RestartBackend();
    }

    void Run(const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            Reply r = client().Send(c.method, Db(c.path, c.uid), c.body);
            EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " as '" << c.uid << "' " << c.body
                                          << " -> " << r.body;
        }
    }
};

TEST_F(DatabaseRulesTableTest, Users) {
    std::string umlauts200, emoji100, emoji101;
    for (int i = 0; i < 200; ++i) umlauts200 += "\xC3\xA4";  // 2 bytes, 1 UTF-16 unit each
    for (int i = 0; i < 100; ++i) emoji100 += "\xF0\x9F\x98\x80";  // 4 bytes, 2 units each
    emoji101 = emoji100 + "\xF0\x9F\x98\x80";
    Run({
        // A deep write is checked against the record it lands in: no partial user records.
        {"PUT", "/users/carol/totalContent", "carol", "1", 403},
        {"PATCH", "/users/carol", "carol", R"({"rank": 0})", 403},
        {"GET", "/users/alice", "", "", 401},
        {"GET", "/users/alice", "bob", "", 200},
        {"PUT", "/users/bob", "bob", User("bob").dump(), 200},
        {"PUT", "/users/alice", "bob", User("x").dump(), 403},
        {"DELETE", "/users/alice", "bob", "", 403},
        {"PUT", "/users/bob", "", User("bob").dump(), 401},
        {"PUT", "/users/bob", "bob", R"({"username": "bob"})", 403},
        {"PUT", "/users/bob/username", "bob", "5", 403},
        {"PUT", "/users/bob/username", "bob", R"("Bobby")", 200},
        // Names are limited to 200 characters as the rules language counts them (UTF-16 units).
        {"PUT", "/users/bob/username", "bob", json(umlauts200).dump(), 200},
        {"PUT", "/users/bob/username", "bob", json(umlauts200 + "a").dump(), 403},
        {"PUT", "/users/bob/username", "bob", json(emoji100).dump(), 200},
        {"PUT", "/users/bob/username", "bob", json(emoji101).dump(), 403},
        {"PATCH", "/users/bob", "bob", R"({"username": "B", "email": "b@example.com"})", 200},
        {"PUT", "/users/bob/extra", "bob", "1", 403},
        {"PUT", "/users/bob/totalContent", "bob", "-1", 403},
        {"PUT", "/users/bob/totalContent", "bob", "1", 200},
        {"PUT", "/users/alice/totalContent", "bob", "9", 403},
        {"PUT", "/users/alice/todayContent", "bob", "0", 403},
        {"PUT", "/users/bob/lastUploadTime", "bob", R"({".sv": "timestamp"})", 200},
        {"PUT", "/users/bob/lastUploadTime", "bob", "99999999999999", 403},
        {"PUT", "/users/bob/dailyUploadLimit", "bob", "10", 200},
        // Anyone signed in moves a creator's rank by one rating's points, never below 0.
        {"PUT", "/users/alice/rank", "bob", "2", 200},
        {"PUT", "/users/alice/rank", "bob", "7", 403},
        {"PUT", "/users/alice/rank", "bob", "-1", 403},
        {"PUT", "/users/alice/rank", "bob", R"("2")", 403},
        {"PUT", "/users/alice/rank", "bob", "0", 200},
        {"PUT", "/users/ghost/rank", "bob", "1", 403},
        {"PUT", "/users/alice/rank", "", "1", 401},
    });
}

TEST_F(DatabaseRulesTableTest, Counters) {
    Run({
        {"PUT", "/content/total_count", "bob", "3", 200},
        {"PUT", "/content/total_count", "bob", "5", 403},
        {"PUT", "/content/total_count", "bob", "3", 403},
        {"PUT", "/content/total_count", "bob", R"("4")", 403},
        {"DELETE", "/content/total_count", "bob", "", 403},
        {"PUT", "/content/total_count", "", "4", 401},
        {"PUT", "/content/available_count", "bob", "2", 200},
        {"PUT", "/content/available_count", "bob", "0", 200},
        {"PUT", "/content/available_count", "bob", "-1", 403},
        {"PUT", "/content/available_count", "bob", "99", 403},
        {"PUT", "/content/available_count", "bob", "true", 403},
        {"DELETE", "/content/available_count", "bob", "", 403},
        {"PUT", "/content/ids", "bob", "[1, 3]", 200},
        {"PUT", "/content/ids", "bob", "[1, 9]", 403},
        {"PUT", "/content/ids", "bob", R"(["x"])", 403},
        {"PUT", "/content/ids", "bob", "[0]", 403},
        {"PUT", "/content/ids", "bob", "[1.5]", 403},
        // The list is kept whole: no wiping it, no gaps, no keys that are not positions.
        {"DELETE", "/content/ids", "bob", "", 403},
        {"PUT", "/content/ids", "bob", "null", 403},
        {"PUT", "/content/ids", "bob", "[]", 403},
        {"PATCH", "/content/ids", "bob", R"({"0": null, "1": null})", 403},
        {"DELETE", "/content/ids/0", "bob", "", 403},
        {"PUT", "/content/ids", "bob", R"({"1": 3})", 403},
        {"PUT", "/content/ids/x", "bob", "1", 403},
        {"PUT", "/content/ids/01", "bob", "1", 403},
        // What the upload and removal flows do: append, drop one entry, delete the last one.
        {"PUT", "/content/ids", "bob", "[1, 3, 2]", 200},
        {"PUT", "/content/ids", "bob", "[3, 2]", 200},
        {"PUT", "/content/ids/1", "bob", "null", 200},
        {"DELETE", "/content/ids", "bob", "", 200},
        {"PUT", "/content/other", "bob", "1", 403},
        {"GET", "/content/total_count", "bob", "", 200},
    });
}

TEST_F(DatabaseRulesTableTest, ContentRecords) {
    json good = Record("bob", "Moat", 2);
    auto with = [&](const char* key, json value) {
        json r = good;
        r[key] = std::move(value);
        return r.dump();
    };
    json noName = good;
    noName.erase("creatorName");
    Run({
        {"PUT", "/content/List/bob_Moat", "alice", good.dump(), 403},
        {"PUT", "/content/List/bob_Moat", "", good.dump(), 401},
        {"PUT", "/content/List/bob_Moat", "bob", with("creatorID", "alice"), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("contentID", "bob_Other"), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("indexNumber", 99), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("rating", 50), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("ratingCount", 3), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("filePathes", {"Levels/alice/x"}), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("previewPath", "Levels/alice/p.jpg"), 403},
        {"PUT", "/content/List/bob_Moat", "bob", with("extra", 1), 403},
        {"PUT", "/content/List/bob_Moat", "bob", noName.dump(), 403},
        {"PUT", "/content/List/bobby_Moat", "bob", good.dump(), 403},
        {"PUT", "/content/List/bob_Moat", "bob", good.dump(), 200},
        // Re-upload and rename by the creator only.
        {"PATCH", "/content/List/alice_Level", "alice",
         R"({"contentName": "Level", "filePathes": ["Levels/alice/alice_Level/b.bytes"], "previewPath": ""})", 200},
        {"PATCH", "/content/List/alice_Level", "bob", R"({"contentName": "Mine"})", 403},
        {"PUT", "/content/List/alice_Level/creatorName", "alice", R"("Alicia")", 200},
        {"PUT", "/content/List/alice_Level/creatorName", "bob", R"("Bob")", 403},
        {"PUT", "/content/List/alice_Level/creatorID", "alice", R"("bob")", 403},
        {"PUT", "/content/List/alice_Level/indexNumber", "alice", "2", 403},
        // Statistics: any signed-in player, one rating's worth at a time.
        {"PUT", "/content/List/alice_Level/ratingCount", "bob", "1", 200},
        {"PUT", "/content/List/alice_Level/ratingCount", "bob", "3", 403},
        {"PUT", "/content/List/alice_Level/rating", "bob", "5", 200},
        {"PUT", "/content/List/alice_Level/rating", "bob", "11", 403},
        {"PUT", "/ratings/alice_Level/bob/rating", "bob", "1", 200},
        {"PUT", "/content/List/alice_Level/rating", "bob", "1", 200},
        {"PUT", "/content/List/alice_Level/rank", "bob", "-2", 200},
        {"PUT", "/content/List/alice_Level/rank", "bob", "-7", 403},
        {"PUT", "/content/List/alice_Level/rank", "bob", R"("x")", 403},
        {"PUT", "/content/List/alice_Level/rank", "", "0", 401},
        {"PUT", "/content/List/ghost_Level/rating", "bob", "5", 403},
        {"PUT", "/content/List/alice_Level/extra", "alice", "1", 403},
        // Removal by the creator only.
        {"DELETE", "/content/List/alice_Level", "bob", "", 403},
        {"DELETE", "/content/List/alice_Level/rating", "bob", "", 403},
        {"DELETE", "/content/List/alice_Level", "alice", "", 200},
        {"GET", "/content/List", "bob", "", 200},
    });
}

TEST_F(DatabaseRulesTableTest, UploadQuota) {
    json renamed = Record("quinn", "Old", 2);
    renamed["contentName"] = "Older";
    Run({
        // A new record while the creator's counted uploads have reached the limit within the
        // window: the eleventh upload, written directly.
        {"PUT", "/content/List/quinn_Eleventh", "quinn", Record("quinn", "Eleventh", 2).dump(), 403},
        // Re-uploads are not counted.
        {"PATCH", "/content/List/quinn_Old", "quinn", R"({"contentName": "Old", "previewPath": ""})", 200},
        {"PUT", "/content/List/quinn_Old", "quinn", renamed.dump(), 200},
        // Nobody publishes without an account record to count on.
        {"PUT", "/content/List/ghost_Level", "ghost", Record("ghost", "Level", 2).dump(), 403},
        // The tenth upload, counted as the client counts it, and then no eleventh.
        {"PUT", "/content/List/nina_Tenth", "nina", Record("nina", "Tenth", 2).dump(), 200},
        {"PUT", "/users/nina/todayContent", "nina", "10", 200},
        {"PUT", "/users/nina/lastUploadTime", "nina", kServerTime.dump(), 200},
        {"PUT", "/content/List/nina_Eleventh", "nina", Record("nina", "Eleventh", 2).dump(), 403},
        // Once the window is over a new record goes up, whether or not the count started again.
        {"PUT", "/content/List/wendy_Next", "wendy", Record("wendy", "Next", 2).dump(), 200},
        // The count only grows by one, or starts again once the window is over.
        {"PUT", "/users/quinn/todayContent", "quinn", "0", 403},
        {"PUT", "/users/quinn/todayContent", "quinn", "9", 403},
        {"PUT", "/users/quinn/todayContent", "quinn", "12", 403},
        {"PUT", "/users/quinn/todayContent", "quinn", "10.5", 403},
        {"PUT", "/users/quinn/todayContent", "quinn", "-1", 403},
        {"PUT", "/users/quinn/todayContent", "quinn", "null", 403},
        {"PATCH", "/users/quinn", "quinn", R"({"todayContent": null})", 403},
        {"PUT", "/users/quinn", "quinn", User("quinn").dump(), 403},
        {"DELETE", "/users/quinn", "quinn", "", 403},
        {"PUT", "/users/quinn/todayContent", "quinn", "10", 200},
        {"PUT", "/users/quinn/todayContent", "quinn", "11", 200},
        {"PUT", "/users/wendy/todayContent", "wendy", "0", 200},
        {"PUT", "/users/wendy/todayContent", "wendy", "1", 200},
        // The last upload's time is only ever the server's own.
        {"PUT", "/users/quinn/lastUploadTime", "quinn", "1000", 403},
        {"PUT", "/users/quinn/lastUploadTime", "quinn", "-1", 403},
        {"PUT", "/users/quinn/lastUploadTime", "quinn", R"("1000")", 403},
        {"PUT", "/users/quinn/lastUploadTime", "quinn", "null", 403},
        {"PATCH", "/users/quinn", "quinn", R"({"todayContent": 0, "lastUploadTime": 1000})", 403},
        {"PUT", "/users/quinn/lastUploadTime", "quinn", kServerTime.dump(), 200},
        // The limit is the account's to lower, never to raise.
        {"PUT", "/users/quinn/dailyUploadLimit", "quinn", "11", 403},
        {"PUT", "/users/quinn/dailyUploadLimit", "quinn", "1000000", 403},
        {"PATCH", "/users/quinn", "quinn", R"({"dailyUploadLimit": null})", 403},
        {"PUT", "/users/quinn/dailyUploadLimit", "quinn", "10", 200},
        {"PUT", "/users/quinn/dailyUploadLimit", "quinn", "5", 200},
        {"PUT", "/users/quinn/dailyUploadLimit", "quinn", "10", 403},
        {"PUT", "/users/dora", "dora", [] { json u = User("dora"); u["dailyUploadLimit"] = 20; return u.dump(); }(), 403},
        {"PUT", "/users/dora", "dora", User("dora").dump(), 200},
    });
}

TEST_F(DatabaseRulesTableTest, RatingStatisticsMoveByOneScoreAtMost) {
    json rewritten = Record("alice", "Stats", 2);
    json fresh = Record("alice", "Fresh", 2);
    fresh["rating"] = 5;
    fresh["ratingCount"] = 1;
    std::string stats = "/content/List/alice_Stats/";
    Run({
        // Without a score of their own a player moves nothing.
        {"PUT", stats + "ratingCount", "dan", "1", 403},
        {"PUT", stats + "rating", "dan", "3", 403},
        {"PUT", stats + "rank", "dan", "1", 403},
        // A first score of 4: one more in the count, 4 more in the sum, one rank point.
        {"PUT", "/ratings/alice_Stats/dan/rating", "dan", "4", 200},
        {"PUT", stats + "ratingCount", "dan", "2", 403},
        {"PUT", stats + "ratingCount", "dan", "1", 200},
        {"PUT", stats + "rating", "dan", "5", 403},
        {"PUT", stats + "rating", "dan", "-2", 403},
        {"PUT", stats + "rating", "dan", "3.5", 403},
        {"PUT", stats + "rating", "dan", "4", 200},
        {"PUT", stats + "rank", "dan", "4", 403},
        {"PUT", stats + "rank", "dan", "-2", 403},
        {"PUT", stats + "rank", "dan", "1", 200},
        // Changed to 1: the count stays, the sum and the rank move by 1 - 4.
        {"PUT", "/ratings/alice_Stats/dan/rating", "dan", "1", 200},
        {"PUT", stats + "ratingCount", "dan", "1", 200},
        {"PUT", stats + "rating", "dan", "-1", 403},
        {"PUT", stats + "rating", "dan", "1", 200},
        {"PUT", stats + "rank", "dan", "-4", 403},
        {"PUT", stats + "rank", "dan", "-2", 200},
        {"PUT", stats + "rank", "dan", "3", 403},
        // The creator neither drops the statistics nor publishes a level with some already.
        {"PATCH", "/content/List/alice_Stats", "alice", R"({"rating": null})", 403},
        {"PATCH", "/content/List/alice_Stats", "alice", R"({"ratingCount": null, "rank": null})", 403},
        {"PUT", "/content/List/alice_Stats", "alice", rewritten.dump(), 403},
        {"PUT", "/content/List/alice_Fresh", "alice", fresh.dump(), 403},
        {"PUT", "/content/List/alice_Fresh", "alice", Record("alice", "Fresh", 2).dump(), 200},
        {"PATCH", "/content/List/alice_Stats", "alice", R"({"contentName": "Stats", "rating": 1})", 200},
    });
    json record = client().Get(Db("/content/List/alice_Stats", "dan")).Json();
    EXPECT_EQ(record["ratingCount"], 1);
    EXPECT_EQ(record["rating"], 1);
    EXPECT_EQ(record["rank"], -2);
}

TEST_F(DatabaseRulesTableTest, RatingsAndServerTime) {
    Run({
        {"PUT", "/ratings/alice_Level/bob/rating", "bob", "4", 200},
        {"PUT", "/ratings/alice_Level/bob/rating", "bob", "6", 403},
        {"PUT", "/ratings/alice_Level/bob/rating", "bob", "0", 403},
        {"PUT", "/ratings/alice_Level/bob/rating", "bob", "2.5", 403},
        {"PUT", "/ratings/alice_Level/bob/rating", "bob", R"("5")", 403},
        {"PUT", "/ratings/alice_Level/bob", "bob", R"({"rating": 3, "x": 1})", 403},
        {"PUT", "/ratings/alice_Level/bob/rating", "alice", "1", 403},
        // Only content ids (an account id, "_", a name) hold ratings, and keys are UTF-8.
        {"PUT", "/ratings/Level/bob/rating", "bob", "4", 403},
        {"PUT", "/ratings/_Level/bob/rating", "bob", "4", 403},
        {"PUT", "/ratings/alice_/bob/rating", "bob", "4", 403},
        {"PUT", "/ratings/%FF/bob/rating", "bob", "4", 400},
        {"PUT", "/ratings/%FF/bob", "bob", R"({"rating": 4})", 400},
        {"PUT", "/ratings/%C0%AF/bob/rating", "bob", "4", 400},
        {"PUT", "/ratings/alice_%D0%A3%D1%80%D0%BE%D0%B2%D0%B5%D0%BD%D1%8C/bob/rating", "bob", "4", 200},
        {"PUT", "/ratings/alice_Level/bob/rating", "", "1", 401},
        {"GET", "/ratings/alice_Level", "alice", "", 200},
        {"DELETE", "/ratings/alice_Level/carol", "bob", "", 403},
        {"DELETE", "/ratings/alice_Level", "bob", "", 403},
        {"PUT", "/ratings/alice_Level", "alice", R"({"alice": {"rating": 5}})", 403},
        {"DELETE", "/ratings/alice_Level", "alice", "", 200},
        {"PUT", "/serverTime/bob/time", "bob", R"({".sv": "timestamp"})", 200},
        {"PUT", "/serverTime/bob/time", "bob", "123", 403},
        {"PUT", "/serverTime/bob/time", "alice", R"({".sv": "timestamp"})", 403},
        {"PUT", "/serverTime/bob/other", "bob", "1", 403},
    });
}

TEST_F(DatabaseRulesTableTest, RootAndTokens) {
    Run({
        {"GET", "/", "bob", "", 200},
        {"GET", "/", "", "", 401},
        {"PUT", "/", "bob", "{}", 403},
        {"PUT", "/anything", "bob", "1", 403},
        {"PATCH", "/", "bob", R"({"users/bob/username": "b", "users/alice/username": "a"})", 403},
    });
    Reply bad = client().Get("/users.json?auth=garbage");
    EXPECT_EQ(bad.status, 401);
    EXPECT_EQ(bad.Json()["error"], "Could not parse auth token.");
    Reply expired = client().Get("/users.json?auth=expired:bob");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.Json()["error"], "Auth token is expired");
    Reply none = client().Get("/users.json");
    EXPECT_EQ(none.Json()["error"], "Permission denied");
    // A refused conditional write shows nothing of the node to a stranger.
    Reply probe = client().Put("/users/alice.json", "1", {"if-match: wrong"});
    EXPECT_EQ(probe.status, 401);
    EXPECT_EQ(probe.body.find("alice@example.com"), std::string::npos);
}

TEST(ShippedRulesTest, ServerCopyEqualsTheDeployFiles) {
    std::ifstream db(std::string(VARNHOLD_SOURCE_DIR) + "/deploy/database.rules.json");
    std::stringstream dbText;
    dbText << db.rdbuf();
    EXPECT_EQ(json::parse(dbText.str()), json::parse(kDefaultDatabaseRules));
    std::ifstream st(std::string(VARNHOLD_SOURCE_DIR) + "/deploy/storage.rules");
    std::stringstream stText;
    stText << st.rdbuf();
    EXPECT_EQ(stText.str(), kDefaultStorageRules);
}

}  // namespace
}  // namespace vh::backend::testing
