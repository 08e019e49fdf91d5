// The realtime database over real HTTP: reads and writes, the array form, queries in the
// database's order, conditional writes, server values and the refusals with their texts.

#include "backend/backend_test_support.h"

namespace vh::backend::testing {
namespace {

class DatabaseRestTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend(kOpenRules);
    }
    json GetJson(const std::string& path, const std::string& query = "") {
        Reply r = client().Get(Db(path, "", query));
        EXPECT_EQ(r.status, 200) << path << "?" << query << ": " << r.body;
        return r.Json();
    }
    void PutJson(const std::string& path, const std::string& body) {
        Reply r = client().Put(Db(path, ""), body);
        ASSERT_EQ(r.status, 200) << path << ": " << r.body;
    }
};

TEST_F(DatabaseRestTest, WritesAndReadsEachMethod) {
    Reply put = client().Put(Db("/a/b", ""), R"({"x": 1, "y": {"z": "t"}})");
    EXPECT_EQ(put.status, 200);
    EXPECT_EQ(put.Json(), json::parse(R"({"x": 1, "y": {"z": "t"}})"));
    EXPECT_EQ(GetJson("/a"), json::parse(R"({"b": {"x": 1, "y": {"z": "t"}}})"));
    EXPECT_EQ(GetJson("/a/b/y/z"), "t");

    Reply patch = client().Patch(Db("/a/b", ""), R"({"x": null, "y/w": true, "n": 2.5})");
    EXPECT_EQ(patch.status, 200) << patch.body;
    EXPECT_EQ(GetJson("/a/b"), json::parse(R"({"n": 2.5, "y": {"z": "t", "w": true}})"));

    Reply post = client().Post(Db("/list", ""), R"("first")");
    ASSERT_EQ(post.status, 200);
    std::string id = post.Json()["name"];
    EXPECT_EQ(id.size(), 20u);
    EXPECT_EQ(GetJson("/list/" + id), "first");

    Reply del = client().Delete(Db("/a/b/y", ""));
    EXPECT_EQ(del.status, 200);
    EXPECT_EQ(del.body, "null");
    EXPECT_EQ(GetJson("/a/b"), json::parse(R"({"n": 2.5})"));
    // Deleting the last child removes the parents left empty.
    client().Delete(Db("/a/b/n", ""));
    EXPECT_EQ(GetJson("/a"), nullptr);
    EXPECT_EQ(GetJson("/missing/node"), nullptr);

    // print=silent acknowledges with no body; the write still happens.
    Reply silent = client().Put(Db("/s", "", "print=silent"), "5");
    EXPECT_EQ(silent.status, 204);
    EXPECT_EQ(silent.body, "");
    EXPECT_EQ(GetJson("/s"), 5);
    // Writing an empty object or null removes the node.
    PutJson("/s", "{}");
    EXPECT_EQ(GetJson("/s"), nullptr);
}

TEST_F(DatabaseRestTest, PushIdsAreTimeOrderedAndDistinct) {
    std::vector<std::string> ids;
    for (int i = 0; i < 30; ++i) ids.push_back(client().Post(Db("/q", ""), std::to_string(i)).Json()["name"]);
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
    EXPECT_EQ(GetJson("/q", "shallow=true").size(), 30u);
}

TEST_F(DatabaseRestTest, ArraysComeBackAsArraysWhenMostIndexesAreFilled) {
    struct Case {
        const char* stored;
        const char* read;
    } cases[] = {
        {R"([1, 2, 3])", R"([1, 2, 3])"},
        {R"({"0": "a", "2": "c"})", R"(["a", null, "c"])"},
        {R"({"0": "a", "1": "b", "3": "d"})", R"(["a", "b", null, "d"])"},
        {R"({"1": "x"})", R"({"1": "x"})"},
        {R"({"0": "a", "5": "b"})", R"({"0": "a", "5": "b"})"},
        {R"({"0": "a", "x": "b"})", R"({"0": "a", "x": "b"})"},
        {R"({"00": "a", "1": "b"})", R"({"00": "a", "1": "b"})"},
        {R"([null, 7, null])", R"({"1": 7})"},
        {R"([[1, 2], {"0": true}])", R"([[1, 2], [true]])"},
    };
    for (const auto& c : cases) {
        PutJson("/arr", c.stored);
        EXPECT_EQ(GetJson("/arr"), json::parse(c.read)) << c.stored;
    }
    // An array is stored keyed by index: its entries are addressable and removable.
    PutJson("/arr", R"(["a", "b", "c"])");
    EXPECT_EQ(GetJson("/arr/1"), "b");
    client().Delete(Db("/arr/2", ""));
    EXPECT_EQ(GetJson("/arr"), json::parse(R"(["a", "b"])"));
}

