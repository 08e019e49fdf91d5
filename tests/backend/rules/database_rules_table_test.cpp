// The shipped database rules against a hostile client, over real HTTP on a seeded database:
// each row is a request a modified client could send, most of them one of the game's own
// updates with one thing changed, and each must be refused with nothing of the stored data
// changed. The updates they are made from are accepted as they are (the last test), so a refusal
// is the rules' answer to the change, not to a malformed update.

#include <algorithm>
#include <optional>
#include <sstream>

#include "backend/backend_test_support.h"
#include "backend/rules/default_rules.h"

namespace vh::backend::testing {
namespace {

constexpr const char* kOperator = "operator-0123456789abcdef";
const json kNow = {{".sv", "timestamp"}};

struct Row {
    std::string what;
    std::string method;
    std::string path;  // without ".json"; a query may follow "?"
    std::string who;   // a uid signed in with a confirmed address, "" for no token, or a whole token
    std::string body;
    int status;
};

// A grouped update: one PATCH at the root.
Row Update(std::string what, std::string who, const json& update, int status = 403) {
    return {std::move(what), "PATCH", "/", std::move(who), update.dump(), status};
}

json Account(const std::string& uid, const std::string& name, int64_t levels, int64_t rank, int64_t today,
             json lastUpload) {
    return {{"username", name},      {"email", uid + "@example.com"}, {"totalContent", levels}, {"rank", rank},
            {"todayContent", today}, {"lastUploadTime", std::move(lastUpload)}, {"dailyUploadLimit", 10}};
}

std::string Folder(const std::string& uid, const std::string& name) {
    return "Levels/" + uid + "/" + uid + "_" + name + "/";
}

json Level(const std::string& uid, json creatorName, const std::string& name, int64_t index, int64_t count = 0,
           int64_t sum = 0, int64_t rank = 0) {
    return {{"indexNumber", index},
            {"contentID", uid + "_" + name},
            {"contentName", name},
            {"creatorID", uid},
            {"creatorName", std::move(creatorName)},
            {"filePathes", {Folder(uid, name) + "LevelData.bytes"}},
            {"previewPath", Folder(uid, name) + "Preview.jpg"},
            {"rating", sum},
            {"ratingCount", count},
            {"rank", rank}};
}

int64_t Int(const json& v) { return v.is_number_integer() ? v.get<int64_t>() : 0; }

// The length of UTF-8 text in UTF-16 units, as the rules count it.
size_t Utf16Units(const std::string& s) {
    size_t units = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) ++units;
        if ((c & 0xF8) == 0xF0) ++units;
    }
    return units;
}

json With(json update, const std::string& key, json value) {
    update[key] = std::move(value);
    return update;
}
json Without(json update, const std::string& key) {
    EXPECT_EQ(update.erase(key), 1u) << key;
    return update;
}
// The update with one child of the level record it writes changed (null: left out).
json WithRecord(json update, const std::string& id, const std::string& field, json value) {
    json& record = update["content/List/" + id];
    if (value.is_null()) {
        record.erase(field);
    } else {
        record[field] = std::move(value);
    }
    return update;
}

const std::string kLevel = "content/List/alice_Level/";
const std::string kUmlauts200 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "\xC3\xA4";  // 2 bytes, 1 UTF-16 unit each
    return s;
}();
const std::string kEmoji100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xF0\x9F\x98\x80";  // 4 bytes, 2 UTF-16 units each
    return s;
}();

