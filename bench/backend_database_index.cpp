// The content list's queries through the database service, as the level browser sends them,
// over 1 000, 10 000 and 100 000 levels of the game's shape written in batches of 1 000 under
// the shipped rules and indexes: the best 100 by rank, a name prefix (112 found at every size),
// one creator's own levels (10 of them) and a rating's write. And what such a database costs to
// start (read back from its file) and in memory (the growth of the process's resident set while
// it starts, in the counter db_mb). Every case carries the figures of its database: records,
// start_ms and db_mb.

#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>

#include "backend/data_dir.h"
#include "backend/db/database_service.h"
#include "backend/rules/database_rules.h"
#include "backend/rules/default_rules.h"

using namespace vh::backend;
using nlohmann::json;

namespace {

const char* const kAdmin = "bench-operator-token";

// Accepts "test:UID" as UID's token.
class BenchVerifier : public TokenVerifier {
public:
    std::optional<json> Verify(const std::string& token, std::string* error) const override {
        if (token.rfind("test:", 0) == 0) return json{{"sub", token.substr(5)}, {"user_id", token.substr(5)}};
        *error = "INVALID_ID_TOKEN";
        return std::nullopt;
    }
};

double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string CreatorOf(int i, int records) { return "user" + std::to_string(i % (records / 10)); }

json Record(int i, int records) {
    std::string uid = CreatorOf(i, records);
    std::string id = uid + "_Level " + std::to_string(i);
    std::string folder = "Levels/" + uid + "/" + id + "/";
    return {{"indexNumber", i},
            {"contentID", id},
            {"contentName", "Level " + std::to_string(i)},
            {"creatorID", uid},
            {"creatorName", "Player " + uid},
            {"filePathes", {{"0", folder + "a"}, {"1", folder + "b"}}},
            {"previewPath", folder + "Preview.jpg"},
            {"rating", i % 50},
            {"ratingCount", i % 10},
            {"rank", (i * 7919) % 201 - 100}};
}

// A database of `records` levels in a folder of its own, written once per process and then
// opened anew, so that the start is measured as a restarted server makes it.
struct Database {
    std::filesystem::path dir;
    DataDir dataDir;
    BenchVerifier verifier;
    std::unique_ptr<DatabaseService> service;
    int records = 0;
    double startMs = 0, dbMb = 0;

