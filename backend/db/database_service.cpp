#include "backend/db/database_service.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "backend/admin_token.h"
#include "backend/db/db_query.h"
#include "backend/db/snapshot_sources.h"
#include "backend/disk_space.h"

namespace vh::backend {

using nlohmann::json;

namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool ValidNamespace(const std::string& ns) {
    if (ns.empty() || ns.size() > 64) return false;
    for (char c : ns) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    }
    return true;
}

// What a request whose token the verifier refused is told, in Firebase's words.
std::string AuthTokenError(const std::string& reason) {
    if (reason == "TOKEN_EXPIRED") return "Auth token is expired";
    if (reason == "USER_NOT_FOUND") {
        return "There is no user record corresponding to this identifier. The user may have been deleted.";
    }
    if (reason == "USER_DISABLED") return "The user account has been disabled by an administrator.";
    return "Could not parse auth token.";
}

HttpResponse WithETag(HttpResponse r, const std::string& etag) {
    r.headers.emplace_back("ETag", etag);
    return r;
}

}  // namespace

HttpResponse DatabaseError(int status, const std::string& text) {
    return HttpResponse::Json(status, "{\n  \"error\" : " + json(text).dump() + "\n}\n");
}

struct DatabaseService::Request {
    DbPath path;
    std::string ns;
    json auth;  // null when not signed in
    bool signedIn = false;
    bool admin = false;  // the operator's token: the rules do not apply
    bool silent = false;
    int64_t now = 0;
};

DatabaseService::DatabaseService(DatabaseConfig config, const TokenVerifier* verifier)
    : config_(std::move(config)), verifier_(verifier) {}

DatabaseService::~DatabaseService() { Close(); }

bool DatabaseService::Open(const std::filesystem::path& databaseFile, const std::string& rulesText,
                           std::string* error) {
    std::string why;
    rules_ = DatabaseRules::Parse(rulesText, &why);
    if (!rules_) {
        *error = "invalid database rules: " + why;
        return false;
    }
    if (!log_.Open(databaseFile, &trees_, config_.cancel, error)) return false;
    // The indexes are built from the data as it was read, which costs less than keeping them
    // through the replay of the log.
    for (auto& [ns, tree] : trees_) tree.UseIndexes(rules_->Indexes());
    log_.Start(&trees_, &mutex_, config_.compactAfter);
    open_ = true;
    return true;
}

void DatabaseService::Close() {
    if (!open_) return;
    log_.Stop();
    open_ = false;
}

bool DatabaseService::Claims(const HttpRequest& request) const {
    const std::string& p = request.path;
    return p.size() >= 6 && p.compare(0, 1, "/") == 0 && p.compare(p.size() - 5, 5, ".json") == 0;
}

HttpResponse DatabaseService::Handle(const HttpRequest& http) {
    auto answer = std::make_shared<std::promise<HttpResponse>>();
    std::future<HttpResponse> result = answer->get_future();
    HandleAsync(http, [answer](HttpResponse response) { answer->set_value(std::move(response)); });
    return result.get();
}

void DatabaseService::HandleAsync(const HttpRequest& http, std::function<void(HttpResponse)> reply) {
    std::string method = http.method;
    if (method == "POST") {
        std::string override = http.Header("x-http-method-override");
        if (!override.empty()) method = override;
    }
    Request r;
    std::string text = http.path.substr(0, http.path.size() - 5);
    if (!ParseDbPath(text, &r.path)) return reply(DatabaseError(400, "Invalid path: Invalid token in path"));
    if (r.path.size() > kMaxDepth) return reply(DatabaseError(400, "Invalid path: Path is too deep"));
    r.ns = http.Query("ns", config_.defaultNamespace);
    if (!ValidNamespace(r.ns)) return reply(DatabaseError(400, "Invalid namespace"));
    r.silent = http.Query("print") == "silent";
    r.now = NowMs() + (config_.clockOffsetMs ? config_.clockOffsetMs->load() : 0);
    if (http.HasQuery("auth")) {
        std::string token = http.Query("auth");
        std::string why;
        auto claims = verifier_ ? verifier_->Verify(token, &why) : std::nullopt;
        if (!claims) return reply(DatabaseError(401, AuthTokenError(why)));
        std::string uid = claims->value("user_id", claims->value("sub", std::string()));
        std::string provider = "password";
        if (claims->contains("firebase") && (*claims)["firebase"].is_object()) {
            provider = (*claims)["firebase"].value("sign_in_provider", provider);
        }
        r.auth = json{{"uid", uid}, {"provider", provider}, {"token", *claims}};
        r.signedIn = true;
    }
    // A bearer token that is not the operator's changes nothing: the request is what it would
    // be without it.
    r.admin = IsAdminToken(config_.adminToken, BearerToken(http));
    if (method == "GET") return reply(Read(r, http));
    if (method == "PUT" || method == "PATCH" || method == "POST" || method == "DELETE") {
        return Write(r, http, method, reply);
    }
    reply(DatabaseError(405, "Invalid method"));
}