class DatabaseRulesTableTest : public BackendFixture {
protected:
    void Configure(BackendConfig& config) override { config.adminToken = kOperator; }

    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
        // Alice has three levels, one of them scored by Bob (5) and Carol (2) and reported by
        // Carol; Bob has one, scored 4 by Alice, and an earlier level "Gone" left a score behind.
        // Quinn used up the day's ten uploads just now, Wendy hers more than a day ago, Olga has
        // five from more than a day ago. Dan and Erin have no account record. The markers are
        // those the players' last updates left.
        json users = {{"alice", Account("alice", "Alice", 3, 1, 3, kNow)},
                      {"bob", Account("bob", "Bob", 1, 1, 1, kNow)},
                      {"carol", Account("carol", "Carol", 0, 0, 0, -1)},
                      {"quinn", Account("quinn", "Quinn", 10, 0, 10, kNow)},
                      {"wendy", Account("wendy", "Wendy", 10, 0, 10, 1000)},
                      {"olga", Account("olga", "Olga", 5, 0, 5, 1000)}};
        json list = {{"alice_Level", Level("alice", "Alice", "Level", 1, 2, 7, 1)},
                     {"alice_Stats", Level("alice", "Alice", "Stats", 2)},
                     {"alice_\xD0\xA3\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD0\xBD\xD1\x8C",
                      Level("alice", "Alice", "\xD0\xA3\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD0\xBD\xD1\x8C", 3)},
                     {"bob_Moat", Level("bob", "Bob", "Moat", 4, 1, 4, 1)},
                     {"quinn_Old", Level("quinn", "Quinn", "Old", 5)},
                     {"wendy_Old", Level("wendy", "Wendy", "Old", 6)}};
        seed_ = {{"users", users},
                 {"content", {{"total_count", 6}, {"available_count", 6}, {"ids", {1, 2, 3, 4, 5, 6}}, {"List", list}}},
                 {"ratings",
                  {{"alice_Level", {{"bob", {{"rating", 5}}}, {"carol", {{"rating", 2}}}}},
                   {"bob_Moat", {{"alice", {{"rating", 4}}}}},
                   {"bob_Gone", {{"carol", {{"rating", 1}}}}}}},
                 {"reports", {{"alice_Level", {{"carol", {{"reason", "spam"}, {"time", 1000}}}}}}},
                 {"reportCount", {{"alice_Level", 1}}},
                 {"moves",
                  {{"alice", {{"contentID", "bob_Moat"}}},
                   {"bob", {{"contentID", "alice_Level"}}},
                   {"carol", {{"contentID", "alice_Level"}}},
                   {"quinn", {{"contentID", "quinn_Old"}, {"position", "4"}}}}}};
        Reseed();
    }

    // The whole stored tree, as the operator reads it.
    json Tree() {
        Reply r = client().Get("/.json", {std::string("Authorization: Bearer ") + kOperator});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.Json();
    }
    json Stored(const std::string& path) {
        json tree = Tree();
        json::json_pointer at("/" + path);
        return tree.contains(at) ? tree[at] : json();
    }
    void Reseed() {
        Reply r = client().Put("/.json", seed_.dump(), {std::string("Authorization: Bearer ") + kOperator});
        ASSERT_EQ(r.status, 200) << r.body;
        stored_ = Tree();
    }

    // A seed value ("a/b/c"), null when absent.
    json Seed(const std::string& path) const {
        json::json_pointer at("/" + path);
        return seed_.contains(at) ? seed_[at] : json();
    }

    static std::string Target(const std::string& path, const std::string& who) {
        size_t q = path.find('?');
        std::string query = q == std::string::npos ? "" : path.substr(q + 1);
        std::string auth = who.empty() ? "" : "auth=" + (who.find(':') == std::string::npos ? "test:" + who : who);
        std::string all = auth + (!auth.empty() && !query.empty() ? "&" : "") + query;
        return path.substr(0, q) + ".json" + (all.empty() ? "" : "?" + all);
    }

    // Runs the rows against the seed: each must get its status and leave the stored data as it
    // was (a row that changed it is reported and the seed written again for the next).
    void Run(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            Reply r = client().Send(row.method, Target(row.path, row.who), row.body);
            std::string body = row.body.size() > 300 ? row.body.substr(0, 300) + "..." : row.body;
            EXPECT_EQ(r.status, row.status) << row.what << ": " << row.method << " " << row.path << " as '"
                                            << row.who << "' " << body << " -> " << r.body.substr(0, 300);
            if (Tree() != stored_) {
                ADD_FAILURE() << row.what << ": the stored data changed";
                Reseed();
            }
        }
    }
    void ExpectStored(const std::vector<std::pair<std::string, json>>& values) {
        for (const auto& [path, value] : values) EXPECT_EQ(Stored(path), value) << path;
    }

    // The game's updates, computed from the seed.

    // A score of `rater` for a level, as if their stored score were `old` (0: none).
    json RatingFrom(const std::string& rater, const std::string& id, json score, int64_t old) const {
        std::string level = "content/List/" + id;
        json creatorID = Seed(level + "/creatorID");
        std::string creator = creatorID.is_string() ? creatorID.get<std::string>() : id.substr(0, id.find('_'));
        int64_t s = Int(score);
        int64_t points = (s - 3) - (old == 0 ? 0 : old - 3);
        return {{"ratings/" + id + "/" + rater + "/rating", std::move(score)},
                {level + "/ratingCount", Int(Seed(level + "/ratingCount")) + (old == 0 ? 1 : 0)},
                {level + "/rating", Int(Seed(level + "/rating")) + s - old},
                {level + "/rank", Int(Seed(level + "/rank")) + points},
                {"users/" + creator + "/rank", std::max<int64_t>(0, Int(Seed("users/" + creator + "/rank")) + points)},
                {"moves/" + rater, {{"contentID", id}}}};
    }
    json Rating(const std::string& rater, const std::string& id, int64_t score) const {
        return RatingFrom(rater, id, score, Int(Seed("ratings/" + id + "/" + rater + "/rating")));
    }

    // A new level of `uid` at the end of the pool, counted against the day's quota.
    json Creation(const std::string& uid, const std::string& name) const {
        std::string id = uid + "_" + name, me = "users/" + uid;
        int64_t index = Int(Seed("content/total_count")) + 1;
        std::string position = std::to_string(Seed("content/ids").size());
        int64_t today = Int(Seed(me + "/todayContent"));
        int64_t limit = Seed(me + "/dailyUploadLimit").is_null() ? 10 : Int(Seed(me + "/dailyUploadLimit"));
        return {{"content/List/" + id, Level(uid, Seed(me + "/username"), name, index)},
                {"content/total_count", index},
                {"content/ids/" + position, index},
                {"content/available_count", Int(Seed("content/available_count")) + 1},
                {me + "/totalContent", Int(Seed(me + "/totalContent")) + 1},
                {me + "/todayContent", today < limit ? today + 1 : 1},
                {me + "/lastUploadTime", kNow},
                {"moves/" + uid, Move(id, position, Seed("content/ids").size())},
                {"ratings/" + id, nullptr}};
    }
    // What an update is about: the level, the pool position it changes, and the pool's first
    // free position (`end`, of a pool of `size` entries) with the one before it (`last`).
    static json Move(const std::string& id, const std::string& position, size_t size) {
        json move = {{"contentID", id}, {"position", position}, {"end", std::to_string(size)}};
        if (size > 0) move["last"] = std::to_string(size - 1);
        return move;
    }
    // The same new level put at pool position `position` instead.
    static std::string id(const std::string& uid, const std::string& name) { return uid + "_" + name; }
    json CreationAt(const std::string& uid, const std::string& name, const std::string& position) const {
        json update = Creation(uid, name);
        std::string end = std::to_string(Seed("content/ids").size());
        update["content/ids/" + position] = update["content/ids/" + end];
        update.erase("content/ids/" + end);
        // The marker claims the position as the pool's end, as a client bending the rules would.
        size_t p = std::stoul(position);
        update["moves/" + uid] = Move(id(uid, name), position, p);
        update["moves/" + uid]["end"] = position;
        return update;
    }

    // The removal of level `id` by `uid`: the pool entry at position `at` (by default the one
    // holding the record's number) gets the entry at `last` (by default the last one).
    json Removal(const std::string& uid, const std::string& id, std::optional<size_t> at = std::nullopt,
                 std::optional<size_t> last = std::nullopt) const {
        const json& ids = seed_["content"]["ids"];
        json index = Seed("content/List/" + id + "/indexNumber");
        size_t p = at.value_or(static_cast<size_t>(std::find(ids.begin(), ids.end(), index) - ids.begin()));
        size_t l = last.value_or(ids.size() - 1);
        json update = {{"content/List/" + id, nullptr},
                       {"ratings/" + id, nullptr},
                       {"content/available_count", Int(Seed("content/available_count")) - 1},
                       {"moves/" + uid, Move(id, std::to_string(p), l + 1)}};
        if (p != l) update["content/ids/" + std::to_string(p)] = ids[l];
        update["content/ids/" + std::to_string(l)] = nullptr;
        return update;
    }

    json Report(const std::string& uid, const std::string& id, const std::string& reason) const {
        return {{"reports/" + id + "/" + uid, {{"reason", reason}, {"time", kNow}}},
                {"reportCount/" + id, Int(Seed("reportCount/" + id)) + 1}};
    }

    json seed_;
    json stored_;  // the seed as the server stores it (server times filled in)
};