TEST_F(DatabaseRestTest, OrdersMixedValuesTheFirebaseWay) {
    PutJson("/scores", R"({"n": null, "f": false, "t": true, "num2": 2, "num10": 10, "neg": -1.5,
                           "s1": "10", "s2": "a", "s3": "B", "o": {"x": 1}})");
    // null is not stored, so "n" is gone; the rest in value order, ties by key.
    json all = GetJson("/scores", "orderBy=\"$value\"");
    EXPECT_EQ(all.size(), 9u);
    struct Case {
        const char* query;
        std::vector<std::string> keys;
    } cases[] = {
        {"orderBy=\"$value\"&limitToFirst=3", {"f", "t", "neg"}},
        {"orderBy=\"$value\"&limitToLast=2", {"s2", "o"}},
        {"orderBy=\"$value\"&startAt=2&endAt=10", {"num2", "num10"}},
        {"orderBy=\"$value\"&startAt=\"B\"&endAt=\"a\"", {"s2", "s3"}},
        {"orderBy=\"$value\"&endAt=false", {"f"}},
        {"orderBy=\"$value\"&equalTo=true", {"t"}},
        {"orderBy=\"$value\"&startAt=\"a\"", {"o", "s2"}},
        {"orderBy=\"$value\"&equalTo=\"10\"", {"s1"}},
        {"orderBy=\"$value\"&equalTo=10", {"num10"}},
    };
    for (const auto& c : cases) {
        json r = GetJson("/scores", c.query);
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.query;
    }
}

TEST_F(DatabaseRestTest, OrdersKeysIntegersFirstThenStrings) {
    PutJson("/k", R"({"10": 1, "9": 1, "-2": 1, "a": 1, "B": 1, "010": 1, "2147483648": 1})");
    struct Case {
        const char* query;
        std::vector<std::string> keys;
    } cases[] = {
        {"orderBy=\"$key\"&limitToFirst=3", {"-2", "9", "10"}},
        {"orderBy=\"$key\"&limitToLast=2", {"B", "a"}},
        // Bounds compare as keys too: "9" is the integer 9, while "010" and "2147483648" are
        // not 32-bit integers as written and sort as strings, after every integer.
        {"orderBy=\"$key\"&startAt=\"0\"&endAt=\"9\"", {"9"}},
        {"orderBy=\"$key\"&startAt=\"2147483648\"", {"2147483648", "B", "a"}},
        {"orderBy=\"$key\"&equalTo=\"9\"", {"9"}},
        {"orderBy=\"$key\"&startAt=\"10\"&limitToFirst=2", {"10", "010"}},
    };
    for (const auto& c : cases) {
        json r = GetJson("/k", c.query);
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        std::vector<std::string> expected = c.keys;
        std::sort(keys.begin(), keys.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.query;
    }
}

TEST_F(DatabaseRestTest, OrdersByNestedChildWithMissingChildrenFirst) {
    PutJson("/items", R"({"p": {"v": 3, "a": {"b": "z"}}, "q": {"v": 1}, "r": {"w": 0},
                          "s": {"v": 1, "a": {"b": "y"}}})");
    json low = GetJson("/items", "orderBy=\"v\"&limitToFirst=2");
    // "r" has no "v" (sorts as null, first); then "q" and "s" tie at 1 and go by key.
    EXPECT_EQ(low.size(), 2u);
    EXPECT_TRUE(low.contains("r") && low.contains("q"));
    json nested = GetJson("/items", "orderBy=\"a/b\"&startAt=\"y\"");
    EXPECT_EQ(nested.size(), 2u);
    EXPECT_TRUE(nested.contains("p") && nested.contains("s"));
    EXPECT_EQ(GetJson("/items", "orderBy=\"v\"&equalTo=7"), json::object());
}

