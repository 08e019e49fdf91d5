// The game's online flows against the shipped rules, over real HTTP: signing in creates the
// account record, a new level is one update that takes the next index number, joins the random
// pick's pool and counts against the day's quota, ratings move a level's statistics and its
// creator's rank in one update, removals keep the pool dense, renames reach every own record,
// reports count once. Each step is a request the game makes, with the shapes it sends: every
// grouped change is one PATCH at the root, computed from what the player read, and read again
// and retried when the rules refuse it because someone else changed those values first.

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "backend/backend_test_support.h"

namespace vh::backend::testing {
namespace {

constexpr int64_t kDayMs = 86400 * 1000;
constexpr int kTries = 20;  // far more than the few players of a test can make one wait
const json kServerTime = {{".sv", "timestamp"}};

std::string Url(const std::string& path, const std::string& uid, const std::string& query = "") {
    return path + ".json?auth=test:" + uid + (query.empty() ? "" : "&" + query);
}

int64_t Int(const json& v) { return v.is_number_integer() ? v.get<int64_t>() : 0; }
int64_t Int(const json& object, const char* key) {
    return object.is_object() && object.contains(key) ? Int(object[key]) : 0;
}
int64_t RankPoints(int64_t score) { return score == 0 ? 0 : score - 3; }

// A query result on "ids" as position -> entry (the server gives dense results as lists).
std::map<int64_t, json> Entries(const json& result) {
    std::map<int64_t, json> out;
    if (result.is_array()) {
        for (size_t i = 0; i < result.size(); ++i) {
            if (!result[i].is_null()) out[static_cast<int64_t>(i)] = result[i];
        }
    } else if (result.is_object()) {
        for (auto it = result.begin(); it != result.end(); ++it) out[std::stoll(it.key())] = it.value();
    }
    return out;
}

// What the game's client does for one signed-in player, over a connection of its own.
class Player {
public:
    Player(Client& client, std::string uid) : client_(client), uid_(std::move(uid)) {}

    json Read(const std::string& path, const std::string& query = "") const {
        Reply r = client_.Get(Url(path, uid_, query));
        EXPECT_EQ(r.status, 200) << uid_ << " reading " << path << "?" << query << ": " << r.body;
        return r.Json();
    }
    long Send(const std::string& method, const std::string& path, const json& body) const {
        Reply r = client_.Send(method, Url(path, uid_), body.dump());
        return r.status;
    }
    void Write(const std::string& method, const std::string& path, const json& body) const {
        EXPECT_EQ(Send(method, path, body), 200) << uid_ << ": " << method << " " << path << " " << body.dump();
    }
    // One grouped change: a multi-path update at the root.
    long Update(const json& update) const { return Send("PATCH", "/", update); }

    // Sends what `compute` makes of the values read now, reading again while the rules refuse
    // it as computed from values that changed meanwhile. False when it never got through.
    bool Retrying(const std::function<json()>& compute) const {
        for (int attempt = 0; attempt < kTries; ++attempt) {
            long status = Update(compute());
            if (status == 200) return true;
            EXPECT_EQ(status, 403) << uid_;
            if (status != 403) return false;
        }
        ADD_FAILURE() << uid_ << ": the update never got through";
        return false;
    }

    // The first sign-in makes the account record; later ones change only the name and address.
    void SignIn(const std::string& name) const {
        Reply r = client_.Get(Url("/users/" + uid_, uid_));
        ASSERT_EQ(r.status, 200) << r.body;
        if (r.body == "null") {
            Write("PUT", "/users/" + uid_,
                  {{"username", name}, {"email", uid_ + "@example.com"}, {"totalContent", 0}, {"rank", 0},
                   {"todayContent", 0}, {"lastUploadTime", -1}, {"dailyUploadLimit", 10}});
        } else {
            Write("PATCH", "/users/" + uid_, {{"email", uid_ + "@example.com"}, {"username", name}});
        }
    }

