#pragma once
// The database's access rules, parsed from a rules file in Firebase's format:
//   {"rules": {".read": "auth != null", "users": {"$uid": {".write": "...", ...}}}}
// .read and .write cascade: a request is allowed when a rule at its location or above it says
// so; rules below the location cannot grant it. .validate rules do not cascade: every node that
// a write leaves non-null, at the written location, below it and above it, must pass the
// .validate rule that matches it. .indexOn lists the children a query may order by.
// Immutable after parsing, so worker threads share one instance.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db/db_path.h"
#include "backend/db/tree_index.h"
#include "backend/rules/rule_expression.h"

namespace vh::backend {

class DatabaseRules {
public:
    struct Node;
    // A write as the rules see it: the location and its new value in stored form (null deletes).
    struct Write {
        DbPath path;
        const nlohmann::json* value;
    };

    // Parses a rules file; nullptr with `error` naming the bad rule when it is invalid.
    static std::unique_ptr<DatabaseRules> Parse(const std::string& text, std::string* error);
    ~DatabaseRules();

    // `auth` is nullptr when the request carries no token.
    bool CanRead(const DbPath& path, const nlohmann::json* auth, const SnapshotSource& data,
                 int64_t now) const;
    // All writes of one request, applied together to `data` to give `newData`.
    bool CanWrite(const std::vector<Write>& writes, const nlohmann::json* auth,
                  const SnapshotSource& data, const SnapshotSource& newData, int64_t now) const;
    // Whether queries at `path` may order by `child` (a child path, or ".value").
    bool HasIndex(const DbPath& path, const std::string& child) const;
    // Where the rules declare indexes, for the tree to keep them (exactly where HasIndex
    // allows a query).
    std::shared_ptr<const IndexPlan> Indexes() const { return indexes_; }

private:
    DatabaseRules() = default;
    std::unique_ptr<Node> root_;
    std::shared_ptr<const IndexPlan> indexes_;
};

}  // namespace vh::backend