TEST_F(DatabaseRulesTableTest, ReadsShowEachPlayerOnlyWhatIsTheirsAndWhatTheBrowserNeeds) {
    Run({
        {"the whole database", "GET", "/", "bob", "", 403},
        {"the whole database without a token", "GET", "/", "", "", 401},
        {"every account", "GET", "/users", "bob", "", 403},
        {"every account by a query", "GET", "/users?orderBy=\"$key\"&equalTo=\"alice\"", "bob", "", 403},
        {"another's account", "GET", "/users/bob", "alice", "", 403},
        {"another's account without a token", "GET", "/users/bob", "", "", 401},
        {"another's address", "GET", "/users/bob/email", "alice", "", 403},
        {"another's uploads today", "GET", "/users/bob/todayContent", "alice", "", 403},
        {"another's last upload", "GET", "/users/bob/lastUploadTime", "alice", "", 403},
        {"another's level count", "GET", "/users/bob/totalContent", "alice", "", 403},
        {"every report", "GET", "/reports", "bob", "", 403},
        {"a level's reports, by its creator", "GET", "/reports/alice_Level", "alice", "", 403},
        {"another's report", "GET", "/reports/alice_Level/carol", "bob", "", 403},
        {"every score", "GET", "/ratings", "bob", "", 403},
        {"a level's scores, by its creator", "GET", "/ratings/alice_Level", "alice", "", 403},
        {"a level's scores, by a rater", "GET", "/ratings/alice_Level", "bob", "", 403},
        {"another's score", "GET", "/ratings/alice_Level/carol", "bob", "", 403},
        {"another's markers", "GET", "/moves/bob", "alice", "", 403},
        {"another's clock", "GET", "/serverTime/bob", "alice", "", 403},
        {"a top-level node that does not exist", "GET", "/secrets", "bob", "", 403},
        // What the browser shows and what is one's own.
        {"another's name", "GET", "/users/bob/username", "alice", "", 200},
        {"another's rank", "GET", "/users/bob/rank", "alice", "", 200},
        {"the report counts", "GET", "/reportCount", "alice", "", 200},
        {"the levels", "GET", "/content/List", "alice", "", 200},
        {"the levels by creator", "GET", "/content/List?orderBy=\"creatorID\"&equalTo=\"bob\"", "alice", "", 200},
        {"the pool and its counters", "GET", "/content", "alice", "", 200},
        {"one's own account", "GET", "/users/bob", "bob", "", 200},
        {"one's own score", "GET", "/ratings/alice_Level/bob", "bob", "", 200},
        {"one's own report", "GET", "/reports/alice_Level/carol", "carol", "", 200},
        {"one's own markers", "GET", "/moves/bob", "bob", "", 200},
        {"a name without a token", "GET", "/users/bob/username", "", "", 401},
        {"the levels without a token", "GET", "/content/List", "", "", 401},
    });
    EXPECT_EQ(client().Get(Target("/users/bob/username", "alice")).Json(), "Bob");
    EXPECT_EQ(client().Get(Target("/users/alice/rank", "bob")).Json(), 1);
    EXPECT_EQ(client().Get(Target("/reportCount", "bob")).Json(), (json{{"alice_Level", 1}}));
    EXPECT_EQ(client().Get(Target("/content/List", "bob")).Json().size(), 6u);
}

TEST_F(DatabaseRulesTableTest, StatisticsAndRanksMoveOnlyWithAScore) {
    json noScore = Without(Rating("dan", "alice_Level", 5), "ratings/alice_Level/dan/rating");
    json rankOnly = {{"ratings/alice_Level/dan/rating", 5}, {"users/alice/rank", 3}, {"moves/dan", {{"contentID", "alice_Level"}}}};
    Run({
        {"a lone sum write", "PUT", "/" + kLevel + "rating", "bob", "-4", 403},
        {"a lone sum write of one score's worth", "PUT", "/" + kLevel + "rating", "dan", "12", 403},
        {"a lone count write", "PUT", "/" + kLevel + "ratingCount", "dan", "3", 403},
        {"a lone rank write", "PUT", "/" + kLevel + "rank", "dan", "3", 403},
        {"a lone rank write by the creator", "PUT", "/" + kLevel + "rank", "alice", "10", 403},
        {"a lone rank write without a token", "PUT", "/" + kLevel + "rank", "", "3", 401},
        {"the three without a score", "PATCH", "/" + kLevel, "dan", R"({"ratingCount": 3, "rating": 12, "rank": 3})", 403},
        Update("a score's update without the score", "dan", noScore),
        {"a statistic of a level that does not exist", "PUT", "/content/List/alice_Ghost/rating", "dan", "5", 403},
        {"the sum dropped", "DELETE", "/" + kLevel + "rating", "bob", "", 403},
        {"the sum dropped by the creator", "DELETE", "/" + kLevel + "rating", "alice", "", 403},
        {"the statistics dropped by the creator", "PATCH", "/" + kLevel, "alice", R"({"ratingCount": null, "rank": null})", 403},
        {"the statistics started again by the creator", "PUT", "/" + kLevel, "alice", Level("alice", "Alice", "Level", 1).dump(), 403},
        // A player's rank moves only with a score for one of their levels.
        {"another's rank made fractional", "PUT", "/users/bob/rank", "alice", "0.5", 403},
        {"another's rank lowered", "PUT", "/users/bob/rank", "alice", "0", 403},
        {"a creator's rank raised by a rater whose marker names their level", "PUT", "/users/alice/rank", "bob", "3", 403},
        {"one's own rank raised", "PUT", "/users/alice/rank", "alice", "100", 403},
        {"a rank below 0", "PUT", "/users/bob/rank", "bob", "-1", 403},
        {"a rank that is text", "PUT", "/users/alice/rank", "bob", R"("2")", 403},
        {"a rank for an account that does not exist", "PUT", "/users/ghost/rank", "bob", "1", 403},
        Update("a score and the creator's rank without the level's statistics", "dan", rankOnly),
        {"a rank without a token", "PUT", "/users/alice/rank", "", "3", 401},
    });
    ExpectStored({{kLevel + "ratingCount", 2}, {kLevel + "rating", 7}, {kLevel + "rank", 1},
                  {"users/alice/rank", 1}, {"users/bob/rank", 1}});
}