    // A new level: the record with the next index number, the pool's new last entry, and the
    // player's counters, as read now.
    json NewLevel(const std::string& name) const {
        std::string id = uid_ + "_" + name, me = "users/" + uid_, folder = "Levels/" + uid_ + "/" + id + "/";
        json user = Read("/" + me);
        int64_t index = Int(Read("/content/total_count")) + 1;
        int64_t available = Int(Read("/content/available_count"));
        auto last = Entries(Read("/content/ids", "orderBy=\"$key\"&limitToLast=1"));
        std::string position = std::to_string(last.empty() ? 0 : last.rbegin()->first + 1);
        int64_t today = Int(user, "todayContent");
        int64_t limit = user.contains("dailyUploadLimit") ? Int(user, "dailyUploadLimit") : 10;
        json record = {{"indexNumber", index},
                       {"contentID", id},
                       {"contentName", name},
                       {"creatorID", uid_},
                       {"creatorName", user["username"]},
                       {"filePathes", {folder + "LevelData.bytes", folder + "SpawnData.bytes"}},
                       {"previewPath", folder + "Preview.jpg"},
                       {"rating", 0},
                       {"ratingCount", 0},
                       {"rank", 0}};
        return {{"content/List/" + id, record},
                {"content/total_count", index},
                {"content/ids/" + position, index},
                {"content/available_count", available + 1},
                {me + "/totalContent", Int(user, "totalContent") + 1},
                {me + "/todayContent", today < limit ? today + 1 : 1},
                {me + "/lastUploadTime", kServerTime},
                {"moves/" + uid_, Move(id, position, last)},
                {"ratings/" + id, nullptr}};
    }
    // What an update is about: the level, and the pool's position it changes with the pool's
    // first free position (`end`) and the one before it (`last`, none when the pool is empty).
    static json Move(const std::string& id, const std::string& position,
                     const std::map<int64_t, json>& last) {
        int64_t l = last.empty() ? -1 : last.rbegin()->first;
        json move = {{"contentID", id}, {"position", position}, {"end", std::to_string(l + 1)}};
        if (l >= 0) move["last"] = std::to_string(l);
        return move;
    }
    // Publishes a new level; its index number, or -1.
    int64_t Publish(const std::string& name) const {
        int64_t index = -1;
        bool ok = Retrying([&] {
            json update = NewLevel(name);
            index = update["content/total_count"].get<int64_t>();
            return update;
        });
        return ok ? index : -1;
    }
    // A re-upload: the name and the files of an existing record, nothing counted.
    void Reupload(const std::string& name, const std::vector<std::string>& files) const {
        std::string id = uid_ + "_" + name;
        Write("PATCH", "/content/List/" + id, {{"contentName", name}, {"filePathes", files}, {"previewPath", ""}});
    }

    // The check before an upload: 0 when the player may upload, else the seconds to wait. At
    // the limit, once a day has passed since the last upload, the count starts again.
    int64_t QuotaCheck() const {
        json user = Read("/users/" + uid_);
        if (Int(user, "todayContent") < Int(user, "dailyUploadLimit")) return 0;
        Write("PUT", "/serverTime/" + uid_ + "/time", kServerTime);
        int64_t now = Int(Read("/serverTime/" + uid_ + "/time")) / 1000;
        int64_t last = Int(user, "lastUploadTime") / 1000;
        if (now - last < 86400) return last + 86400 - now;
        Write("PUT", "/users/" + uid_ + "/todayContent", 0);
        return 0;
    }

    // A score for another player's level, with the statistics and the creator's rank it moves.
    json Rating(const std::string& id, int64_t score) const {
        std::string level = "content/List/" + id, mine = "ratings/" + id + "/" + uid_ + "/rating";
        int64_t old = Int(Read("/" + mine));
        json record = Read("/" + level);
        std::string creator = record.value("creatorID", "");
        int64_t points = RankPoints(score) - RankPoints(old);
        json update = {{mine, score},
                       {level + "/ratingCount", Int(record, "ratingCount") + (old == 0 ? 1 : 0)},
                       {level + "/rating", Int(record, "rating") + score - old},
                       {level + "/rank", Int(record, "rank") + points},
                       {"moves/" + uid_, {{"contentID", id}}}};
        if (!Read("/users/" + creator + "/username").is_null()) {
            update["users/" + creator + "/rank"] =
                std::max<int64_t>(0, Int(Read("/users/" + creator + "/rank")) + points);
        }
        return update;
    }
    bool Rate(const std::string& id, int64_t score) const {
        return Retrying([&] { return Rating(id, score); });
    }