// The indexes are built again from what the database file holds, and a refused update (one of
// its locations fails the rules after another was checked) leaves them as they were.
TEST_F(DatabaseRestTest, IndexedQueriesAnswerAlikeAfterARestartAndARefusedUpdate) {
    PutJson("/items", R"({"p": {"v": 3}, "q": {"v": 1}, "r": {"w": 0}, "s": {"v": 1}, "t": {"v": "x"}})");
    client().Patch(Db("/items", ""), R"({"q/v": 5, "u": {"v": 2}})");
    client().Delete(Db("/items/p", ""));
    const std::vector<std::string> queries = {"orderBy=\"v\"&limitToFirst=3", "orderBy=\"v\"&limitToLast=2",
                                              "orderBy=\"v\"&startAt=2&endAt=5", "orderBy=\"v\"&equalTo=1"};
    std::vector<json> before;
    for (const auto& q : queries) before.push_back(GetJson("/items", q));
    EXPECT_EQ(before[0], json::parse(R"({"r": {"w": 0}, "s": {"v": 1}, "u": {"v": 2}})"));
    EXPECT_EQ(before[1], json::parse(R"({"q": {"v": 5}, "t": {"v": "x"}})"));
    RestartBackend(R"({"rules": {".read": true, "items": {".indexOn": "v", "$k": {".write": "$k != 'locked'"}}}})");
    for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(GetJson("/items", queries[i]), before[i]) << queries[i];
    Reply refused = client().Patch(Db("/items", ""), R"({"s/v": 9, "locked": {"v": 0}})");
    EXPECT_NE(refused.status, 200);
    for (size_t i = 0; i < queries.size(); ++i) EXPECT_EQ(GetJson("/items", queries[i]), before[i]) << queries[i];
    client().Patch(Db("/items", ""), R"({"s/v": 9})");
    EXPECT_EQ(GetJson("/items", queries[1]), json::parse(R"({"s": {"v": 9}, "t": {"v": "x"}})"));
}

TEST_F(DatabaseRestTest, ServerTimestampIsTheServersClock) {
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    Reply r = client().Put(Db("/t", ""), R"({"at": {".sv": "timestamp"}, "list": [{".sv": "timestamp"}]})");
    ASSERT_EQ(r.status, 200);
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    json t = GetJson("/t");
    ASSERT_TRUE(t["at"].is_number_integer());
    EXPECT_GE(t["at"].get<int64_t>(), before);
    EXPECT_LE(t["at"].get<int64_t>(), after);
    EXPECT_EQ(t["list"][0], t["at"]);
    EXPECT_EQ(r.Json()["at"], t["at"]);
}

TEST_F(DatabaseRestTest, ConditionalWritesCompareETags) {
    Reply first = client().Get(Db("/c", ""), {"X-Firebase-ETag: true"});
    EXPECT_EQ(first.body, "null");
    std::string nullTag = first.Header("etag");
    EXPECT_FALSE(nullTag.empty());

    Reply created = client().Put(Db("/c", ""), "1", {"if-match: " + nullTag});
    EXPECT_EQ(created.status, 200);
    std::string tag1 = created.Header("etag");
    EXPECT_NE(tag1, nullTag);
    EXPECT_EQ(client().Get(Db("/c", ""), {"X-Firebase-ETag: true"}).Header("etag"), tag1);

    // A stale tag: 412 with the current value and its tag, and nothing written.
    Reply stale = client().Put(Db("/c", ""), "5", {"if-match: " + nullTag});
    EXPECT_EQ(stale.status, 412);
    EXPECT_EQ(stale.body, "1");
    EXPECT_EQ(stale.Header("etag"), tag1);
    EXPECT_EQ(GetJson("/c"), 1);

    // Equal values have equal tags, different ones differ.
    PutJson("/d", R"({"a": [1, 2]})");
    PutJson("/e", R"({"a": {"0": 1, "1": 2}})");
    EXPECT_EQ(client().Get(Db("/d", ""), {"X-Firebase-ETag: true"}).Header("etag"),
              client().Get(Db("/e", ""), {"X-Firebase-ETag: true"}).Header("etag"));

    Reply del = client().Delete(Db("/c", ""), {"if-match: " + tag1});
    EXPECT_EQ(del.status, 200);
    EXPECT_EQ(GetJson("/c"), nullptr);
}