TEST_F(DatabaseRulesTableTest, AScoreIsOnePerPlayerForAnotherPlayersLevel) {
    json dan = Rating("dan", "alice_Level", 4);
    const std::string danScore = "ratings/alice_Level/dan/rating";
    json half = RatingFrom("dan", "alice_Level", 2, 0);
    half[danScore] = 2.5;
    half[kLevel + "rating"] = 9.5;
    half[kLevel + "rank"] = 0.5;
    json extra = Without(dan, danScore);
    extra["ratings/alice_Level/dan"] = {{"rating", 4}, {"x", 1}};
    json onBehalf = Without(dan, danScore);
    onBehalf["ratings/alice_Level/erin/rating"] = 4;
    std::string longKey = "/ratings/alice_" + std::string(800, 'x') + "/dan/rating";
    Run({
        Update("a score for one's own level", "alice", Rating("alice", "alice_Stats", 5)),
        Update("a score for a level that does not exist", "dan", Rating("dan", "alice_Ghost", 5)),
        // Bob scored 5 already: his update sent again as a first score, or as a change from 1.
        Update("a first score sent again with the counters raised again", "bob", RatingFrom("bob", "alice_Level", 5, 0)),
        Update("a score claimed to be changed from 1", "bob", RatingFrom("bob", "alice_Level", 5, 1)),
        Update("the same score with the ranks raised", "bob",
               With(With(Rating("bob", "alice_Level", 5), kLevel + "rank", 3), "users/alice/rank", 3)),
        Update("a score without the marker", "dan", Without(dan, "moves/dan")),
        Update("a score whose marker names another level", "dan", With(dan, "moves/dan", {{"contentID", "alice_Stats"}})),
        Update("a score without the count", "dan", Without(dan, kLevel + "ratingCount")),
        Update("a score without the sum", "dan", Without(dan, kLevel + "rating")),
        Update("a score without the level's rank", "dan", Without(dan, kLevel + "rank")),
        Update("a score without the creator's rank", "dan", Without(dan, "users/alice/rank")),
        Update("a score counted twice", "dan", With(dan, kLevel + "ratingCount", 4)),
        Update("a score with the sum one more", "dan", With(dan, kLevel + "rating", 12)),
        Update("a score with the creator's rank moved further", "dan", With(dan, "users/alice/rank", 5)),
        Update("a low score taking the creator's rank below 0", "dan",
               With(Rating("dan", "bob_Moat", 1), "users/bob/rank", -1)),
        Update("a score of 6", "dan", RatingFrom("dan", "alice_Level", 6, 0)),
        Update("a score of 0", "dan", RatingFrom("dan", "alice_Level", 0, 0)),
        Update("a score of 2.5", "dan", half),
        Update("a score that is text", "dan", With(dan, danScore, "4")),
        Update("a score with another child", "dan", extra),
        Update("a score on another player's behalf", "dan", onBehalf),
        {"a lone score", "PUT", "/" + danScore, "dan", "4", 403},
        {"a score changed without its statistics", "PUT", "/ratings/alice_Level/bob/rating", "bob", "1", 403},
        {"a score taken back", "DELETE", "/ratings/alice_Level/bob", "bob", "", 403},
        {"a score's value taken back", "PUT", "/ratings/alice_Level/bob/rating", "bob", "null", 403},
        {"another's score dropped", "DELETE", "/ratings/alice_Level/carol", "bob", "", 403},
        {"a level's scores dropped by a rater", "DELETE", "/ratings/alice_Level", "bob", "", 403},
        {"a level's scores dropped by its creator while it stays", "DELETE", "/ratings/alice_Level", "alice", "", 403},
        {"the creator's own score put in", "PUT", "/ratings/alice_Level", "alice", R"({"alice": {"rating": 5}})", 403},
        {"a score without a token", "PUT", "/" + danScore, "", "4", 401},
        // Scores are kept under content ids only, and keys are well-formed UTF-8 of at most 768 bytes.
        {"a score under a name that is no content id", "PUT", "/ratings/Level/dan/rating", "dan", "4", 403},
        {"a score under an id without an account", "PUT", "/ratings/_Level/dan/rating", "dan", "4", 403},
        {"a key that is not UTF-8", "PUT", "/ratings/%FF/dan/rating", "dan", "4", 400},
        {"a key in an overlong UTF-8 form", "PUT", "/ratings/%C0%AF/dan", "dan", R"({"rating": 4})", 400},
        {"a key longer than 768 bytes", "PUT", longKey, "dan", "4", 400},
    });
    ExpectStored({{kLevel + "ratingCount", 2}, {kLevel + "rating", 7}, {kLevel + "rank", 1}, {"users/alice/rank", 1},
                  {"ratings/alice_Level", {{"bob", {{"rating", 5}}}, {"carol", {{"rating", 2}}}}}});
}