    // The removal of an own level: the record, its scores, and its pool entry, whose place the
    // last entry takes.
    json Removal(const std::string& id) const {
        int64_t index = Int(Read("/content/List/" + id), "indexNumber");
        int64_t available = Int(Read("/content/available_count"));
        auto last = Entries(Read("/content/ids", "orderBy=\"$key\"&limitToLast=1"));
        auto at = Entries(Read("/content/ids", "orderBy=\"$value\"&equalTo=" + std::to_string(index)));
        json update = {{"content/List/" + id, nullptr}, {"ratings/" + id, nullptr}};
        json move = {{"contentID", id}};
        if (!at.empty() && !last.empty()) {
            std::string p = std::to_string(at.begin()->first), l = std::to_string(last.rbegin()->first);
            move = Move(id, p, last);
            if (p != l) update["content/ids/" + p] = last.rbegin()->second;
            update["content/ids/" + l] = nullptr;
            update["content/available_count"] = available - 1;
        }
        update["moves/" + uid_] = move;
        return update;
    }
    bool Remove(const std::string& id) const {
        return Retrying([&] { return Removal(id); });
    }

    // A new name: the account's, then every own record's.
    void Rename(const std::string& name) const {
        Write("PUT", "/users/" + uid_ + "/username", name);
        json own = Read("/content/List", "orderBy=\"creatorID\"&equalTo=\"" + uid_ + "\"");
        for (auto it = own.begin(); it != own.end(); ++it) {
            Write("PUT", "/content/List/" + it.key() + "/creatorName", name);
        }
    }

    // A report: sent once per level (false when this player reported it already).
    bool Report(const std::string& id, const std::string& reason) const {
        if (!Read("/reports/" + id + "/" + uid_).is_null()) return false;
        return Retrying([&] {
            return json{{"reports/" + id + "/" + uid_, {{"reason", reason}, {"time", kServerTime}}},
                        {"reportCount/" + id, Int(Read("/reportCount/" + id)) + 1}};
        });
    }

    // The random pick for the draw `r` (0 <= r < available_count): the r-th pool entry, then
    // the record with that index number. The picked level's name, or "" when nothing is found.
    std::string Pick(int64_t r) const {
        auto entry = Entries(Read("/content/ids", "orderBy=\"$key\"&equalTo=\"" + std::to_string(r) + "\""));
        if (entry.size() != 1) return "";
        json found = Read("/content/List", "orderBy=\"indexNumber\"&equalTo=" + entry.begin()->second.dump());
        if (!found.is_object() || found.size() != 1) return "";
        return found.begin().value().value("contentName", "");
    }

private:
    Client& client_;
    std::string uid_;
};

class GameFlowsTest : public BackendFixture {
protected:
    void Configure(BackendConfig& config) override { config.databaseClockOffsetMs = &clockOffsetMs_; }
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
    }
    Player As(const std::string& uid) { return Player(client(), uid); }
    json Read(const std::string& path, const std::string& query = "") { return As("reader").Read(path, query); }

    static std::vector<std::string> Names(const json& result) {
        std::vector<std::string> names;
        for (auto it = result.begin(); it != result.end(); ++it) names.push_back(it.value()["contentName"]);
        std::sort(names.begin(), names.end());
        return names;
    }
    // The levels the random pick can find, over every draw the pool's size allows.
    std::multiset<std::string> Pickable() {
        std::multiset<std::string> names;
        int64_t available = Int(Read("/content/available_count"));
        for (int64_t r = 0; r < available; ++r) names.insert(As("reader").Pick(r));
        return names;
    }