HttpResponse DatabaseService::Read(const Request& r, const HttpRequest& http) {
    DbQuery query;
    bool isQuery = false;
    std::string why;
    if (!ParseDbQuery(http, &query, &isQuery, &why)) return DatabaseError(400, why);
    bool shallow = http.Query("shallow") == "true";
    if (shallow && isQuery) return DatabaseError(400, "Mixing 'shallow' and querying parameters is not supported");
    if (isQuery && query.order != DbQuery::Order::Key) {
        std::string index = query.order == DbQuery::Order::Value ? ".value" : query.childText;
        if (!rules_->HasIndex(r.path, index)) {
            return DatabaseError(400, "Index not defined, add \".indexOn\": \"" + index + "\", for path \"" +
                                          DbPathString(r.path) + "\", to the rules");
        }
    }
    json result;
    std::string etag;
    {
        std::shared_lock lock(mutex_);
        auto it = trees_.find(r.ns);
        const DataTree* tree = it == trees_.end() ? nullptr : &it->second;
        TreeSource data(tree);
        if (!r.admin && !rules_->CanRead(r.path, r.signedIn ? &r.auth : nullptr, data, r.now)) {
            return DatabaseError(r.signedIn ? 403 : 401, "Permission denied");
        }
        const json* node = tree ? tree->Find(r.path) : nullptr;
        if (isQuery) {
            const OrderedIndex* index = node && query.order != DbQuery::Order::Key
                                            ? tree->FindIndex(r.path, IndexNameOf(query))
                                            : nullptr;
            result = ToWire(RunDbQuery(node, query, index));
        } else if (shallow) {
            result = node ? ShallowOf(*node) : json();
        } else {
            result = node ? ToWire(*node) : json();
        }
        if (!isQuery && http.Header("x-firebase-etag") == "true") etag = ETagOf(node);
    }
    HttpResponse response;
    if (r.silent) {
        response.status = 204;
    } else {
        response = HttpResponse::Json(200, result.dump());
    }
    if (!etag.empty()) response.headers.emplace_back("ETag", etag);
    return response;
}

bool DatabaseService::ReadView::Readable(const DbPath& path) const {
    TreeSource data(tree_);
    return service_.rules_->CanRead(path, auth_, data, now_);
}

const json* DatabaseService::ReadView::Get(const DbPath& path) const {
    if (!tree_ || !Readable(path)) return nullptr;
    return tree_->Find(path);
}

const OrderedIndex* DatabaseService::ReadView::Index(const DbPath& path, const std::string& name) const {
    if (!tree_ || !service_.rules_->HasIndex(path, name) || !Readable(path)) return nullptr;
    return tree_->FindIndex(path, name);
}

void DatabaseService::ReadAs(const std::string& ns, const json* auth,
                             const std::function<void(const ReadView&)>& visit) const {
    int64_t now = NowMs() + (config_.clockOffsetMs ? config_.clockOffsetMs->load() : 0);
    std::shared_lock lock(mutex_);
    auto it = trees_.find(ns.empty() ? config_.defaultNamespace : ns);
    ReadView view(*this, it == trees_.end() ? nullptr : &it->second, auth, now);
    visit(view);
}