TEST_F(DatabaseRulesTableTest, ANewLevelComesWithItsQuotaAndPoolSteps) {
    json keep = Creation("bob", "Keep");
    json record = keep["content/List/bob_Keep"];
    std::string folder = Folder("bob", "Keep");
    json sixtyFive = json::array();
    for (int i = 0; i < 65; ++i) sixtyFive.push_back(folder + std::to_string(i) + ".bytes");
    json twoRecords = With(keep, "content/List/bob_Extra", Level("bob", "Bob", "Extra", 7));
    json reused = With(With(WithRecord(keep, "bob_Keep", "indexNumber", 6), "content/total_count", 6), "content/ids/6", 6);
    json skipped = With(With(WithRecord(keep, "bob_Keep", "indexNumber", 8), "content/total_count", 8), "content/ids/6", 8);
    json stats = WithRecord(WithRecord(WithRecord(keep, "bob_Keep", "rating", 5), "bob_Keep", "ratingCount", 1),
                            "bob_Keep", "rank", 2);
    Run({
        {"the record alone", "PUT", "/content/List/bob_Keep", "bob", record.dump(), 403},
        Update("the record and its marker only", "bob",
               {{"content/List/bob_Keep", record}, {"moves/bob", keep["moves/bob"]}}),
        Update("without the level count", "bob", Without(keep, "users/bob/totalContent")),
        Update("without the day's count", "bob", Without(keep, "users/bob/todayContent")),
        Update("without the upload time", "bob", Without(keep, "users/bob/lastUploadTime")),
        Update("without the index counter", "bob", Without(keep, "content/total_count")),
        Update("without the pool entry", "bob", Without(keep, "content/ids/6")),
        Update("without the pool's size", "bob", Without(keep, "content/available_count")),
        Update("without the marker", "bob", Without(keep, "moves/bob")),
        Update("over the scores an earlier level of the id left", "bob", Without(Creation("bob", "Gone"), "ratings/bob_Gone")),
        Update("the day's count raised by two", "bob", With(keep, "users/bob/todayContent", 3)),
        Update("the day's count kept", "bob", With(keep, "users/bob/todayContent", 1)),
        Update("the level count raised by two", "bob", With(keep, "users/bob/totalContent", 3)),
        Update("an upload time of the client's", "bob", With(keep, "users/bob/lastUploadTime", 99999999999999)),
        Update("the pool's size raised by two", "bob", With(keep, "content/available_count", 8)),
        Update("an index number already given out", "bob", reused),
        Update("an index number skipping one", "bob", skipped),
        Update("an index number other than the counter's", "bob", WithRecord(keep, "bob_Keep", "indexNumber", 9)),
        Update("a pool entry that is not the record's number", "bob", With(keep, "content/ids/6", 3)),
        Update("a pool entry over another level's", "bob", CreationAt("bob", "Keep", "0")),
        Update("a pool entry past the end of the pool", "bob", CreationAt("bob", "Keep", "9")),
        Update("a marker naming another level", "bob", With(keep, "moves/bob", {{"contentID", "bob_Other"}, {"position", "6"}})),
        Update("two new records in one update", "bob", twoRecords),
        Update("statistics from the start", "bob", stats),
        Update("a creator's name that is not the account's", "bob", WithRecord(keep, "bob_Keep", "creatorName", "Varnhold")),
        Update("no creator's name", "bob", WithRecord(keep, "bob_Keep", "creatorName", nullptr)),
        Update("another player as the creator", "bob", WithRecord(keep, "bob_Keep", "creatorID", "alice")),
        Update("a content id that is not the record's", "bob", WithRecord(keep, "bob_Keep", "contentID", "bob_Other")),
        Update("another child", "bob", WithRecord(keep, "bob_Keep", "extra", 1)),
        Update("a name of 201 characters", "bob", WithRecord(keep, "bob_Keep", "contentName", std::string(201, 'a'))),
        Update("a name with a slash", "bob", WithRecord(keep, "bob_Keep", "contentName", "a/b")),
        Update("an empty name", "bob", WithRecord(keep, "bob_Keep", "contentName", "")),
        Update("a file path of 1 MiB", "bob",
               WithRecord(keep, "bob_Keep", "filePathes", {folder + std::string(1 << 20, 'x')})),
        Update("file paths that are one 1 MiB string", "bob",
               WithRecord(keep, "bob_Keep", "filePathes", folder + std::string(1 << 20, 'x'))),
        Update("a file path in another player's level", "bob",
               WithRecord(keep, "bob_Keep", "filePathes", {Folder("alice", "Level") + "LevelData.bytes"})),
        Update("a file path in a folder whose name only begins like the level's", "bob",
               WithRecord(keep, "bob_Keep", "filePathes", {Folder("bob", "Keepsake") + "LevelData.bytes"})),
        Update("65 file paths", "bob", WithRecord(keep, "bob_Keep", "filePathes", sixtyFive)),
        Update("a preview outside the level's folder", "bob", WithRecord(keep, "bob_Keep", "previewPath", "Levels/alice/p.jpg")),
        Update("a preview path of 2000 characters", "bob",
               WithRecord(keep, "bob_Keep", "previewPath", folder + std::string(2000, 'x'))),
        {"a record under another player's id", "PUT", "/content/List/bob_Keep", "alice", record.dump(), 403},
        {"a record under an id of another account's name", "PUT", "/content/List/bobby_Keep", "bob", record.dump(), 403},
        {"a record without a token", "PUT", "/content/List/bob_Keep", "", record.dump(), 401},
        // The quota: Quinn's ten are from just now.
        Update("an upload over the day's limit within the window", "quinn", Creation("quinn", "Eleventh")),
        Update("an upload over the limit counted on", "quinn", With(Creation("quinn", "Eleventh"), "users/quinn/todayContent", 11)),
        Update("an upload without an account record", "ghost", Creation("ghost", "Level")),
        // Re-uploads write the name and the files of an existing record, by its creator only.
        {"another player's level renamed", "PATCH", "/content/List/alice_Level", "bob", R"({"contentName": "Mine"})", 403},
        {"an index number changed", "PUT", "/" + kLevel + "indexNumber", "alice", "2", 403},
        {"a creator's name that is not the account's, later", "PUT", "/" + kLevel + "creatorName", "alice", R"("Varnhold")", 403},
        {"another player's creator's name", "PUT", "/" + kLevel + "creatorName", "bob", R"("Bob")", 403},
        {"the creator changed", "PUT", "/" + kLevel + "creatorID", "alice", R"("bob")", 403},
        {"a re-upload with a file of another level", "PATCH", "/" + kLevel, "alice",
         json{{"filePathes", {Folder("bob", "Moat") + "LevelData.bytes"}}}.dump(), 403},
        {"another child, later", "PUT", "/" + kLevel + "extra", "alice", "1", 403},
    });
    ExpectStored({{"content/total_count", 6}, {"content/available_count", 6}, {"content/ids", {1, 2, 3, 4, 5, 6}},
                  {"content/List/bob_Keep", nullptr}, {"users/bob/totalContent", 1}, {"users/bob/todayContent", 1},
                  {"users/quinn/todayContent", 10}, {"ratings/bob_Gone/carol/rating", 1}});
}

