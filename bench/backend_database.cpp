// The database's in-memory work per request, without the network: a small read through the
// shipped rules, a rating write's rules check, and the browser's list query over many records;
// and the cost of a restart, which replays the log written since the last snapshot.

#include <stdlib.h>

#include <filesystem>

#include <benchmark/benchmark.h>

#include "backend/data_dir.h"
#include "backend/db/data_tree.h"
#include "backend/db/db_query.h"
#include "backend/db/tree_log.h"
#include "backend/rules/database_rules.h"
#include "backend/rules/default_rules.h"
#include "backend/sqlite/sqlite_connection.h"

using namespace vh::backend;
using nlohmann::json;

namespace {

class TreeSource : public SnapshotSource {
public:
    explicit TreeSource(const DataTree& t) : t_(t) {}
    const json* Find(const DbPath& path, json*) const override { return t_.Find(path); }

private:
    const DataTree& t_;
};

DataTree MakeTree(int records) {
    DataTree tree;
    tree.Set({"content", "total_count"}, records);
    for (int i = 1; i <= records; ++i) {
        std::string uid = "user" + std::to_string(i % 100);
        std::string id = uid + "_Level " + std::to_string(i);
        tree.Set({"content", "List", id},
                 {{"indexNumber", i}, {"contentID", id}, {"contentName", "Level " + std::to_string(i)},
                  {"creatorID", uid}, {"creatorName", uid}, {"filePathes", {{"0", "Levels/" + uid + "/" + id + "/a"}}},
                  {"previewPath", ""}, {"rating", i % 50}, {"ratingCount", i % 10}, {"rank", (i * 7919) % 201 - 100}});
    }
    tree.Set({"users", "user1"}, {{"username", "U"}, {"email", "u@example.com"}, {"rank", 3}});
    return tree;
}

void BM_ReadSmallNodeThroughRules(benchmark::State& state) {
    std::string error;
    auto rules = DatabaseRules::Parse(kDefaultDatabaseRules, &error);
    DataTree tree = MakeTree(1000);
    TreeSource data(tree);
    json auth = {{"uid", "user1"}};
    DbPath path{"users", "user1", "username"};
    for (auto _ : state) {
        bool ok = rules->CanRead(path, &auth, data, 0);
        std::string body = ToWire(*tree.Find(path)).dump();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_ReadSmallNodeThroughRules);

// The rules' check of one grouped update, `update` (paths from the root) by `uid`, over a
// database of 1000 levels; newData is the tree with the update applied.
void CheckUpdate(benchmark::State& state, DataTree tree, const std::string& uid, const json& update) {
    std::string error;
    auto rules = DatabaseRules::Parse(kDefaultDatabaseRules, &error);
    if (!rules) {
        state.SkipWithError(error.c_str());
        return;
    }
    DataTree after;
    after.Reset(tree.root());
    std::vector<std::pair<DbPath, json>> sets;
    for (auto it = update.begin(); it != update.end(); ++it) {
        DbPath path;
        ParseDbPath(it.key(), &path);
        sets.emplace_back(path, it.value());
        after.Set(path, it.value());
    }
    std::vector<DatabaseRules::Write> writes;
    for (const auto& [path, value] : sets) writes.push_back({path, value.is_null() ? nullptr : &value});
    TreeSource data(tree), next(after);
    json auth = {{"uid", uid}, {"token", {{"email_verified", true}}}};
    if (!rules->CanWrite(writes, &auth, data, next, 1000)) state.SkipWithError("the rules refuse the update");
    for (auto _ : state) benchmark::DoNotOptimize(rules->CanWrite(writes, &auth, data, next, 1000));
}

// A first rating of 5 by user2 of user1's level: the score, the three statistics, the creator's
// rank and the note naming the level.
void BM_RatingUpdateRulesCheck(benchmark::State& state) {
    DataTree tree = MakeTree(1000);
    const std::string id = "user1_Level 1", level = "content/List/" + id;
    json record = *tree.Find({"content", "List", id});
    json update = {{"ratings/" + id + "/user2/rating", 5},
                   {level + "/ratingCount", record["ratingCount"].get<int>() + 1},
                   {level + "/rating", record["rating"].get<int>() + 5},
                   {level + "/rank", record["rank"].get<int>() + 2},
                   {"users/user1/rank", 5},
                   {"moves/user2", {{"contentID", id}}}};
    CheckUpdate(state, std::move(tree), "user2", update);
}
BENCHMARK(BM_RatingUpdateRulesCheck);

// A new level of user1 with its index number, its pool entry and the counting of its upload.
void BM_NewLevelRulesCheck(benchmark::State& state) {
    DataTree tree = MakeTree(1000);
    json ids = json::object();
    for (int i = 0; i < 1000; ++i) ids[std::to_string(i)] = i + 1;
    tree.Set({"content", "ids"}, ids);
    tree.Set({"content", "available_count"}, 1000);
    tree.Set({"users", "user1"}, {{"username", "U"}, {"email", "u@example.com"}, {"rank", 3}, {"totalContent", 10},
                                  {"todayContent", 3}, {"lastUploadTime", 0}, {"dailyUploadLimit", 10}});
    const std::string id = "user1_New", folder = "Levels/user1/" + id + "/";
    json update = {{"content/List/" + id, {{"indexNumber", 1001}, {"contentID", id}, {"contentName", "New"},
                                           {"creatorID", "user1"}, {"creatorName", "U"},
                                           {"filePathes", {{"0", folder + "a"}, {"1", folder + "b"}}},
                                           {"previewPath", folder + "Preview.jpg"}, {"rating", 0},
                                           {"ratingCount", 0}, {"rank", 0}}},
                   {"content/total_count", 1001},
                   {"content/ids/1000", 1001},
                   {"content/available_count", 1001},
                   {"users/user1/totalContent", 11},
                   {"users/user1/todayContent", 4},
                   {"users/user1/lastUploadTime", 1000},
                   {"moves/user1", {{"contentID", id}, {"position", "1000"}, {"end", "1000"}, {"last", "999"}}},
                   {"ratings/" + id, nullptr}};
    CheckUpdate(state, std::move(tree), "user1", update);
}
BENCHMARK(BM_NewLevelRulesCheck);

void BM_TopContentQuery(benchmark::State& state) {
    DataTree tree = MakeTree(static_cast<int>(state.range(0)));
    HttpRequest request;
    request.query = {{"orderBy", "\"rank\""}, {"limitToLast", "100"}};
    DbQuery query;
    bool present = false;
    std::string error;
    ParseDbQuery(request, &query, &present, &error);
    const json* list = tree.Find({"content", "List"});
    for (auto _ : state) {
        std::string body = ToWire(RunDbQuery(list, query)).dump();
        benchmark::DoNotOptimize(body);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TopContentQuery)->Arg(1000)->Arg(10000);

}  // namespace

namespace {

// A data directory whose database holds a snapshot of `values` leaves and `changes` logged
// writes after it, as a server killed between two snapshots leaves it.
std::filesystem::path MakeLoggedDir(int values, int changes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vh-bench-replay-XXXXXX").string();
    std::filesystem::path dir = mkdtemp(pattern.data());
    vh::backend::DataDir dataDir;
    std::string error;
    dataDir.Open(dir / "data", &error);
    SqliteConnection db;
    db.Open(dataDir.databaseFile(), false, &error);
    json tree = json::object();
    for (int i = 0; i < values; ++i) tree["w"]["n" + std::to_string(i)] = i;
    db.Exec("BEGIN", &error);
    SqliteStatement snap = db.Prepare("INSERT INTO snapshot(ns, seq, tree) VALUES('ns', 0, ?)", &error);
    snap.Bind(1, tree.dump());
    snap.Step();
    SqliteStatement log = db.Prepare("INSERT INTO log(seq, ns, change) VALUES(?, 'ns', ?)", &error);
    for (int i = 1; i <= changes; ++i) {
        log.Reset();
        log.Bind(1, static_cast<int64_t>(i));
        log.Bind(2, json::array({json::array({"/w/n" + std::to_string(i * 7 % values), -i})}).dump());
        log.Step();
    }
    db.Exec("COMMIT", &error);
    return dir;
}

void BM_ReplayLog(benchmark::State& state) {
    std::filesystem::path dir = MakeLoggedDir(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        TreeLog log;
        std::map<std::string, DataTree> trees;
        std::string error;
        if (!log.Open(dir / "data" / "backend.sqlite", &trees, nullptr, &error)) state.SkipWithError(error.c_str());
    }
    std::filesystem::remove_all(dir);
}
// values, changes: the snapshot alone; the restarts once measured at 24 s and minutes.
BENCHMARK(BM_ReplayLog)
    ->Args({100000, 0})
    ->Args({100000, 1000})
    ->Args({100000, 20000})
    ->Args({110000, 110000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

#include "backend/db/database_service.h"

namespace {

// Accepts "test:UID" as UID's token.
class BenchVerifier : public TokenVerifier {
public:
    std::optional<json> Verify(const std::string& token, std::string* error) const override {
        if (token.rfind("test:", 0) == 0) return json{{"sub", token.substr(5)}, {"user_id", token.substr(5)}};
        *error = "INVALID_ID_TOKEN";
        return std::nullopt;
    }
};

// Ratings as the shipped rules check them, without what ties a rating to a level: each location
// of an update is granted, validated above and validated below, so the check visits every one.
const char* const kRatingOnlyRules = R"rules({"rules": {".read": "auth != null",
  "ratings": {"$contentID": {".validate": "$contentID.matches(/^[A-Za-z0-9]+_./)",
    "$uid": {".write": "auth != null && auth.uid == $uid", ".validate": "newData.hasChildren(['rating'])",
      "rating": {".validate": "newData.isNumber() && newData.val() % 1 == 0 && newData.val() >= 1 && newData.val() <= 5"},
      "$other": {".validate": false}}}}}})rules";

// One player's PATCH of /ratings with N locations "f_I/user2": {"rating": 5}, through the
// database service: counted, parsed, checked by the rules against the tree as the update would
// leave it, applied and committed. The time per location stays the same as N grows (items per
// second is locations per second); the update limit is lifted here to show it. A figure at the
// default limits: an update of 200000 locations, refused before its body is parsed.
void BM_ManyLocationUpdateThroughService(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const bool limited = state.range(1) != 0;
    std::string pattern = (std::filesystem::temp_directory_path() / "vh-bench-update-XXXXXX").string();
    std::filesystem::path dir = mkdtemp(pattern.data());
    {
        vh::backend::DataDir dataDir;
        std::string error;
        if (!dataDir.Open(dir / "data", &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        BenchVerifier verifier;
        DatabaseConfig config;
        if (!limited) {
            config.maxUpdatePaths = n;
            config.maxWriteValues = 4 * n;
        }
        DatabaseService db(config, &verifier);
        if (!db.Open(dataDir.databaseFile(), kRatingOnlyRules, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::string body = "{";
        for (size_t i = 0; i < n; ++i) body += (i ? ",\"f_" : "\"f_") + std::to_string(i) + "/user2\":{\"rating\":5}";
        body += "}";
        HttpRequest request;
        request.method = "PATCH";
        request.path = "/ratings.json";
        request.query = {{"auth", "test:user2"}};
        request.body = body;
        const int expected = limited ? 400 : 200;
        for (auto _ : state) {
            HttpResponse response = db.Handle(request);
            if (response.status != expected) {
                state.SkipWithError(("answered " + std::to_string(response.status)).c_str());
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
        db.Close();
    }
    std::filesystem::remove_all(dir);
}
// locations, whether the default limits apply.
BENCHMARK(BM_ManyLocationUpdateThroughService)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({200000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