TEST_F(DatabaseRestTest, ShallowListsKeysOnly) {
    PutJson("/sh", R"({"a": {"deep": {"er": 1}}, "b": 2})");
    EXPECT_EQ(GetJson("/sh", "shallow=true"), json::parse(R"({"a": true, "b": true})"));
    EXPECT_EQ(GetJson("/sh/b", "shallow=true"), 2);
    Reply mixed = client().Get(Db("/sh", "", "shallow=true&orderBy=\"$key\""));
    EXPECT_EQ(mixed.status, 400);
}

TEST_F(DatabaseRestTest, NamespacesAreSeparateTrees) {
    client().Put("/x.json?ns=other-db", "1");
    client().Put("/x.json", "2");
    EXPECT_EQ(client().Get("/x.json?ns=other-db").body, "1");
    EXPECT_EQ(client().Get("/x.json").body, "2");
    EXPECT_EQ(client().Get("/x.json?ns=" + backend_->databaseNamespace()).body, "2");
    EXPECT_EQ(client().Get("/x.json?ns=bad%2Fname").status, 400);
}

TEST_F(DatabaseRestTest, RefusesMalformedRequestsWithTheDatabasesTexts) {
    std::string longKey(769, 'k');
    std::string deep;
    for (int i = 0; i < 33; ++i) deep += "{\"a\":";
    deep += "1";
    for (int i = 0; i < 33; ++i) deep += "}";
    std::string deepPath;
    for (int i = 0; i < 33; ++i) deepPath += "/p";
    struct Case {
        std::string method, target, body;
        int status;
        std::string error;  // part of the error text
    } cases[] = {
        {"PUT", "/a.json", "{not json", 400, "Invalid data; couldn't parse JSON"},
        {"PUT", "/a.json", R"({"a.b": 1})", 400, "Invalid data"},
        {"PUT", "/a.json", R"({"a$": 1})", 400, "Invalid data"},
        {"PUT", "/a.json", R"({"a#": 1})", 400, "Invalid data"},
        {"PUT", "/a.json", R"({"a[": 1})", 400, "Invalid data"},
        {"PUT", "/a.json", "{\"a\\u0001\": 1}", 400, "Invalid data"},
        {"PUT", "/a.json", "{\"" + longKey + "\": 1}", 400, "Invalid data"},
        {"PUT", "/a.json", "{\"" + std::string(768, 'k') + "\": 1}", 200, ""},
        {"PUT", "/a.json", deep, 400, "32 levels"},
        {"PUT", deepPath + ".json", "1", 400, "Invalid path"},
        {"PUT", "/a%5Bb.json", "1", 400, "Invalid path"},
        {"GET", "/a$b.json", "", 400, "Invalid path"},
        {"PATCH", "/a.json", "[1]", 400, "Invalid data"},
        {"PATCH", "/a.json", R"({"x": 1, "x/y": 2})", 400, "ancestor"},
        {"PUT", "/a.json", R"({".sv": "nonsense"})", 400, "server value"},
        {"GET", "/items.json?orderBy=\"w\"", "", 400,
         "Index not defined, add \".indexOn\": \"w\", for path \"/items\", to the rules"},
        {"GET", "/k.json?orderBy=\"$value\"", "", 400, "Index not defined, add \".indexOn\": \".value\""},
        {"GET", "/items.json?limitToFirst=2", "", 400, "orderBy must be defined when other query parameters are defined"},
        {"GET", "/items.json?orderBy=v", "", 400, "orderBy must be a valid JSON encoded path"},
        {"GET", "/items.json?orderBy=\"v\"&startAt={}", "", 400, "JSON primitive"},
        {"GET", "/items.json?orderBy=\"v\"&limitToFirst=0", "", 400, "limitToFirst"},
        {"GET", "/items.json?orderBy=\"v\"&limitToFirst=1&limitToLast=1", "", 400, "limitToLast"},
        {"GET", "/k.json?orderBy=\"$key\"&equalTo=2", "", 400, "must be strings"},
    };
    for (const auto& c : cases) {
        Reply r = client().Send(c.method, c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.target.substr(0, 80) << ": " << r.body.substr(0, 200);
        if (!c.error.empty()) {
            json body = r.Json();
            ASSERT_TRUE(body.is_object()) << r.body;
            EXPECT_NE(body.value("error", "").find(c.error), std::string::npos) << r.body;
        }
    }
    // Nothing of the refused writes was stored.
    EXPECT_EQ(GetJson("/a", "shallow=true").size(), 1u);
}

TEST_F(DatabaseRestTest, KeysThatAreNotUtf8AreRefusedAndEveryoneCanStillRead) {
    PutJson("/ratings/alice_L/bob", R"({"rating": 4})");
    // A stray byte, an overlong '/', a surrogate, a code point above U+10FFFF, a cut character.
    for (const char* key : {"%FF", "%C0%AF", "%ED%A0%80", "%F4%90%80%80", "ab%C3"}) {
        for (const char* method : {"PUT", "PATCH", "GET", "DELETE"}) {
            std::string body = std::string(method) == "PATCH" ? R"({"rating": 5})" : "5";
            Reply r = client().Send(method, "/ratings/" + std::string(key) + "/bob.json", body);
            EXPECT_EQ(r.status, 400) << method << " " << key << ": " << r.body;
            EXPECT_NE(r.Json().value("error", "").find("Invalid path"), std::string::npos) << r.body;
        }
    }
    // Writes still work.
    ASSERT_EQ(client().Patch("/ratings.json", R"({"ok": 1})").status, 200);
    // Nothing was kept, and the whole tree, the node and key queries still answer.
    EXPECT_EQ(GetJson("/ratings"), json::parse(R"({"alice_L": {"bob": {"rating": 4}}, "ok": 1})"));
    EXPECT_EQ(GetJson("/").size(), 1u);
    EXPECT_EQ(GetJson("/ratings", "orderBy=\"$key\"&startAt=\"a\""),
              json::parse(R"({"alice_L": {"bob": {"rating": 4}}, "ok": 1})"));
    // Well-formed text of any script is a key like any other.
    PutJson("/ratings/alice_%D0%A3%F0%9F%98%80/bob", "3");
    EXPECT_EQ(GetJson("/ratings/alice_\xD0\xA3\xF0\x9F\x98\x80/bob"), 3);
}

TEST_F(DatabaseRestTest, QueryStringsAreFormEncoded) {
    PutJson("/items", R"({"a": {"v": "My Level"}, "b": {"v": "My+Level"}, "c+d": {"v": "x"}})");
    // '+' is a space in a query value, "%2B" a plus; in the path '+' is itself.
    EXPECT_EQ(GetJson("/items", "orderBy=\"v\"&equalTo=\"My+Level\""), json::parse(R"({"a": {"v": "My Level"}})"));
    EXPECT_EQ(GetJson("/items", "orderBy=\"v\"&equalTo=\"My%2BLevel\""), json::parse(R"({"b": {"v": "My+Level"}})"));
    EXPECT_EQ(GetJson("/items", "orderBy=\"v\"&startAt=\"My+\"&endAt=\"My+Level\"").size(), 1u);
    EXPECT_EQ(GetJson("/items/c+d/v"), "x");
    EXPECT_EQ(GetJson("/items", "orderBy=\"$key\"&equalTo=\"c%2Bd\""), json::parse(R"({"c+d": {"v": "x"}})"));
}

TEST_F(DatabaseRestTest, OversizedBodiesGet413AndChangeNothing) {
    PutJson("/big", "1");
    std::string huge = "\"" + std::string(13u << 20, 'x') + "\"";
    Reply r = client().Put(Db("/big", ""), huge);
    EXPECT_EQ(r.status, 413);
    // The server is still there and the old value is intact.
    Client fresh(backend_->baseUrl());
    EXPECT_EQ(fresh.Get(Db("/big", "")).body, "1");
}

}  // namespace
}  // namespace vh::backend::testing