TEST_F(DatabaseRulesTableTest, ThePoolChangesOnlyWithANewOrRemovedRecord) {
    // Quinn's level is number 5 at position 4, Wendy's the last entry.
    json quinn = Removal("quinn", "quinn_Old");
    json keepsPool = {{"content/List/quinn_Old", nullptr}, {"ratings/quinn_Old", nullptr},
                      {"moves/quinn", {{"contentID", "quinn_Old"}}}};
    Run({
        {"the pool put whole", "PUT", "/content/ids", "bob", "[1]", 403},
        {"the pool put whole as it is", "PUT", "/content/ids", "bob", "[1, 2, 3, 4, 5, 6]", 403},
        {"the pool deleted", "DELETE", "/content/ids", "bob", "", 403},
        {"the pool emptied in one update", "PATCH", "/content/ids", "bob",
         R"({"0": null, "1": null, "2": null, "3": null, "4": null, "5": null})", 403},
        {"an entry added", "PUT", "/content/ids/6", "bob", "7", 403},
        Update("an entry added with a marker naming an own level", "bob",
               {{"content/ids/6", 4}, {"moves/bob", {{"contentID", "bob_Moat"}, {"position", "6"}}}}),
        {"another player's entry changed", "PUT", "/content/ids/0", "bob", "4", 403},
        {"an entry dropped", "DELETE", "/content/ids/5", "bob", "", 403},
        {"one's own entry dropped, the level kept", "DELETE", "/content/ids/5", "wendy", "", 403},
        {"an entry that is not a position", "PUT", "/content/ids/x", "bob", "1", 403},
        {"the index counter raised", "PUT", "/content/total_count", "bob", "7", 403},
        {"the index counter deleted", "DELETE", "/content/total_count", "bob", "", 403},
        {"the pool's size raised", "PUT", "/content/available_count", "bob", "7", 403},
        {"the pool's size lowered", "PUT", "/content/available_count", "bob", "5", 403},
        {"a counter without a token", "PUT", "/content/total_count", "", "7", 401},
        {"another child of content", "PUT", "/content/other", "bob", "1", 403},
        {"content put whole", "PUT", "/content", "bob", R"({"total_count": 7})", 403},
        // Removals: by the creator only, with the scores and the pool entry.
        {"another player's level deleted", "DELETE", "/content/List/alice_Level", "bob", "", 403},
        Update("another player's level removed as its creator would", "bob", Removal("bob", "alice_Stats")),
        {"another player's scores deleted", "DELETE", "/ratings/alice_Level", "bob", "", 403},
        {"one's own level deleted alone", "DELETE", "/content/List/quinn_Old", "quinn", "", 403},
        Update("one's own level removed with the pool left as it is", "quinn", keepsPool),
        Update("one's own level removed with its scores kept", "bob", Without(Removal("bob", "bob_Moat"), "ratings/bob_Moat")),
        Update("one's own level removed with the pool's size kept", "quinn", Without(quinn, "content/available_count")),
        Update("one's own level removed with its entry left", "quinn", Without(quinn, "content/ids/4")),
        Update("one's own level removed with the last entry left twice", "quinn", Without(quinn, "content/ids/5")),
        Update("one's own level removed taking another's entry as its own", "quinn", Removal("quinn", "quinn_Old", 0)),
        Update("one's own level removed taking an entry from the middle", "quinn",
               Removal("quinn", "quinn_Old", std::nullopt, 2)),
        Update("one's own level removed as if its entry were the last", "quinn",
               Removal("quinn", "quinn_Old", std::nullopt, 4)),
        Update("one's own level removed without a token", "", quinn, 401),
    });
    ExpectStored({{"content/ids", {1, 2, 3, 4, 5, 6}}, {"content/available_count", 6}, {"content/total_count", 6},
                  {"content/List/quinn_Old/indexNumber", 5}, {"content/List/alice_Stats/indexNumber", 2},
                  {"ratings/bob_Moat/alice/rating", 4}});
}

TEST_F(DatabaseRulesTableTest, AReportIsOnePerConfirmedPlayerAndCounted) {
    json dan = Report("dan", "alice_Level", "offensive");
    json extra = dan;
    extra["reports/alice_Level/dan"]["x"] = 1;
    json onBehalf = Without(dan, "reports/alice_Level/dan");
    onBehalf["reports/alice_Level/erin"] = dan["reports/alice_Level/dan"];
    Run({
        Update("a report from an account whose address is not confirmed", "unverified:dan", dan),
        Update("a second report by the same player", "carol", Report("carol", "alice_Level", "broken")),
        Update("a report of a level that does not exist", "dan", Report("dan", "alice_Ghost", "spam")),
        Update("a report without its count", "dan", Without(dan, "reportCount/alice_Level")),
        Update("a report counted twice", "dan", With(dan, "reportCount/alice_Level", 3)),
        Update("a reason that is not one of the game's", "dan",
               With(dan, "reports/alice_Level/dan", {{"reason", "hate"}, {"time", kNow}})),
        Update("a time of the client's", "dan", With(dan, "reports/alice_Level/dan", {{"reason", "spam"}, {"time", 1000}})),
        Update("a report with another child", "dan", extra),
        Update("a report on another player's behalf", "dan", onBehalf),
        Update("a report without a token", "", dan, 401),
        {"a count without a report", "PUT", "/reportCount/alice_Level", "dan", "2", 403},
        {"a count lowered", "PUT", "/reportCount/alice_Level", "alice", "0", 403},
        {"a count deleted", "DELETE", "/reportCount/alice_Level", "alice", "", 403},
        {"a report taken back", "DELETE", "/reports/alice_Level/carol", "carol", "", 403},
        {"another's report deleted", "DELETE", "/reports/alice_Level/carol", "alice", "", 403},
        {"a report's reason changed", "PUT", "/reports/alice_Level/carol/reason", "carol", R"("other")", 403},
    });
    ExpectStored({{"reportCount/alice_Level", 1}, {"reports/alice_Level/dan", nullptr},
                  {"reports/alice_Level/carol", {{"reason", "spam"}, {"time", 1000}}}});
}

