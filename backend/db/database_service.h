#pragma once
// The realtime database over REST: GET, PUT, PATCH, POST and DELETE on "/PATH.json", with
// "?ns=NAME" choosing one of several independent trees. Requests carry the user's ID token as
// "auth=", which the rules see as `auth`. Every acknowledged write has been committed to the
// data directory's database file first.

#include <atomic>
#include <functional>
#include <memory>
#include <map>
#include <shared_mutex>
#include <string>

#include "backend/db/data_tree.h"
#include "backend/db/push_id.h"
#include "backend/db/tree_log.h"
#include "backend/rules/database_rules.h"
#include "backend/service.h"

namespace vh::backend {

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
};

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
    // A write is checked and applied at once and answered once its commit is on disk.
    void HandleAsync(const HttpRequest& request, std::function<void(HttpResponse)> reply) override;
    // Reads are answered from memory; writes parse bodies and wait for the trees' lock.
    bool MayBlock(const HttpRequest& request) const override {
        return request.method != "GET";
    }

private:
    struct Request;
    HttpResponse Read(const Request& r, const HttpRequest& http);
    void Write(const Request& r, const HttpRequest& http, const std::string& method,
               const std::function<void(HttpResponse)>& reply);

    DatabaseConfig config_;
    const TokenVerifier* verifier_;
    std::unique_ptr<DatabaseRules> rules_;
    TreeLog log_;
    PushIdGenerator pushIds_;
    mutable std::shared_mutex mutex_;  // guards trees_
    std::map<std::string, DataTree> trees_;
    bool open_ = false;
};

// The error body the database answers with: {"error" : "TEXT"}.
HttpResponse DatabaseError(int status, const std::string& text);

}  // namespace vh::backend
