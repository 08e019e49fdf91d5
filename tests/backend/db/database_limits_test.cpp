// The database's bounds on one write, over real HTTP: how many locations an update may change and
// how many values a write may carry (both refused before the body is parsed, and nothing stored
// changes, while other players are answered); that no location of an update lies at or below
// another; the free-disk floor; and that writes checked while others are applied still see
// every change made before them.

#include <atomic>
#include <thread>

#include "backend/backend_test_support.h"
#include "backend/db/database_service.h"

namespace vh::backend::testing {
namespace {

// Configure gives this to the backend as its adminToken and AsOperator sends it back as the bearer
// token, so both have to use the same constant.
constexpr const char* kOperator = "operator-0123456789abcdef";

std::vector<std::string> AsOperator() { return {std::string("Authorization: Bearer ") + kOperator}; }

// An update of `n` locations, each "f_I/alice": {"rating": 5}, as a player rating n levels at once.
std::string Ratings(size_t n) {
    // Ratings(2) gives {"f_0/alice":{"rating":5},"f_1/alice":{"rating":5}}. The keys are paths two
    // levels deep, so no location lies below another and only their number can cause a refusal.
    std::string body = "{";
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) body += ',';
        body += "\"f_" + std::to_string(i) + "/alice\":{\"rating\":5}";
    }
    return body + "}";
}

// Never throws on an odd reply: a body that is no JSON object gives a marker text with its first
// 80 characters, which then shows up in the failed comparison.
std::string ErrorOf(const Reply& r) {
    json body = r.Json();
    return body.is_object() ? body.value("error", "") : "(not the database's error format: " + r.body.substr(0, 80) + ")";
}

class DatabaseLimitsTest : public BackendFixture {
protected:
    // The base call comes first because StartBackend needs its directory. The stored rating gives
    // later checks something that a refused update could have damaged.
    void SetUp() override {
        BackendFixture::SetUp();
        StartBackend(kOpenRules);
        ASSERT_EQ(client().Put("/ratings/kept/alice.json", R"({"rating": 3})").status, 200);
    }
    void Configure(BackendConfig& config) override { config.adminToken = kOperator; }
    json Stored(const std::string& path, const std::string& query = "") { return client().Get(Db(path, "", query)).Json(); }

    // Limits are taken from a default DatabaseConfig, so the tests follow a change of the
    // defaults. This holds as long as Configure leaves those limits alone.
    const DatabaseConfig defaults_;
    // What /ratings holds after SetUp; the two must be changed together.
    const json kept_ = json::parse(R"({"kept": {"alice": {"rating": 3}}})");
};

TEST_F(DatabaseLimitsTest, AnUpdateOfTooManyLocationsIsRefusedWhileOthersAreAnswered) {
    // Comes to just under 5.9 million bytes, at up to 30 bytes a location, against the 12,582,912
    // of the check below.
    const std::string huge = Ratings(200000);
    ASSERT_LT(huge.size(), 12u << 20) << "under the body limit, so the update limit is what refuses it";
    struct Case {
        const char* who;
        std::string target;
        std::vector<std::string> headers;
    } cases[] = {
        {"a player", "/ratings.json?auth=test:alice", {}},
        {"no token", "/ratings.json", {}},
        {"the operator", "/ratings.json", AsOperator()},
    };
    // The operator is among the senders because this limit binds them too, unlike the limit on
    // values, which their PUT may exceed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        std::atomic<bool> over{false};
        Reply update;
        std::thread writer([&] {
            Client own(backend_->baseUrl());
            update = own.Send("PATCH", c.target, huge, c.headers);
            over = true;
        });
        // Another player reads on their own connection while the update is sent and handled.
        int reads = 0;
        // The body runs at least once, so a read is made even if the update finishes at once, and
        // the cap on reads keeps the loop finite.
        do {
            Reply read = client().Get(Db("/ratings/kept", "bob"));
            // This has to be an EXPECT: an ASSERT would return while writer is still joinable, and
            // destroying such a thread ends the process.
            EXPECT_EQ(read.status, 200) << read.body;
            ++reads;
        } while (!over && reads < 100000);
        // update is a plain object filled by the other thread, so it may be read only after the
        // join.
        writer.join();
        EXPECT_EQ(update.status, 400) << update.body.substr(0, 200);
        EXPECT_NE(ErrorOf(update).find("at most " + std::to_string(defaults_.maxUpdatePaths) + " locations"),
                  std::string::npos)
            << update.body.substr(0, 200);
        // Equality with the seeded value shows that no part of the refused update was applied.
        EXPECT_EQ(Stored("/ratings"), kept_);
    }
}