    std::atomic<int64_t> clockOffsetMs_{0};
};

TEST_F(GameFlowsTest, SignInUploadsAndReuploads) {
    Player alice = As("alice"), bob = As("bob");
    alice.SignIn("Alice");
    EXPECT_EQ(alice.Read("/users/alice"),
              (json{{"username", "Alice"}, {"email", "alice@example.com"}, {"totalContent", 0}, {"rank", 0},
                    {"todayContent", 0}, {"lastUploadTime", -1}, {"dailyUploadLimit", 10}}));
    alice.SignIn("Alicia");  // a later sign-in changes the name only
    bob.SignIn("Bob");
    EXPECT_EQ(alice.Read("/users/alice/username"), "Alicia");

    alice.Write("PUT", "/serverTime/alice/time", kServerTime);
    int64_t before = Int(alice.Read("/serverTime/alice/time"));
    EXPECT_EQ(alice.Publish("Castle"), 1);
    EXPECT_EQ(alice.Publish("Castle Two"), 2);
    EXPECT_EQ(bob.Publish("Moat"), 3);
    EXPECT_EQ(Read("/content/total_count"), 3);
    EXPECT_EQ(Read("/content/available_count"), 3);
    EXPECT_EQ(Read("/content/ids"), json::array({1, 2, 3}));
    std::string folder = "Levels/alice/alice_Castle/";
    EXPECT_EQ(Read("/content/List/alice_Castle"),
              (json{{"indexNumber", 1}, {"contentID", "alice_Castle"}, {"contentName", "Castle"},
                    {"creatorID", "alice"}, {"creatorName", "Alicia"},
                    {"filePathes", {folder + "LevelData.bytes", folder + "SpawnData.bytes"}},
                    {"previewPath", folder + "Preview.jpg"}, {"rating", 0}, {"ratingCount", 0}, {"rank", 0}}));
    json counted = alice.Read("/users/alice");
    EXPECT_EQ(counted["totalContent"], 2);
    EXPECT_EQ(counted["todayContent"], 2);
    EXPECT_GE(Int(counted["lastUploadTime"]), before);
    EXPECT_EQ(alice.Read("/moves/alice"),
              (json{{"contentID", "alice_Castle Two"}, {"position", "1"}, {"end", "1"}, {"last", "0"}}));
    EXPECT_EQ(Read("/users/bob/rank"), 0);

    // Scores, so that the lists by rank have something to order.
    ASSERT_TRUE(bob.Rate("alice_Castle", 1));
    ASSERT_TRUE(alice.Rate("bob_Moat", 4));

    // A re-upload keeps the index number and the statistics and counts nothing.
    alice.Reupload("Castle", {folder + "LevelData.bytes"});
    json castle = Read("/content/List/alice_Castle");
    EXPECT_EQ(castle["indexNumber"], 1);
    EXPECT_EQ(castle["filePathes"], json::array({folder + "LevelData.bytes"}));
    EXPECT_EQ(castle["previewPath"], "");
    EXPECT_EQ(castle["ratingCount"], 1);
    EXPECT_EQ(castle["rating"], 1);
    EXPECT_EQ(castle["rank"], -2);
    EXPECT_EQ(alice.Read("/users/alice"), counted);
    EXPECT_EQ(Read("/content/total_count"), 3);
    EXPECT_EQ(Read("/content/ids"), json::array({1, 2, 3}));

    // The browser's lists.
    EXPECT_EQ(Names(Read("/content/List", "orderBy=\"rank\"&limitToLast=2")),
              (std::vector<std::string>{"Castle Two", "Moat"}));
    EXPECT_EQ(Names(Read("/content/List", "orderBy=\"indexNumber\"&limitToLast=1")),
              (std::vector<std::string>{"Moat"}));
    EXPECT_EQ(Names(Read("/content/List", "orderBy=\"creatorID\"&equalTo=\"alice\"")),
              (std::vector<std::string>{"Castle", "Castle Two"}));
    std::string search = "orderBy=\"contentName\"&startAt=\"Cas\"&endAt=" + Client::Escape("\"Cas\xEF\xA3\xBF\"");
    EXPECT_EQ(Names(Read("/content/List", search)), (std::vector<std::string>{"Castle", "Castle Two"}));
    std::string lower = "orderBy=\"contentName\"&startAt=\"cas\"&endAt=" + Client::Escape("\"cas\xEF\xA3\xBF\"");
    EXPECT_EQ(Read("/content/List", lower), json::object());
    EXPECT_EQ(Names(Read("/content/List", "orderBy=\"indexNumber\"&startAt=2&endAt=3")),
              (std::vector<std::string>{"Castle Two", "Moat"}));
    // Entry 0 alone comes back in the list form.
    EXPECT_EQ(Read("/content/ids", "orderBy=\"$key\"&equalTo=\"0\""), json::array({1}));
}

TEST_F(GameFlowsTest, TheEleventhUploadWaitsUntilADayHasPassed) {
    Player carol = As("carol");
    carol.SignIn("Carol");
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(carol.QuotaCheck(), 0);
        ASSERT_EQ(carol.Publish("Level " + std::to_string(i)), i);
    }
    EXPECT_EQ(carol.Read("/users/carol/todayContent"), 10);
    int64_t wait = carol.QuotaCheck();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 86400);
    EXPECT_EQ(carol.Read("/users/carol/todayContent"), 10);

    // A client that does not wait is refused, and nothing of the upload is kept.
    json user = carol.Read("/users/carol");
    EXPECT_EQ(carol.Update(carol.NewLevel("Level 11")), 403);
    EXPECT_EQ(carol.Read("/users/carol"), user);
    EXPECT_EQ(Read("/content/List/carol_Level 11"), nullptr);
    EXPECT_EQ(Read("/content/total_count"), 10);
    EXPECT_EQ(Read("/content/available_count"), 10);

    // A day later the check starts the count again, and the upload goes through.
    clockOffsetMs_ = kDayMs + 1000;
    EXPECT_EQ(carol.QuotaCheck(), 0);
    EXPECT_EQ(carol.Read("/users/carol/todayContent"), 0);
    EXPECT_EQ(carol.Publish("Level 11"), 11);
    json after = carol.Read("/users/carol");
    EXPECT_EQ(after["todayContent"], 1);
    EXPECT_EQ(after["totalContent"], 11);
    EXPECT_GE(Int(after["lastUploadTime"]), Int(user["lastUploadTime"]) + kDayMs);
    EXPECT_EQ(Read("/content/ids").size(), 11u);
}

