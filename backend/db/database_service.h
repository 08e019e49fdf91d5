#pragma once
// The realtime database over REST: GET, PUT, PATCH, POST and DELETE on "/PATH.json", with
// "?ns=NAME" choosing one of several independent trees. Requests carry the user's ID token as
// "auth=", which the rules see as `auth`. Every acknowledged write has been committed to the
// data directory's database file first.

#include <atomic>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "backend/db/data_tree.h"
#include "backend/db/push_id.h"
#include "backend/db/tree_log.h"
#include "backend/rules/database_rules.h"
#include "backend/service.h"

namespace vh::backend {

class DiskSpaceGuard;

struct DatabaseConfig {
    std::string defaultNamespace = "varnhold-local-default-rtdb";
    size_t maxWriteBytes = 16u << 20;  // larger writes get 413
    uint64_t compactAfter = 20000;     // logged changes before a new snapshot
    // When set (by a signal) while Open reads the database, Open gives up; may be null.
    const std::atomic<bool>* cancel = nullptr;
    // When set, added to the clock the requests see (tests move the server's time); may be null.
    const std::atomic<int64_t>* clockOffsetMs = nullptr;
    // The operator's token; a request bearing it passes the rules. Empty: none.
    std::string adminToken;
    // The most locations one update (PATCH) may change; a larger one gets 400 before its body is
    // parsed. The game's largest update changes about a dozen.
    size_t maxUpdatePaths = 1000;
    // The most values (objects, arrays and primitives, counted as sent) one write may carry when
    // the rules check it; a larger one gets 400 before its body is parsed. The rules' walk over
    // a written value costs in proportion to its size. The operator's writes, which the rules do
    // not check, are held only to maxWriteBytes.
    size_t maxWriteValues = 100000;
    // The free-disk floor: while it holds writes back, every write gets 503 with its reason,
    // except the operator's deletes (they make room). Not owned; may be null (no floor).
    const DiskSpaceGuard* diskSpace = nullptr;
};

// Writes up to this size have the rules checked under the exclusive lock; larger ones under the
// shared lock first, so that reads go on while they are checked.
constexpr size_t kSmallWritePaths = 16;
constexpr size_t kSmallWriteBytes = 16 * 1024;

class DatabaseService : public Service {
public:
    // `verifier` checks the tokens; it must outlive the service.
    DatabaseService(DatabaseConfig config, const TokenVerifier* verifier);
    ~DatabaseService() override;

    // Loads the trees from `databaseFile` and starts the log writer; `rulesText` is a rules file.
    bool Open(const std::filesystem::path& databaseFile, const std::string& rulesText, std::string* error);
    void Close();

    bool Claims(const HttpRequest& request) const override;
    HttpResponse Handle(const HttpRequest& request) override;
    // A write is checked against the rules while reads go on, applied under the exclusive lock
    // (checked again there should another write have come first), and answered once its commit
    // is on disk.
    void HandleAsync(const HttpRequest& request, std::function<void(HttpResponse)> reply) override;
    // Reads are answered from memory; writes parse bodies and wait for the trees' lock.
    bool MayBlock(const HttpRequest& request) const override {
        return request.method != "GET";
    }

    // What one reader may see of a namespace's tree, for the server's own read-only pages: every
    // answer passes the same rules a REST read by `auth` passes. Valid only inside ReadAs.
    class ReadView {
    public:
        // The node at `path`; nullptr when there is none or the rules keep it from the reader.
        const nlohmann::json* Get(const DbPath& path) const;
        // The children of `path` in the order of the declared index `name` (a child path or
        // ".value"); nullptr when the rules declare none, keep `path` from the reader, or there
        // are no children.
        const OrderedIndex* Index(const DbPath& path, const std::string& name) const;

    private:
        friend class DatabaseService;
        ReadView(const DatabaseService& service, const DataTree* tree, const nlohmann::json* auth, int64_t now)
            : service_(service), tree_(tree), auth_(auth), now_(now) {}
        bool Readable(const DbPath& path) const;
        const DatabaseService& service_;
        const DataTree* tree_;
        const nlohmann::json* auth_;
        int64_t now_;
    };
    // Runs `visit` under the shared lock with the view of namespace `ns` (empty: the default one)
    // that `auth` has (an auth value as the rules see it, {"uid": ..., "token": {...}}; nullptr:
    // not signed in). Writes wait meanwhile, so `visit` must be short.
    void ReadAs(const std::string& ns, const nlohmann::json* auth,
                const std::function<void(const ReadView&)>& visit) const;

private:
    struct Request;
    HttpResponse Read(const Request& r, const HttpRequest& http);
    void Write(const Request& r, const HttpRequest& http, const std::string& method,
               const std::function<void(HttpResponse)>& reply);
    // The answer refusing `writes` to `tree` as it stands (a stale If-Match tag, the rules), or
    // nullopt when they may be made. The caller holds mutex_, shared or exclusive.
    std::optional<HttpResponse> Refusal(const Request& r, const std::string& ifMatch, const DataTree* tree,
                                        const std::vector<DatabaseRules::Write>& writes) const;
    // How many writes were applied to the namespace's tree; the caller holds mutex_.
    uint64_t VersionOf(const std::string& ns) const;

    DatabaseConfig config_;
    const TokenVerifier* verifier_;
    std::unique_ptr<DatabaseRules> rules_;
    TreeLog log_;
    PushIdGenerator pushIds_;
    mutable std::shared_mutex mutex_;  // guards trees_ and versions_
    std::map<std::string, DataTree> trees_;
    std::map<std::string, uint64_t> versions_;
    bool open_ = false;
};

// The error body the database answers with: {"error" : "TEXT"}.
HttpResponse DatabaseError(int status, const std::string& text);

}  // namespace vh::backend