TEST_F(DatabaseRulesTableTest, AnAccountRecordKeepsItsCountersHonest) {
    json dora = Account("dora", "Dora", 0, 0, 0, -1);
    auto doraWith = [&](const char* key, json value) { return With(dora, key, std::move(value)).dump(); };
    std::string email321 = std::string(309, 'a') + "@example.com";
    Run({
        {"a record made of one counter", "PUT", "/users/dora/totalContent", "dora", "1", 403},
        {"a record made of its rank", "PATCH", "/users/dora", "dora", R"({"rank": 0})", 403},
        {"a record without an address", "PUT", "/users/dora", "dora", R"({"username": "Dora"})", 403},
        {"a record with a higher limit", "PUT", "/users/dora", "dora", doraWith("dailyUploadLimit", 20), 403},
        {"a record with levels counted", "PUT", "/users/dora", "dora", doraWith("totalContent", 5), 403},
        {"a record with a rank", "PUT", "/users/dora", "dora", doraWith("rank", 10), 403},
        {"a record with an upload time", "PUT", "/users/dora", "dora", doraWith("lastUploadTime", 1000), 403},
        {"a record with another child", "PUT", "/users/dora", "dora", doraWith("extra", 1), 403},
        {"another player's record", "PUT", "/users/bob", "alice", Account("bob", "x", 0, 0, 0, -1).dump(), 403},
        {"a record without a token", "PUT", "/users/dora", "", dora.dump(), 401},
        {"another player's record deleted", "DELETE", "/users/bob", "alice", "", 403},
        {"one's own record deleted", "DELETE", "/users/bob", "bob", "", 403},
        {"one's own record put over with the defaults", "PUT", "/users/quinn", "quinn", Account("quinn", "Quinn", 10, 0, 0, -1).dump(), 403},
        // Names: at most 200 UTF-16 units, no control characters.
        {"a name that is a number", "PUT", "/users/bob/username", "bob", "5", 403},
        {"a name of 201 UTF-16 units", "PUT", "/users/bob/username", "bob", json(kUmlauts200 + "a").dump(), 403},
        {"a name of 101 characters, 202 UTF-16 units", "PUT", "/users/bob/username", "bob",
         json(kEmoji100 + "\xF0\x9F\x98\x80").dump(), 403},
        {"a name with a line break", "PUT", "/users/bob/username", "bob", R"("Bob\n")", 403},
        {"another player's name", "PUT", "/users/alice/username", "bob", R"("Bob")", 403},
        {"an address of 321 characters", "PUT", "/users/bob/email", "bob", json(email321).dump(), 403},
        {"two players' names in one update", "PATCH", "/", "bob", R"({"users/bob/username": "b", "users/alice/username": "a"})", 403},
        // The counters move only with a new level, and the day's count goes back to 0 only
        // once it reached the limit and a day has passed.
        {"the level count raised", "PUT", "/users/bob/totalContent", "bob", "2", 403},
        {"the level count lowered", "PUT", "/users/bob/totalContent", "bob", "0", 403},
        {"the day's count reset under the limit", "PUT", "/users/olga/todayContent", "olga", "0", 403},
        {"the day's count reset within the window", "PUT", "/users/quinn/todayContent", "quinn", "0", 403},
        {"the day's count lowered", "PUT", "/users/quinn/todayContent", "quinn", "9", 403},
        {"the day's count raised without a level", "PUT", "/users/bob/todayContent", "bob", "2", 403},
        {"the day's count made fractional", "PUT", "/users/quinn/todayContent", "quinn", "10.5", 403},
        {"the day's count deleted", "PATCH", "/users/quinn", "quinn", R"({"todayContent": null})", 403},
        {"another player's count reset", "PUT", "/users/wendy/todayContent", "bob", "0", 403},
        {"the upload time moved without a level", "PUT", "/users/bob/lastUploadTime", "bob", kNow.dump(), 403},
        {"an upload time of the client's", "PUT", "/users/quinn/lastUploadTime", "quinn", "1000", 403},
        {"the upload time set back to none", "PUT", "/users/quinn/lastUploadTime", "quinn", "-1", 403},
        {"an upload time that is text", "PUT", "/users/quinn/lastUploadTime", "quinn", R"("1000")", 403},
        {"the upload time deleted", "PUT", "/users/quinn/lastUploadTime", "quinn", "null", 403},
        {"the count reset with an old time", "PATCH", "/users/quinn", "quinn", R"({"todayContent": 0, "lastUploadTime": 1000})", 403},
        {"the limit raised", "PUT", "/users/quinn/dailyUploadLimit", "quinn", "11", 403},
        {"the limit raised far", "PUT", "/users/quinn/dailyUploadLimit", "quinn", "1000000", 403},
        {"the limit deleted", "PATCH", "/users/quinn", "quinn", R"({"dailyUploadLimit": null})", 403},
        {"another child", "PUT", "/users/bob/extra", "bob", "1", 403},
    });
    json quinn = Stored("users/quinn");
    EXPECT_EQ(quinn["todayContent"], 10);
    EXPECT_EQ(quinn["dailyUploadLimit"], 10);
    EXPECT_EQ(quinn["lastUploadTime"], stored_["users"]["quinn"]["lastUploadTime"]);
    ExpectStored({{"users/dora", nullptr}, {"users/bob/username", "Bob"}, {"users/olga/todayContent", 5},
                  {"users/bob/totalContent", 1}});
}

TEST_F(DatabaseRulesTableTest, MarkersClocksAndNodesThatDoNotExist) {
    Run({
        {"the whole database put", "PUT", "/", "bob", "{}", 403},
        {"a top-level node that does not exist", "PUT", "/anything", "bob", "1", 403},
        {"a top-level node that does not exist, in an update", "PATCH", "/", "bob", R"({"anything/x": 1})", 403},
        {"a top-level node keyed by one's own id", "PUT", "/admins/bob", "bob", "true", 403},
        {"another's marker", "PUT", "/moves/alice", "bob", R"({"contentID": "bob_Moat"})", 403},
        {"a marker with a path in it", "PUT", "/moves/bob", "bob", R"({"contentID": "alice_Level/rating"})", 403},
        {"a marker without a level", "PUT", "/moves/bob", "bob", R"({"position": "1"})", 403},
        {"a marker whose position is not one", "PUT", "/moves/bob", "bob", R"({"contentID": "bob_Moat", "position": "01"})", 403},
        {"a marker with another child", "PUT", "/moves/bob", "bob", R"({"contentID": "bob_Moat", "x": 1})", 403},
        {"another's clock", "PUT", "/serverTime/alice/time", "bob", kNow.dump(), 403},
        {"a clock time of the client's", "PUT", "/serverTime/bob/time", "bob", "123", 403},
        {"another child of the clock", "PUT", "/serverTime/bob/other", "bob", "1", 403},
    });
}