TEST_F(DatabaseLimitsTest, AnUpdateAtTheLimitIsAppliedAndOneMoreIsRefused) {
    const size_t limit = defaults_.maxUpdatePaths;
    // The refused update goes first, while /ratings still holds only the seeded entry, so anything
    // it left behind would show in the next line.
    Reply over = client().Patch(Db("/ratings", "alice"), Ratings(limit + 1));
    EXPECT_EQ(over.status, 400) << over.body.substr(0, 200);
    EXPECT_EQ(Stored("/ratings"), kept_);

    Reply at = client().Patch(Db("/ratings", "alice"), Ratings(limit));
    ASSERT_EQ(at.status, 200) << at.body.substr(0, 200);
    json ratings = Stored("/ratings");
    // The limit counts the locations of one update and not the children of a node: limit new
    // entries plus "kept" make limit + 1.
    EXPECT_EQ(ratings.size(), limit + 1);
    EXPECT_EQ(ratings["kept"], kept_["kept"]);
    EXPECT_EQ(ratings["f_0"]["alice"]["rating"], 5);
    EXPECT_EQ(ratings["f_" + std::to_string(limit - 1)]["alice"]["rating"], 5);
}

// '-' sorts before '/', so the text order "a", "a-b", "a/b" separates a parent from its child, and
// comparing only text neighbours would miss the pair. Two spellings of one place clash as well:
// "/a//b/" and "a/b" both mean /t/a/b. Siblings such as "a/b" and "a/c" are fine, even when one of
// them is a delete.
TEST_F(DatabaseLimitsTest, NoLocationOfAnUpdateMayLieAtOrBelowAnother) {
    struct Case {
        std::string body;
        const char* refusal;  // the error's naming of the two locations; null: applied
        const char* stored;   // what the update leaves at its place when applied
    } cases[] = {
        {R"({"a": 1, "a/b": 2})", "path /t/a is an ancestor of /t/a/b", nullptr},
        // "a-b" sorts between "a" and "a/b" as text, not as a path.
        {R"({"a/b": 3, "a-b": 2, "a": 1})", "path /t/a is an ancestor of /t/a/b", nullptr},
        {R"({"x/y-z": 1, "x/y/z": 3, "x/y": 2, "x/yz": 4})", "path /t/x/y is an ancestor of /t/x/y/z", nullptr},
        {R"({"p/q/r/s": 1, "m": 0, "p/q": 2})", "path /t/p/q is an ancestor of /t/p/q/r/s", nullptr},
        {R"({"a/b": 1, "/a//b/": 2})", "path /t/a/b is an ancestor of /t/a/b", nullptr},
        {R"({"a-b": 1, "a/b": 2, "ab": 3, "a/c/d": 4, "a-": 5})", nullptr,
         R"({"a-b": 1, "a": {"b": 2, "c": {"d": 4}}, "ab": 3, "a-": 5})"},
        {R"({"a/b": null, "a/c": 2})", nullptr, R"({"a": {"c": 2}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Clears what an applied case left. On the first pass /t does not exist yet, so this also
        // relies on deleting a missing node answering 200.
        ASSERT_EQ(client().Delete(Db("/t", "")).status, 200);
        Reply r = client().Patch(Db("/t", ""), c.body);
        if (c.refusal) {
            EXPECT_EQ(r.status, 400) << r.body;
            // The whole text is compared, so the ancestor has to be named first whichever order
            // the body lists the two in.
            EXPECT_EQ(ErrorOf(r), std::string("Invalid data; ") + c.refusal + ".");
            // A missing node reads as JSON null, so this says that neither location was written.
            EXPECT_EQ(Stored("/t"), nullptr);
        } else {
            EXPECT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(Stored("/t"), json::parse(c.stored));
        }
    }
}

TEST_F(DatabaseLimitsTest, AWriteOfTooManyValuesIsRefusedUnlessTheOperatorSendsIt) {
    const size_t limit = defaults_.maxWriteValues;
    // An object of `members` numbers: that many values and the object itself.
    auto object = [](size_t members) {
        // object(2) gives {"k0":0,"k1":1}, which counts as three values.
        std::string body = "{";
        for (size_t i = 0; i < members; ++i) body += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i % 10);
        return body + "}";
    };
    // limit - 1 members plus the object itself make exactly limit values; limit members make one
    // too many.
    const std::string atLimit = object(limit - 1), overLimit = object(limit);
    struct Case {
        const char* what;
        std::string method, target, body;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"a player's PUT over the limit", "PUT", "/big/one.json?auth=test:alice", overLimit, {}, 400},
        {"a PUT over the limit without a token", "PUT", "/big/one.json", overLimit, {}, 400},
        {"a PATCH of one location over the limit", "PATCH", "/big.json", "{\"one\":" + overLimit + "}", {}, 400},
        {"a POST over the limit", "POST", "/big.json", overLimit, {}, 400},
        {"a PUT at the limit", "PUT", "/big/one.json?auth=test:alice", atLimit, {}, 200},
        {"the operator's PUT over the limit", "PUT", "/big/two.json", overLimit, AsOperator(), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A shallow read lists only the child keys, which is enough to notice a new "one" or a
        // pushed entry without fetching thousands of values.
        json before = Stored("/big", "shallow=true");
        Reply r = client().Send(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
        if (c.status == 400) {
            EXPECT_NE(ErrorOf(r).find("at most " + std::to_string(limit) + " values"), std::string::npos) << r.body;
            EXPECT_EQ(Stored("/big", "shallow=true"), before);
        }
    }
    // Of the writes to /big/one only the one at the limit was accepted, so it has limit - 1
    // children. The operator's larger object is stored whole.
    EXPECT_EQ(Stored("/big/one", "shallow=true").size(), limit - 1);
    EXPECT_EQ(Stored("/big/two", "shallow=true").size(), limit);
}

TEST_F(DatabaseLimitsTest, BelowTheDiskFloorOnlyTheOperatorsDeletesAreTaken) {
    DiskSpaceGuard& disk = backend_->diskSpace();
    const uint64_t floor = disk.floorBytes();
    // With a floor of 0 there would be nothing to go below, and the free space set next would be
    // -1.
    ASSERT_GT(floor, 0u) << "the in-process backend keeps a floor by default";
    ASSERT_EQ(client().Put("/kept/a.json", "1").status, 200);
    ASSERT_EQ(client().Put("/kept/b.json", "2").status, 200);
    // One byte short of the floor is enough to stop writes; the end of the test sets exactly the
    // floor and expects them to work again.
    disk.SetFreeBytesForTests(static_cast<int64_t>(floor) - 1);
    std::string why;
    // Keeps the guard's own explanation, which every refusal below has to repeat word for word.
    ASSERT_FALSE(disk.WritesAllowed(&why));
    struct Case {
        const char* what;
        std::string method, target, body;
        std::vector<std::string> headers;
    } cases[] = {
        {"a player's PUT", "PUT", "/kept/a.json?auth=test:alice", "5", {}},
        {"a PUT without a token", "PUT", "/kept/c.json", "5", {}},
        {"a PATCH", "PATCH", "/kept.json?auth=test:alice", R"({"a": 5})", {}},
        {"a POST", "POST", "/kept.json", "5", {}},
        {"a player's DELETE", "DELETE", "/kept/a.json?auth=test:alice", "", {}},
        {"a DELETE sent as a POST", "POST", "/kept/a.json", "", {"X-HTTP-Method-Override: DELETE"}},
        {"a malformed body (refused before it is parsed)", "PUT", "/kept/a.json", "{not json", {}},
        {"the operator's PUT", "PUT", "/kept/a.json", "5", AsOperator()},
        {"the operator's PATCH of a delete", "PATCH", "/kept.json", R"({"a": null})", AsOperator()},
    };
    // Each case expects 503, also the malformed body, which would get 400 if it were parsed first.
    // Deleting by other means does not count as the operator's DELETE: a PATCH with null is
    // refused even with their token.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reply r = client().Send(c.method, c.target, c.body, c.headers);
        EXPECT_EQ(r.status, 503) << r.body;
        EXPECT_EQ(ErrorOf(r), why);
    }
    // Neither value changed, and neither "c" nor a pushed entry appeared.
    EXPECT_EQ(Stored("/kept"), json::parse(R"({"a": 1, "b": 2})"));
    // The operator makes room; reads go on.
    Reply removed = client().Delete("/kept/a.json", AsOperator());
    // Free space is still under the floor here, so it is the operator's token together with the
    // DELETE method that lets this through.
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(Stored("/kept"), json::parse(R"({"b": 2})"));

    disk.SetFreeBytesForTests(static_cast<int64_t>(floor));
    EXPECT_EQ(client().Put("/kept/a.json?auth=test:alice", "6").status, 200);
    EXPECT_EQ(Stored("/kept"), json::parse(R"({"a": 6, "b": 2})"));
}

// Players racing to raise a counter by one, each from the value they read: through the rules
// (the new value must be the old one plus one) or through a tag (If-Match). However the checks
// and the changes interleave, every accepted write raised the counter by exactly one.
TEST_F(BackendFixture, WritesCheckedWhileOthersAreAppliedSeeEveryEarlierChange) {
    // /counter enforces the step of one in its rule, where a missing counter counts as 0 and the
    // first accepted value is 1. /tagged takes any value from a signed-in player, so there only
    // the tag stops a stale write.
    StartBackend(R"({"rules": {".read": true,
        "counter": {".write": "auth != null",
                    ".validate": "newData.isNumber() && newData.val() == (data.exists() ? data.val() : 0) + 1"},
        "tagged": {".write": "auth != null"}}})");
    struct Case {
        const char* path;
        bool tagged;
    } cases[] = {{"/counter", false}, {"/tagged", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int players = 4, tries = 30;
        std::atomic<int> accepted{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < players; ++p) {
            threads.emplace_back([&, p] {
                Client own(backend_->baseUrl());
                std::string uid = "p" + std::to_string(p);
                for (int i = 0; i < tries; ++i) {
                    Reply read = own.Get(Db(c.path, uid), {"X-Firebase-ETag: true"});
                    json value = read.Json();
                    int next = (value.is_number() ? value.get<int>() : 0) + 1;
                    std::vector<std::string> headers;
                    // The tag comes from the same reply as the value, so it stands for exactly the
                    // state that next was computed from.
                    if (c.tagged) headers.push_back("if-match: " + read.Header("etag"));
                    Reply write = own.Put(Db(c.path, uid), std::to_string(next), headers);
                    if (write.status == 200) {
                        ++accepted;
                    } else {
                        // Losing the race is the only refusal allowed. If two players read 4 and
                        // both send 5, the first is accepted; the second then fails the rule, as 5
                        // is not 5 + 1 (403), or carries an old tag (412).
                        EXPECT_EQ(write.status, c.tagged ? 412 : 403) << write.body;
                    }
                }
            });
        }
        // The threads use c, accepted and the fixture by reference, so they have to end before
        // this pass of the loop does.
        for (auto& t : threads) t.join();
        EXPECT_GT(accepted.load(), 0);
        // Starting from nothing, each accepted write adds one, so value and count must agree. A
        // write checked against an outdated value would be accepted for a number already taken and
        // leave the counter below the count.
        EXPECT_EQ(client().Get(Db(c.path, "reader")).Json(), accepted.load());
    }
}

}  // namespace
}  // namespace vh::backend::testing