    std::unique_ptr<DatabaseService> Open(std::string* error) {
        DatabaseConfig config;
        config.adminToken = kAdmin;
        auto db = std::make_unique<DatabaseService>(config, &verifier);
        if (!db->Open(dataDir.databaseFile(), kDefaultDatabaseRules, error)) return nullptr;
        return db;
    }
};

HttpRequest Request(const std::string& method, const std::string& path, std::multimap<std::string, std::string> query,
                    std::string body = "") {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.query = std::move(query);
    r.body = std::move(body);
    return r;
}

HttpRequest AdminRequest(const std::string& method, const std::string& path, std::string body) {
    HttpRequest r = Request(method, path, {}, std::move(body));
    r.headers["authorization"] = std::string("Bearer ") + kAdmin;
    return r;
}

Database* DatabaseOf(int records, std::string* error) {
    static std::map<int, std::unique_ptr<Database>> made;
    auto& db = made[records];
    if (db) return db.get();
    auto fresh = std::make_unique<Database>();
    fresh->records = records;
    std::string pattern = (std::filesystem::temp_directory_path() / "vh-bench-index-XXXXXX").string();
    fresh->dir = mkdtemp(pattern.data());
    if (!fresh->dataDir.Open(fresh->dir / "data", error)) return nullptr;
    {
        auto writer = fresh->Open(error);
        if (!writer) return nullptr;
        for (int first = 1; first <= records; first += 1000) {
            json batch = json::object();
            for (int i = first; i < first + 1000 && i <= records; ++i) {
                json r = Record(i, records);
                std::string id = r["contentID"];
                batch[id] = std::move(r);
            }
            HttpResponse response = writer->Handle(AdminRequest("PATCH", "/content/List.json", batch.dump()));
            if (response.status != 200) {
                *error = "seeding answered " + std::to_string(response.status) + ": " + response.body;
                return nullptr;
            }
        }
        writer->Close();
    }
    malloc_trim(0);
    double before = ResidentMb();
    auto start = std::chrono::steady_clock::now();
    fresh->service = fresh->Open(error);
    if (!fresh->service) return nullptr;
    fresh->startMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    malloc_trim(0);
    fresh->dbMb = ResidentMb() - before;
    db = std::move(fresh);
    return db.get();
}

void Report(benchmark::State& state, const Database& db, size_t answers) {
    state.counters["records"] = db.records;
    state.counters["answers"] = static_cast<double>(answers);
    state.counters["start_ms"] = db.startMs;
    state.counters["db_mb"] = db.dbMb;
}

void RunQuery(benchmark::State& state, const std::multimap<std::string, std::string>& query, size_t expected) {
    std::string error;
    Database* db = DatabaseOf(static_cast<int>(state.range(0)), &error);
    if (!db) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto q = query;
    q.emplace("auth", "test:user1");
    HttpRequest request = Request("GET", "/content/List.json", q);
    HttpResponse response;
    for (auto _ : state) {
        response = db->service->Handle(request);
        if (response.status != 200) {
            state.SkipWithError(("answered " + std::to_string(response.status) + ": " + response.body).c_str());
            return;
        }
    }
    size_t answers = json::parse(response.body).size();
    if (answers != expected) state.SkipWithError(("found " + std::to_string(answers)).c_str());
    Report(state, *db, answers);
}

void BM_BestHundred(benchmark::State& state) {
    RunQuery(state, {{"orderBy", "\"rank\""}, {"limitToLast", "100"}}, 100);
}

// "Level 1", "Level 10", "Level 100" at 1 000, 10 000, 100 000 levels: 112 found each time.
void BM_NamePrefix(benchmark::State& state) {
    std::string prefix = "\"Level " + std::to_string(state.range(0) / 1000);
    RunQuery(state, {{"orderBy", "\"contentName\""}, {"startAt", prefix + "\""}, {"endAt", prefix + "\xef\xa3\xbf\""}},
             112);
}

void BM_OwnLevels(benchmark::State& state) {
    RunQuery(state, {{"orderBy", "\"creatorID\""}, {"equalTo", "\"user7\""}}, 10);
}

// A rating's change to one level, as the operator writes it (the rules aside): its rank, rating
// and count, committed to disk before the answer.
void BM_RatingWrite(benchmark::State& state) {
    std::string error;
    int records = static_cast<int>(state.range(0));
    Database* db = DatabaseOf(records, &error);
    if (!db) {
        state.SkipWithError(error.c_str());
        return;
    }
    int n = 0;
    for (auto _ : state) {
        int i = 1 + (n * 7919) % records;
        std::string level = "content/List/" + CreatorOf(i, records) + "_Level " + std::to_string(i);
        json update = {{level + "/rank", (n * 31) % 201 - 100},
                       {level + "/rating", n % 50},
                       {level + "/ratingCount", n % 10 + 1}};
        HttpResponse response = db->service->Handle(AdminRequest("PATCH", "/.json", update.dump()));
        if (response.status != 200) {
            state.SkipWithError(("answered " + std::to_string(response.status)).c_str());
            return;
        }
        ++n;
    }
    Report(state, *db, 0);
}

#if __has_include("backend/db/tree_index.h")
// The same change made to the tree in memory alone, with the shipped indexes (1) and without
// (0): what keeping the indexes adds to a write. Here start_ms is the time the indexes take to
// build from the data and db_mb what they hold.
void BM_TreeRatingSet(benchmark::State& state) {
    int records = static_cast<int>(state.range(0));
    DataTree tree;
    for (int i = 1; i <= records; ++i) {
        json r = Record(i, records);
        std::string id = r["contentID"];
        tree.Set({"content", "List", id}, std::move(r));
    }
    std::string error;
    auto rules = DatabaseRules::Parse(kDefaultDatabaseRules, &error);
    auto start = std::chrono::steady_clock::now();
    if (state.range(1)) tree.UseIndexes(rules->Indexes());
    double buildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    int n = 0;
    for (auto _ : state) {
        int i = 1 + (n * 7919) % records;
        std::string id = CreatorOf(i, records) + "_Level " + std::to_string(i);
        tree.Set({"content", "List", id, "rank"}, (n * 31) % 201 - 100);
        tree.Set({"content", "List", id, "rating"}, n % 50);
        tree.Set({"content", "List", id, "ratingCount"}, n % 10 + 1);
        ++n;
    }
    state.counters["records"] = records;
    state.counters["answers"] = 0;
    state.counters["start_ms"] = buildMs;
    state.counters["db_mb"] = static_cast<double>(tree.IndexBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_TreeRatingSet)->ArgsProduct({{1000, 10000, 100000}, {0, 1}});
#endif

BENCHMARK(BM_BestHundred)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamePrefix)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnLevels)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RatingWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