TEST_F(DatabaseRulesTableTest, TokensAndRefusalsShowNothing) {
    Reply bad = client().Get("/users/bob.json?auth=garbage");
    EXPECT_EQ(bad.status, 401);
    EXPECT_EQ(bad.Json()["error"], "Could not parse auth token.");
    Reply expired = client().Get("/users/bob.json?auth=expired:bob");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.Json()["error"], "Auth token is expired");
    Reply none = client().Get("/users/bob.json");
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.Json()["error"], "Permission denied");
    // A refused conditional write shows nothing of the node to one who may not read it.
    for (const char* who : {"", "alice"}) {
        Reply probe = client().Put(Target("/users/bob", who), "1", {"if-match: wrong"});
        EXPECT_EQ(probe.status, *who ? 403 : 401);
        EXPECT_EQ(probe.body.find("bob@example.com"), std::string::npos) << probe.body;
    }
    EXPECT_EQ(Tree(), stored_);
}

// The game's own updates, made from the seed as the rows above are: each is accepted, and does
// what it says.
TEST_F(DatabaseRulesTableTest, TheGamesOwnUpdatesAreAccepted) {
    const std::string uroven = "alice_\xD0\xA3\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB5\xD0\xBD\xD1\x8C";
    json limits = Creation("bob", kUmlauts200);
    std::string limitsId = "bob_" + kUmlauts200, folder = Folder("bob", kUmlauts200);
    json paths = json::array({folder + std::string(1024 - Utf16Units(folder), 'x')});
    for (int i = 1; i < 64; ++i) paths.push_back(folder + std::to_string(i) + ".bytes");
    limits = WithRecord(limits, limitsId, "filePathes", paths);
    json rename = {{"users/alice/username", "Alicia"}, {kLevel + "creatorName", "Alicia"}};
    json reupload = {{"contentName", "Level"}, {"filePathes", {Folder("alice", "Level") + "b.bytes"}}, {"previewPath", ""}};

    struct Honest {
        Row row;
        std::vector<std::pair<std::string, json>> after;
    };
    std::vector<Honest> cases = {
        {Update("a first score", "dan", Rating("dan", "alice_Level", 4), 200),
         {{kLevel + "ratingCount", 3}, {kLevel + "rating", 11}, {kLevel + "rank", 2}, {"users/alice/rank", 2}}},
        {Update("a changed score", "carol", Rating("carol", "alice_Level", 5), 200),
         {{kLevel + "ratingCount", 2}, {kLevel + "rating", 10}, {kLevel + "rank", 4}, {"users/alice/rank", 4}}},
        {Update("a low score at the creator's rank's floor", "dan", Rating("dan", "bob_Moat", 1), 200),
         {{"content/List/bob_Moat/rank", -1}, {"users/bob/rank", 0}}},
        {Update("a score for a level with a non-ASCII id", "dan", Rating("dan", uroven, 3), 200),
         {{"content/List/" + uroven + "/ratingCount", 1}, {"content/List/" + uroven + "/rank", 0}, {"users/alice/rank", 1}}},
        {Update("a new level", "bob", Creation("bob", "Keep"), 200),
         {{"content/List/bob_Keep/indexNumber", 7}, {"content/ids/6", 7}, {"content/total_count", 7},
          {"content/available_count", 7}, {"users/bob/totalContent", 2}, {"users/bob/todayContent", 2}}},
        {Update("a new level at every limit", "bob", limits, 200), {{"content/List/" + limitsId + "/filePathes", paths}}},
        {Update("a new level once the window is over", "wendy", Creation("wendy", "Next"), 200),
         {{"users/wendy/todayContent", 1}, {"content/ids/6", 7}}},
        {Update("a new level over an earlier one's scores", "bob", Creation("bob", "Gone"), 200),
         {{"ratings/bob_Gone", nullptr}, {"content/List/bob_Gone/indexNumber", 7}}},
        {Update("a removal", "quinn", Removal("quinn", "quinn_Old"), 200),
         {{"content/ids", {1, 2, 3, 4, 6}}, {"content/available_count", 5}, {"content/total_count", 6},
          {"content/List/quinn_Old", nullptr}}},
        {Update("a removal of the last entry", "wendy", Removal("wendy", "wendy_Old"), 200),
         {{"content/ids", {1, 2, 3, 4, 5}}, {"content/available_count", 5}}},
        {Update("a removal with scores", "bob", Removal("bob", "bob_Moat"), 200),
         {{"ratings/bob_Moat", nullptr}, {"content/ids", {1, 2, 3, 6, 5}}}},
        {Update("a report", "dan", Report("dan", "alice_Level", "offensive"), 200),
         {{"reportCount/alice_Level", 2}, {"reports/alice_Level/dan/reason", "offensive"}}},
        {{"a new account record", "PUT", "/users/dora", "dora", Account("dora", "Dora", 0, 0, 0, -1).dump(), 200},
         {{"users/dora/dailyUploadLimit", 10}}},
        {{"a name of 200 UTF-16 units", "PUT", "/users/bob/username", "bob", json(kUmlauts200).dump(), 200},
         {{"users/bob/username", kUmlauts200}}},
        {{"a name of 100 characters, 200 UTF-16 units", "PUT", "/users/bob/username", "bob", json(kEmoji100).dump(), 200},
         {{"users/bob/username", kEmoji100}}},
        {{"the day's count started again", "PUT", "/users/wendy/todayContent", "wendy", "0", 200},
         {{"users/wendy/todayContent", 0}}},
        {{"the limit lowered", "PUT", "/users/quinn/dailyUploadLimit", "quinn", "5", 200},
         {{"users/quinn/dailyUploadLimit", 5}}},
        {Update("a rename with a record's name", "alice", rename, 200), {{kLevel + "creatorName", "Alicia"}}},
        {{"a re-upload", "PATCH", "/" + kLevel, "alice", reupload.dump(), 200},
         {{kLevel + "indexNumber", 1}, {kLevel + "rating", 7}, {kLevel + "previewPath", ""}, {"users/alice/totalContent", 3}}},
        {{"the clock read", "PUT", "/serverTime/bob/time", "bob", kNow.dump(), 200}, {}},
        {{"a marker alone", "PUT", "/moves/bob", "bob", R"({"contentID": "alice_Stats"})", 200},
         {{kLevel + "rating", 7}, {"users/alice/rank", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.what);
        Reseed();
        Reply r = client().Send(c.row.method, Target(c.row.path, c.row.who), c.row.body);
        EXPECT_EQ(r.status, c.row.status) << r.body.substr(0, 300);
        ExpectStored(c.after);
    }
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