void DatabaseService::Write(const Request& r, const HttpRequest& http, const std::string& method,
                            const std::function<void(HttpResponse)>& reply) {
    std::string why;
    if (config_.diskSpace && !(r.admin && method == "DELETE") && !config_.diskSpace->WritesAllowed(&why)) {
        return reply(DatabaseError(503, why));
    }
    if (http.body.size() > config_.maxWriteBytes) {
        return reply(DatabaseError(413, "Data to write exceeds the maximum size that can be modified with a single request."));
    }
    // Each write of the request: its location and new value (stored form).
    std::vector<std::pair<DbPath, json>> sets;
    json answer;  // what the response body shows
    if (method == "DELETE") {
        sets.emplace_back(r.path, json());
    } else {
        // What the body holds is counted before it is parsed, so an oversized one costs no more
        // than that.
        JsonTextCounts counts = CountJsonText(http.body);
        if (counts.depth > kMaxDepth + 1) {
            return reply(DatabaseError(400, "Invalid data; data is nested more than 32 levels deep."));
        }
        if (method == "PATCH" && counts.members > config_.maxUpdatePaths) {
            return reply(DatabaseError(400, "Invalid data; an update may change at most " +
                                                std::to_string(config_.maxUpdatePaths) + " locations."));
        }
        if (!r.admin && counts.values > config_.maxWriteValues) {
            return reply(DatabaseError(400, "Invalid data; a write may hold at most " +
                                                std::to_string(config_.maxWriteValues) + " values."));
        }
        json body = json::parse(http.body, nullptr, false);
        if (body.is_discarded()) {
            return reply(DatabaseError(400, "Invalid data; couldn't parse JSON object, array, or value."));
        }
        if (method == "PATCH") {
            if (!body.is_object()) {
                return reply(DatabaseError(400, "Invalid data; couldn't parse JSON object."));
            }
            answer = json::object();
            for (auto it = body.begin(); it != body.end(); ++it) {
                DbPath relative;
                if (!ParseDbPath(it.key(), &relative) || relative.empty()) {
                    return reply(
                        DatabaseError(400, "Invalid data; couldn't parse key " + json(it.key()).dump() + "."));
                }
                DbPath path = r.path;
                path.insert(path.end(), relative.begin(), relative.end());
                if (path.size() > kMaxDepth) return reply(DatabaseError(400, "Invalid path: Path is too deep"));
                json value = it.value();
                if (!NormalizeForWrite(value, r.now, path.size(), &why)) return reply(DatabaseError(400, why));
                answer[it.key()] = ToWire(value);
                sets.emplace_back(std::move(path), std::move(value));
            }
            // In key-by-key order a location's descendants follow it at once, so comparing
            // neighbours finds any location at or below another.
            std::vector<const DbPath*> sorted;
            for (const auto& set : sets) sorted.push_back(&set.first);
            std::sort(sorted.begin(), sorted.end(), [](const DbPath* a, const DbPath* b) { return *a < *b; });
            for (size_t i = 1; i < sorted.size(); ++i) {
                if (IsPrefixOf(*sorted[i - 1], *sorted[i])) {
                    return reply(DatabaseError(400, "Invalid data; path " + DbPathString(*sorted[i - 1]) +
                                                        " is an ancestor of " + DbPathString(*sorted[i]) + "."));
                }
            }
        } else {
            DbPath path = r.path;
            if (method == "POST") {
                std::string id = pushIds_.Next(r.now);
                path.push_back(id);
                answer = json{{"name", id}};
                if (path.size() > kMaxDepth) return reply(DatabaseError(400, "Invalid path: Path is too deep"));
            }
            if (!NormalizeForWrite(body, r.now, path.size(), &why)) return reply(DatabaseError(400, why));
            if (method == "PUT") answer = ToWire(body);
            sets.emplace_back(std::move(path), std::move(body));
        }
    }
    std::string ifMatch = http.Header("if-match");
    bool wantETag = http.Header("x-firebase-etag") == "true" || !ifMatch.empty();
    // The log record and the answer are written out before anything changes: a value that
    // cannot be (text that is not UTF-8) fails the request with the tree untouched.
    std::string logged = "[";
    for (const auto& [path, value] : sets) {
        if (logged.size() > 1) logged += ',';
        logged += "[" + json(DbPathString(path)).dump() + "," + value.dump() + "]";
    }
    logged += "]";
    HttpResponse response;
    if (r.silent) {
        response.status = 204;
    } else {
        response = HttpResponse::Json(200, answer.dump());
    }
    std::vector<DatabaseRules::Write> writes;
    writes.reserve(sets.size());
    for (const auto& [path, value] : sets) writes.push_back({path, value.is_null() ? nullptr : &value});
    const HttpResponse lost = DatabaseError(503, "The database cannot store changes at the moment.");
    // A large write has the rules asked under the shared lock, so reads (and other writes'
    // checks) go on meanwhile; it is then applied under the exclusive lock if no other write came
    // in between, or else checked once more. A last check is made under the exclusive lock
    // itself, so a write that keeps losing that race is not put off for ever. A small write is
    // checked under the exclusive lock at once: its check takes microseconds, and among many
    // small writers the shared check would nearly always be overtaken and made again. The
    // operator's writes, which only the tag is checked for, go there at once too.
    constexpr int kSharedChecks = 2;
    const bool large = sets.size() > kSmallWritePaths || http.body.size() > kSmallWriteBytes;
    for (int attempt = 0;; ++attempt) {
        std::optional<uint64_t> checkedAt;  // the version of the tree the check saw
        if (!r.admin && large && attempt < kSharedChecks) {
            std::shared_lock lock(mutex_);
            if (log_.failed()) return reply(lost);
            auto it = trees_.find(r.ns);
            if (auto refusal = Refusal(r, ifMatch, it == trees_.end() ? nullptr : &it->second, writes)) {
                return reply(std::move(*refusal));
            }
            checkedAt = VersionOf(r.ns);
        }
        std::unique_lock lock(mutex_);
        if (log_.failed()) return reply(lost);
        if (checkedAt && *checkedAt != VersionOf(r.ns)) continue;
        auto it = trees_.find(r.ns);
        DataTree* tree = it == trees_.end() ? nullptr : &it->second;
        if (!checkedAt) {
            if (auto refusal = Refusal(r, ifMatch, tree, writes)) return reply(std::move(*refusal));
        }
        if (!tree) {
            tree = &trees_[r.ns];
            tree->UseIndexes(rules_->Indexes());
        }
        TreeUndo undo;
        for (auto& [path, value] : sets) tree->Set(path, std::move(value), &undo);
        ++versions_[r.ns];
        if (wantETag) response.headers.emplace_back("ETag", ETagOf(tree->Find(r.path)));
        // Answered once the change is on disk, or lost with its commit.
        log_.Append(r.ns, std::move(logged), std::move(undo),
                    [reply, response = std::move(response), lost](bool durable) {
                        reply(durable ? response : lost);
                    });
        return;
    }
}

