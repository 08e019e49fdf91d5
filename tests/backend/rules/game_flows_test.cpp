// The game's online flows against the shipped rules, over real HTTP: signing in creates the
// user record, uploads allocate index numbers and write records, the menus' list queries,
// the random pick, ratings with their transactions, renames, the upload quota and removal.
// Each step is a request the game makes, with the shapes it sends.

#include "backend/backend_test_support.h"

namespace vh::backend::testing {
namespace {

class GameFlowsTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend();
    }

    json Read(const std::string& path, const std::string& uid, const std::string& query = "") {
        Reply r = client().Get(Db(path, uid, query));
        EXPECT_EQ(r.status, 200) << path << "?" << query << ": " << r.body;
        return r.Json();
    }
    void Write(const std::string& method, const std::string& path, const std::string& uid, const json& body) {
        Reply r = client().Send(method, Db(path, uid), body.dump());
        EXPECT_EQ(r.status, 200) << method << " " << path << " as " << uid << ": " << r.body;
    }
    // A transaction as the client runs it: read with the tag, write if unchanged, retry on 412.
    json Transaction(const std::string& path, const std::string& uid, const std::function<json(const json&)>& f) {
        Reply current = client().Get(Db(path, uid), {"X-Firebase-ETag: true"});
        for (int attempt = 0; attempt < 25; ++attempt) {
            json next = f(current.Json());
            Reply r = client().Put(Db(path, uid), next.dump(), {"if-match: " + current.Header("etag")});
            if (r.status == 200) return next;
            EXPECT_EQ(r.status, 412) << path << ": " << r.body;
            if (r.status != 412) return nullptr;
            current = r;
            current.headers["etag"] = r.Header("etag");
        }
        ADD_FAILURE() << "transaction on " << path << " never committed";
        return nullptr;
    }

    void SignIn(const std::string& uid, const std::string& name) {
        Reply exists = client().Get(Db("/users/" + uid, uid));
        if (exists.body == "null") {
            Write("PUT", "/users/" + uid, uid,
                  {{"username", name}, {"email", uid + "@example.com"}, {"totalContent", 0}, {"rank", 0},
                   {"todayContent", 0}, {"lastUploadTime", -1}, {"dailyUploadLimit", 10}});
        } else {
            Write("PATCH", "/users/" + uid, uid, {{"email", uid + "@example.com"}, {"username", name}});
        }
    }

    // A new upload: index allocation, the record, and the counting of the upload.
    int64_t Upload(const std::string& uid, const std::string& name) {
        std::string id = uid + "_" + name;
        EXPECT_EQ(Read("/content/List/" + id + "/indexNumber", uid), nullptr);
        int64_t index = Transaction("/content/total_count", uid, [](const json& v) {
                            return v.is_number() ? v.get<int64_t>() + 1 : 1;
                        }).get<int64_t>();
        json ids = Transaction("/content/ids", uid, [&](const json& v) {
            json list = v.is_array() ? v : json::array();
            if (std::find(list.begin(), list.end(), json(index)) == list.end()) list.push_back(index);
            return list;
        });
        Transaction("/content/available_count", uid, [&](const json&) { return ids.size(); });
        std::string folder = "Levels/" + uid + "/" + id + "/";
        Write("PUT", "/content/List/" + id, uid,
              {{"indexNumber", index}, {"contentID", id}, {"contentName", name}, {"creatorID", uid},
               {"creatorName", Read("/users/" + uid + "/username", uid)},
               {"filePathes", {folder + "LevelData.bytes", folder + "SpawnData.bytes"}},
               {"previewPath", folder + "Preview.jpg"}, {"rating", 0}, {"ratingCount", 0}, {"rank", 0}});
        json today = Read("/users/" + uid + "/todayContent", uid);
        Write("PUT", "/users/" + uid + "/todayContent", uid, today.get<int64_t>() + 1);
        Write("PUT", "/users/" + uid + "/lastUploadTime", uid, {{".sv", "timestamp"}});
        json total = Read("/users/" + uid + "/totalContent", uid);
        Write("PUT", "/users/" + uid + "/totalContent", uid, total.get<int64_t>() + 1);
        return index;
    }

    static int64_t RankPoints(int64_t score) { return score == 0 ? 0 : score - 3; }

