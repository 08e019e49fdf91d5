#pragma once
// What the rules read a namespace's tree through (SnapshotSource): the tree as it is, and the
// tree as it would be after a request's writes. Both only read the tree; the caller holds the
// database's lock (shared is enough) for as long as it uses them.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db/data_tree.h"
#include "backend/rules/database_rules.h"
#include "backend/rules/rule_expression.h"

namespace vh::backend {

// The tree as it is; a null tree is an empty one.
class TreeSource : public SnapshotSource {
public:
    explicit TreeSource(const DataTree* tree) : tree_(tree) {}
    const nlohmann::json* Find(const DbPath& path, nlohmann::json*) const override {
        return tree_ ? tree_->Find(path) : nullptr;
    }

private:
    const DataTree* tree_;
};

// The tree as it would be after `writes` (applied in their order), put together only where a
// rule looks. No write's location may be at or below another's (the database refuses such an
// update), so at most one write covers any node: a lookup costs O(log writes) plus what it has
// to put together, the old node and the writes below the place asked for. A node put together
// is kept for the life of the source, so asking again costs only the lookup. `tree` (may be
// null) and `writes` must outlive the source and stay as they are; not thread safe.
class OverlaySource : public SnapshotSource {
public:
    OverlaySource(const DataTree* tree, const std::vector<DatabaseRules::Write>& writes);

    const nlohmann::json* Find(const DbPath& path, nlohmann::json* scratch) const override;

private:
    const DataTree* tree_;
    const std::vector<DatabaseRules::Write>& writes_;
    // Location -> index in writes_. Paths compare key by key, so the locations below a place
    // follow it in the map without a gap.
    std::map<DbPath, size_t> byPath_;
    mutable std::map<DbPath, nlohmann::json> assembled_;
};

}  // namespace vh::backend