std::optional<HttpResponse> DatabaseService::Refusal(const Request& r, const std::string& ifMatch,
                                                     const DataTree* tree,
                                                     const std::vector<DatabaseRules::Write>& writes) const {
    TreeSource data(tree);
    const json* auth = r.signedIn ? &r.auth : nullptr;
    // The tag is compared before the rules run: a stale transaction must learn that it is
    // stale (412, and retry) rather than be refused for a value computed from old data.
    if (!ifMatch.empty()) {
        const json* current = tree ? tree->Find(r.path) : nullptr;
        std::string etag = ETagOf(current);
        if (etag != ifMatch) {
            // The current value and its tag go back only to someone who may read them.
            if (!r.admin && !rules_->CanRead(r.path, auth, data, r.now)) {
                return DatabaseError(r.signedIn ? 403 : 401, "Permission denied");
            }
            return WithETag(HttpResponse::Json(412, current ? ToWire(*current).dump() : "null"), etag);
        }
    }
    if (r.admin) return std::nullopt;
    OverlaySource newData(tree, writes);
    if (!rules_->CanWrite(writes, auth, data, newData, r.now)) {
        return DatabaseError(r.signedIn ? 403 : 401, "Permission denied");
    }
    return std::nullopt;
}

uint64_t DatabaseService::VersionOf(const std::string& ns) const {
    auto it = versions_.find(ns);
    return it == versions_.end() ? 0 : it->second;
}

}  // namespace vh::backend