TEST_F(GameFlowsTest, RatingsMoveTheLevelAndItsCreator) {
    Player alice = As("alice"), bob = As("bob"), carol = As("carol");
    alice.SignIn("Alice");
    ASSERT_EQ(alice.Publish("Castle"), 1);
    auto stats = [&] {
        json r = Read("/content/List/alice_Castle");
        return std::vector<json>{r["ratingCount"], r["rating"], r["rank"], Read("/users/alice/rank")};
    };
    // count, sum of the scores, sum of their rank points (score - 3), the creator's rank
    ASSERT_TRUE(bob.Rate("alice_Castle", 5));
    EXPECT_EQ(stats(), (std::vector<json>{1, 5, 2, 2}));
    ASSERT_TRUE(bob.Rate("alice_Castle", 1));  // changed: 4 points less, the creator's rank stops at 0
    EXPECT_EQ(stats(), (std::vector<json>{1, 1, -2, 0}));
    ASSERT_TRUE(carol.Rate("alice_Castle", 3));  // a 3 moves no rank
    EXPECT_EQ(stats(), (std::vector<json>{2, 4, -2, 0}));
    ASSERT_TRUE(carol.Rate("alice_Castle", 5));
    EXPECT_EQ(stats(), (std::vector<json>{2, 6, 0, 2}));
    ASSERT_TRUE(As("dan").Rate("alice_Castle", 3));
    EXPECT_EQ(stats(), (std::vector<json>{3, 9, 0, 2}));
    EXPECT_EQ(bob.Read("/ratings/alice_Castle/bob"), (json{{"rating", 1}}));
    EXPECT_EQ(bob.Read("/moves/bob"), (json{{"contentID", "alice_Castle"}}));
}

