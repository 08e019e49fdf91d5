#include "backend/db/snapshot_sources.h"

#include <iterator>

namespace vh::backend {

using nlohmann::json;

OverlaySource::OverlaySource(const DataTree* tree, const std::vector<DatabaseRules::Write>& writes)
    : tree_(tree), writes_(writes) {
    for (size_t i = 0; i < writes_.size(); ++i) byPath_.emplace(writes_[i].path, i);
}

const json* OverlaySource::Find(const DbPath& path, json*) const {
    // A write at or above `path` is the last location not after it: any location between the
    // two would lie below that write, and no write lies below another.
    auto after = byPath_.upper_bound(path);
    if (after != byPath_.begin()) {
        auto above = std::prev(after);
        if (IsPrefixOf(above->first, path)) {
            const DatabaseRules::Write& w = writes_[above->second];
            const json* node = w.value;
            for (size_t i = w.path.size(); node && i < path.size(); ++i) {
                if (!node->is_object()) return nullptr;
                auto it = node->find(path[i]);
                node = it == node->end() ? nullptr : &*it;
            }
            return node && !node->is_null() ? node : nullptr;
        }
    }
    // Otherwise the writes below `path`, if any, start at `after`.
    const json* base = tree_ ? tree_->Find(path) : nullptr;
    if (after == byPath_.end() || !IsPrefixOf(path, after->first)) return base;
    auto done = assembled_.find(path);
    if (done == assembled_.end()) {
        // Writes to places none of which is below another give the same tree in any order.
        DataTree merged;
        merged.Reset(base ? *base : json());
        for (auto it = after; it != byPath_.end() && IsPrefixOf(path, it->first); ++it) {
            const DatabaseRules::Write& w = writes_[it->second];
            merged.Set(DbPath(w.path.begin() + static_cast<long>(path.size()), w.path.end()),
                       w.value ? *w.value : json());
        }
        done = assembled_.emplace(path, merged.TakeRoot()).first;
    }
    return done->second.is_null() ? nullptr : &done->second;
}

}  // namespace vh::backend