    void Rate(const std::string& rater, const std::string& contentID, const std::string& creator, int64_t score) {
        json old = Read("/ratings/" + contentID + "/" + rater + "/rating", rater);
        int64_t oldScore = old.is_number() ? old.get<int64_t>() : 0;
        Write("PUT", "/ratings/" + contentID + "/" + rater + "/rating", rater, score);
        std::string record = "/content/List/" + contentID;
        Transaction(record + "/ratingCount", rater, [&](const json& v) {
            int64_t c = v.is_number() ? v.get<int64_t>() : 0;
            return oldScore == 0 ? c + 1 : c;
        });
        Transaction(record + "/rating", rater, [&](const json& v) {
            return (v.is_number() ? v.get<int64_t>() : 0) + score - oldScore;
        });
        int64_t change = RankPoints(score) - RankPoints(oldScore);
        Transaction(record + "/rank", rater, [&](const json& v) { return (v.is_number() ? v.get<int64_t>() : 0) + change; });
        Transaction("/users/" + creator + "/rank", rater, [&](const json& v) {
            return std::max<int64_t>(0, (v.is_number() ? v.get<int64_t>() : 0) + change);
        });
    }

    static std::vector<std::string> Names(const json& result) {
        std::vector<std::string> names;
        for (auto it = result.begin(); it != result.end(); ++it) names.push_back(it.value()["contentName"]);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(GameFlowsTest, UploadBrowseRateRenameAndRemove) {
    SignIn("alice", "Alice");
    SignIn("bob", "Bob");
    SignIn("alice", "Alice2");  // a later sign-in changes only the name and e-mail
    EXPECT_EQ(Read("/users/alice", "alice")["dailyUploadLimit"], 10);
    EXPECT_EQ(Read("/users/alice", "alice")["username"], "Alice2");

    EXPECT_EQ(Upload("alice", "Castle"), 1);
    EXPECT_EQ(Upload("alice", "Castle Two"), 2);
    EXPECT_EQ(Upload("bob", "Moat"), 3);
    EXPECT_EQ(Read("/content/available_count", "bob"), 3);
    EXPECT_EQ(Read("/users/alice/totalContent", "alice"), 2);

    // A re-upload writes only the name and the paths.
    Write("PATCH", "/content/List/alice_Castle", "alice",
          {{"contentName", "Castle"}, {"filePathes", {"Levels/alice/alice_Castle/LevelData.bytes"}},
           {"previewPath", ""}});
    EXPECT_EQ(Read("/content/List/alice_Castle/indexNumber", "bob"), 1);

    Rate("bob", "alice_Castle", "alice", 5);
    Rate("bob", "alice_Castle", "alice", 1);
    Rate("alice", "bob_Moat", "bob", 4);
    json castle = Read("/content/List/alice_Castle", "bob");
    EXPECT_EQ(castle["ratingCount"], 1);
    EXPECT_EQ(castle["rating"], 1);
    EXPECT_EQ(castle["rank"], -2);
    EXPECT_EQ(Read("/users/alice/rank", "alice"), 0);  // +2 then -4, clamped at 0
    EXPECT_EQ(Read("/users/bob/rank", "bob"), 1);

    // The browser's lists.
    EXPECT_EQ(Names(Read("/content/List", "bob", "orderBy=\"rank\"&limitToLast=2")),
              (std::vector<std::string>{"Castle Two", "Moat"}));
    EXPECT_EQ(Names(Read("/content/List", "bob", "orderBy=\"indexNumber\"&limitToLast=1")),
              (std::vector<std::string>{"Moat"}));
    EXPECT_EQ(Names(Read("/content/List", "bob", "orderBy=\"creatorID\"&equalTo=\"alice\"")),
              (std::vector<std::string>{"Castle", "Castle Two"}));
    std::string search = "orderBy=\"contentName\"&startAt=\"Cas\"&endAt=" + Client::Escape("\"Cas\xEF\xA3\xBF\"");
    EXPECT_EQ(Names(Read("/content/List", "bob", search)), (std::vector<std::string>{"Castle", "Castle Two"}));
    std::string lower = "orderBy=\"contentName\"&startAt=\"cas\"&endAt=" + Client::Escape("\"cas\xEF\xA3\xBF\"");
    EXPECT_EQ(Read("/content/List", "bob", lower), json::object());
    EXPECT_EQ(Names(Read("/content/List", "bob", "orderBy=\"indexNumber\"&startAt=2&endAt=3")),
              (std::vector<std::string>{"Castle Two", "Moat"}));

    // The random pick: the r-th entry of "ids", then the record with that index number.
    json entry = Read("/content/ids", "bob", "orderBy=\"$key\"&equalTo=\"2\"");
    ASSERT_EQ(entry.size(), 1u);
    json picked = entry.is_array() ? entry.back() : entry["2"];
    EXPECT_EQ(picked, 3);
    json record = Read("/content/List", "bob", "orderBy=\"indexNumber\"&equalTo=" + picked.dump());
    EXPECT_EQ(Names(record), (std::vector<std::string>{"Moat"}));
    // Entry 0 alone comes back in the array form.
    EXPECT_EQ(Read("/content/ids", "bob", "orderBy=\"$key\"&equalTo=\"0\""), json::array({1}));

    // Rename: every own record's creatorName.
    json own = Read("/content/List", "alice", "orderBy=\"creatorID\"&equalTo=\"alice\"");
    for (auto it = own.begin(); it != own.end(); ++it) {
        Write("PUT", "/content/List/" + it.key() + "/creatorName", "alice", "Alicia");
    }
    EXPECT_EQ(Read("/content/List/alice_Castle Two/creatorName", "bob"), "Alicia");

    // Removal: record, then "ids" without its index, the count, and its ratings.
    Write("DELETE", "/content/List/alice_Castle", "alice", nullptr);
    json ids = Transaction("/content/ids", "alice", [](const json& v) {
        json out = json::array();
        bool removed = false;
        for (const auto& e : v) {
            if (!removed && e == 1) {
                removed = true;
            } else {
                out.push_back(e);
            }
        }
        return out.empty() ? json() : out;
    });
    Transaction("/content/available_count", "alice", [&](const json&) { return ids.size(); });
    Write("DELETE", "/ratings/alice_Castle", "alice", nullptr);
    EXPECT_EQ(Read("/content/ids", "bob"), json::array({2, 3}));
    EXPECT_EQ(Read("/content/available_count", "bob"), 2);
    EXPECT_EQ(Read("/content/total_count", "bob"), 3);
    EXPECT_EQ(Read("/ratings/alice_Castle", "bob"), nullptr);
    EXPECT_EQ(Upload("alice", "Castle"), 4);  // never reused
}

TEST_F(GameFlowsTest, QuotaCheckAndServerTime) {
    SignIn("carol", "Carol");
    Write("PUT", "/serverTime/carol/time", "carol", {{".sv", "timestamp"}});
    json now = Read("/serverTime/carol/time", "carol");
    ASSERT_TRUE(now.is_number_integer());
    for (int i = 0; i < 10; ++i) Upload("carol", "Level " + std::to_string(i));
    json user = Read("/users/carol", "carol");
    EXPECT_EQ(user["todayContent"], 10);
    EXPECT_GE(user["lastUploadTime"].get<int64_t>(), now.get<int64_t>());
    Write("PUT", "/users/carol/dailyUploadLimit", "carol", 10);

    // The client stops at the quota check; a client that does not is stopped by the rules.
    std::string id = "carol_Level 10", folder = "Levels/carol/" + id + "/";
    json eleventh = {{"indexNumber", 10}, {"contentID", id}, {"contentName", "Level 10"}, {"creatorID", "carol"},
                     {"creatorName", "Carol"}, {"filePathes", {folder + "LevelData.bytes"}}, {"previewPath", ""},
                     {"rating", 0}, {"ratingCount", 0}, {"rank", 0}};
    EXPECT_EQ(client().Put(Db("/content/List/" + id, "carol"), eleventh.dump()).status, 403);
    // Within the window the quota check never resets the count, and the rules do not let it.
    EXPECT_EQ(client().Put(Db("/users/carol/todayContent", "carol"), "0").status, 403);
    EXPECT_EQ(Read("/users/carol/todayContent", "carol"), 10);
}

TEST_F(GameFlowsTest, TheQuotaCheckStartsTheCountAgainOnceTheWindowIsOver) {
    // Ten uploads counted without a time (a record from before times were kept) count from 0.
    SignIn("erin", "Erin");
    for (int i = 1; i <= 10; ++i) Write("PUT", "/users/erin/todayContent", "erin", i);
    Write("PUT", "/users/erin/todayContent", "erin", 0);
    EXPECT_EQ(Upload("erin", "After"), 1);
    EXPECT_EQ(Read("/users/erin/todayContent", "erin"), 1);
}

TEST_F(GameFlowsTest, FiftyClientsIncrementingOneCounterLoseNothing) {
    SignIn("dave", "Dave");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int c = 0; c < 50; ++c) {
        threads.emplace_back([&, c] {
            Client mine(backend_->baseUrl());
            std::string uid = "player" + std::to_string(c);
            for (int i = 0; i < 20; ++i) {
                Reply current = mine.Get(Db("/content/total_count", uid), {"X-Firebase-ETag: true"});
                for (;;) {
                    int64_t value = current.body == "null" ? 0 : std::stoll(current.body);
                    Reply r = mine.Put(Db("/content/total_count", uid), std::to_string(value + 1),
                                       {"if-match: " + current.Header("etag")});
                    if (r.status == 200) break;
                    if (r.status != 412) {
                        ++failures;
                        return;
                    }
                    current = r;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Read("/content/total_count", "dave"), 1000);
}

}  // namespace
}  // namespace vh::backend::testing