TEST_F(GameFlowsTest, TwoPlayersRatingAtOnceBothCount) {
    Player alice = As("alice"), bob = As("bob"), carol = As("carol");
    alice.SignIn("Alice");
    ASSERT_EQ(alice.Publish("Castle"), 1);
    // Both computed from the same values; the second one to arrive is refused, reads again and
    // gets through.
    json first = bob.Rating("alice_Castle", 5), second = carol.Rating("alice_Castle", 4);
    EXPECT_EQ(bob.Update(first), 200);
    EXPECT_EQ(carol.Update(second), 403);
    EXPECT_EQ(carol.Read("/ratings/alice_Castle/carol"), nullptr);
    EXPECT_EQ(carol.Update(carol.Rating("alice_Castle", 4)), 200);
    json castle = Read("/content/List/alice_Castle");
    EXPECT_EQ(castle["ratingCount"], 2);
    EXPECT_EQ(castle["rating"], 9);
    EXPECT_EQ(castle["rank"], 3);
    EXPECT_EQ(Read("/users/alice/rank"), 3);
}

TEST_F(GameFlowsTest, TwoUploadsAtOnceTakeTwoIndexNumbers) {
    Player alice = As("alice"), bob = As("bob");
    alice.SignIn("Alice");
    bob.SignIn("Bob");
    ASSERT_EQ(alice.Publish("Castle"), 1);
    json first = alice.NewLevel("Tower"), second = bob.NewLevel("Moat");
    EXPECT_EQ(alice.Update(first), 200);
    EXPECT_EQ(bob.Update(second), 403);
    EXPECT_EQ(bob.Read("/users/bob/totalContent"), 0);
    EXPECT_EQ(bob.Publish("Moat"), 3);
    EXPECT_EQ(Read("/content/ids"), json::array({1, 2, 3}));
    EXPECT_EQ(Read("/content/available_count"), 3);
    EXPECT_EQ(Read("/content/List/bob_Moat/indexNumber"), 3);
}

TEST_F(GameFlowsTest, PlayersRatingTogetherLoseNothing) {
    As("alice").SignIn("Alice");
    ASSERT_EQ(As("alice").Publish("Castle"), 1);
    // Scores of 3 and more: no step reaches the creator's rank's floor, whatever the order.
    const std::vector<int64_t> scores = {5, 4, 3, 5, 4, 3, 5, 4};
    std::vector<std::thread> threads;
    std::atomic<int> failed{0};
    for (size_t i = 0; i < scores.size(); ++i) {
        threads.emplace_back([&, i] {
            Client mine(backend_->baseUrl());
            if (!Player(mine, "rater" + std::to_string(i)).Rate("alice_Castle", scores[i])) ++failed;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    json castle = Read("/content/List/alice_Castle");
    EXPECT_EQ(castle["ratingCount"], 8);
    EXPECT_EQ(castle["rating"], 33);
    EXPECT_EQ(castle["rank"], 9);
    EXPECT_EQ(Read("/users/alice/rank"), 9);
}

TEST_F(GameFlowsTest, RemovalKeepsThePoolDense) {
    Player alice = As("alice"), bob = As("bob");
    alice.SignIn("Alice");
    bob.SignIn("Bob");
    ASSERT_EQ(alice.Publish("A"), 1);
    ASSERT_EQ(alice.Publish("B"), 2);
    ASSERT_EQ(bob.Publish("C"), 3);
    ASSERT_EQ(bob.Publish("D"), 4);
    ASSERT_TRUE(bob.Rate("alice_A", 5));

    // The last entry takes the removed one's place; the scores go with the record.
    ASSERT_TRUE(alice.Remove("alice_A"));
    EXPECT_EQ(Read("/content/ids"), json::array({4, 2, 3}));
    EXPECT_EQ(Read("/content/available_count"), 3);
    EXPECT_EQ(Read("/content/total_count"), 4);
    EXPECT_EQ(Read("/content/List/alice_A"), nullptr);
    EXPECT_EQ(bob.Read("/ratings/alice_A/bob"), nullptr);
    EXPECT_EQ(Pickable(), (std::multiset<std::string>{"B", "C", "D"}));

    // The last entry itself is just dropped; a new level takes the next number and the end.
    ASSERT_TRUE(bob.Remove("bob_C"));
    EXPECT_EQ(Read("/content/ids"), json::array({4, 2}));
    ASSERT_EQ(alice.Publish("E"), 5);
    EXPECT_EQ(Read("/content/ids"), json::array({4, 2, 5}));
    EXPECT_EQ(Pickable(), (std::multiset<std::string>{"B", "D", "E"}));

    // Down to an empty pool, one removal at a time.
    ASSERT_TRUE(bob.Remove("bob_D"));
    ASSERT_TRUE(alice.Remove("alice_E"));
    EXPECT_EQ(Pickable(), (std::multiset<std::string>{"B"}));
    ASSERT_TRUE(alice.Remove("alice_B"));
    EXPECT_EQ(Read("/content/ids"), nullptr);
    EXPECT_EQ(Read("/content/available_count"), 0);
    EXPECT_EQ(Read("/content/total_count"), 5);
    EXPECT_EQ(alice.Read("/users/alice/totalContent"), 3);  // what was published, not what is left
    EXPECT_EQ(alice.Publish("A"), 6);                       // numbers are never given out twice
}

TEST_F(GameFlowsTest, RenameReachesEveryOwnRecord) {
    Player alice = As("alice"), bob = As("bob");
    alice.SignIn("Alice");
    bob.SignIn("Bob");
    ASSERT_EQ(alice.Publish("Castle"), 1);
    ASSERT_EQ(bob.Publish("Moat"), 2);
    ASSERT_EQ(alice.Publish("Tower"), 3);
    alice.Rename("Alicia");
    EXPECT_EQ(bob.Read("/users/alice/username"), "Alicia");
    EXPECT_EQ(Read("/content/List/alice_Castle/creatorName"), "Alicia");
    EXPECT_EQ(Read("/content/List/alice_Tower/creatorName"), "Alicia");
    EXPECT_EQ(Read("/content/List/bob_Moat/creatorName"), "Bob");
    // The new name goes on the next level too.
    ASSERT_EQ(alice.Publish("Keep"), 4);
    EXPECT_EQ(Read("/content/List/alice_Keep/creatorName"), "Alicia");
}

TEST_F(GameFlowsTest, AReportFromAConfirmedAccountCountsOnce) {
    Player alice = As("alice"), bob = As("bob"), carol = As("carol");
    alice.SignIn("Alice");
    ASSERT_EQ(alice.Publish("Castle"), 1);
    EXPECT_TRUE(bob.Report("alice_Castle", "spam"));
    EXPECT_EQ(Read("/reportCount/alice_Castle"), 1);
    json report = bob.Read("/reports/alice_Castle/bob");
    EXPECT_EQ(report["reason"], "spam");
    EXPECT_TRUE(report["time"].is_number_integer());
    EXPECT_FALSE(bob.Report("alice_Castle", "broken"));
    EXPECT_EQ(Read("/reportCount/alice_Castle"), 1);
    EXPECT_TRUE(carol.Report("alice_Castle", "copied"));
    EXPECT_EQ(Read("/reportCount/alice_Castle"), 2);
    EXPECT_EQ(bob.Read("/reports/alice_Castle/bob/reason"), "spam");
}

}  // namespace
}  // namespace vh::backend::testing
