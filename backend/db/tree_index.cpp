#include "backend/db/tree_index.h"

#include <algorithm>
#include <atomic>

#include "backend/db/value_order.h"

namespace vh::backend {

using nlohmann::json;

const IndexPlan* IndexPlan::Child(const std::string& key) const {
    auto it = children.find(key);
    if (it != children.end())
        return &it->second;
    return wildcard.get();
}

void IndexPlan::AddSpec(const std::string& name) {
    for (const auto& spec : specs) {
        if (spec.name == name)
            return;
    }
    Spec spec;
    spec.name = name;
    if (name == ".value") {
        spec.value = true;
    } else if (!ParseDbPath(name, &spec.child) || spec.child.empty()) {
        return;
    }
    specs.push_back(std::move(spec));
}

const json* OrderedValue(const OrderedIndex::Member& member, const IndexPlan::Spec& spec) {
    const json* v = &member.second;
    if (spec.value)
        return v;
    for (const auto& key : spec.child) {
        if (!v->is_object())
            return nullptr;
        const auto& object = v->get_ref<const json::object_t&>();
        auto it = object.find(key);
        if (it == object.end())
            return nullptr;
        v = &it->second;
    }
    return v;
}

// ---- OrderedIndex ----

bool OrderedIndex::Less(const Entry& a, const Entry& b) {
    int c = CompareValues(a.ordered, b.ordered);
    if (c != 0)
        return c < 0;
    return CompareKeys(a.member->first, b.member->first) < 0;
}

void OrderedIndex::Assign(std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), Less);
    AssignSorted(std::move(entries));
}

void OrderedIndex::AssignSorted(std::vector<Entry> entries) {
    chunks_.clear();
    size_ = entries.size();
    // Chunks start three quarters full, so that a run of inserts in one place splits late.
    constexpr size_t kFill = kChunk * 3 / 4;
    chunks_.reserve((entries.size() + kFill - 1) / kFill);
    for (size_t i = 0; i < entries.size(); i += kFill) {
        size_t n = std::min(kFill, entries.size() - i);
        std::vector<Entry> chunk;
        chunk.reserve(kChunk + 1);
        chunk.insert(chunk.end(), entries.begin() + static_cast<long>(i),
                     entries.begin() + static_cast<long>(i + n));
        chunks_.push_back(std::move(chunk));
    }
}

size_t OrderedIndex::ChunkFor(const Entry& entry) const {
    auto it =
        std::partition_point(chunks_.begin(), chunks_.end(),
                             [&](const std::vector<Entry>& c) { return Less(c.back(), entry); });
    if (it == chunks_.end())
        return chunks_.size() - 1;
    return static_cast<size_t>(it - chunks_.begin());
}

void OrderedIndex::Insert(const Entry& entry) {
    ++size_;
    if (chunks_.empty()) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunk + 1);
        chunks_.back().push_back(entry);
        return;
    }
    size_t c = ChunkFor(entry);
    std::vector<Entry>& chunk = chunks_[c];
    chunk.insert(std::upper_bound(chunk.begin(), chunk.end(), entry, Less), entry);
    if (chunk.size() > kChunk) {
        std::vector<Entry> upper;
        upper.reserve(kChunk + 1);
        upper.insert(upper.end(), chunk.begin() + static_cast<long>(chunk.size() / 2), chunk.end());
        chunk.resize(chunk.size() / 2);
        chunks_.insert(chunks_.begin() + static_cast<long>(c + 1), std::move(upper));
    }
}

namespace {
std::atomic<size_t> misplacedErases{0};
}  // namespace

size_t OrderedIndex::MisplacedErases() {
    return misplacedErases.load();
}

bool OrderedIndex::Erase(const Entry& entry) {
    if (chunks_.empty())
        return false;
    size_t c = ChunkFor(entry);
    std::vector<Entry>* chunk = &chunks_[c];
    auto it = std::lower_bound(chunk->begin(), chunk->end(), entry, Less);
    if (it == chunk->end() || it->member != entry.member) {
        // Not where its order puts it: look for the child itself, so that no entry is left
        // pointing at a node that goes.
        ++misplacedErases;
        bool found = false;
        for (c = 0; c < chunks_.size() && !found; ++c) {
            chunk = &chunks_[c];
            it = std::find_if(chunk->begin(), chunk->end(),
                              [&](const Entry& e) { return e.member == entry.member; });
            found = it != chunk->end();
        }
        if (!found)
            return false;
        --c;
    }
    chunk->erase(it);
    --size_;
    if (chunk->empty())
        chunks_.erase(chunks_.begin() + static_cast<long>(c));
    return true;
}

OrderedIndex::Pos OrderedIndex::LowerBound(const json& value) const {
    auto below = [&](const Entry& e) { return CompareValues(e.ordered, &value) < 0; };
    auto c =
        std::partition_point(chunks_.begin(), chunks_.end(),
                             [&](const std::vector<Entry>& chunk) { return below(chunk.back()); });
    if (c == chunks_.end())
        return end();
    auto it = std::partition_point(c->begin(), c->end(), below);
    return {static_cast<size_t>(c - chunks_.begin()), static_cast<size_t>(it - c->begin())};
}

OrderedIndex::Pos OrderedIndex::UpperBound(const json& value) const {
    auto notAbove = [&](const Entry& e) { return CompareValues(e.ordered, &value) <= 0; };
    auto c = std::partition_point(
        chunks_.begin(), chunks_.end(),
        [&](const std::vector<Entry>& chunk) { return notAbove(chunk.back()); });
    if (c == chunks_.end())
        return end();
    auto it = std::partition_point(c->begin(), c->end(), notAbove);
    return {static_cast<size_t>(c - chunks_.begin()), static_cast<size_t>(it - c->begin())};
}

void OrderedIndex::Next(Pos* pos) const {
    if (++pos->offset == chunks_[pos->chunk].size()) {
        ++pos->chunk;
        pos->offset = 0;
    }
}

void OrderedIndex::Prev(Pos* pos) const {
    if (pos->offset == 0) {
        --pos->chunk;
        pos->offset = chunks_[pos->chunk].size() - 1;
    } else {
        --pos->offset;
    }
}

size_t OrderedIndex::MemoryBytes() const {
    size_t bytes = chunks_.capacity() * sizeof(std::vector<Entry>);
    for (const auto& chunk : chunks_)
        bytes += chunk.capacity() * sizeof(Entry);
    return bytes;
}

// ---- TreeIndexes ----

void TreeIndexes::BuildBelow(DbPath* path, const json& node, const IndexPlan& plan,
                             Locations* out) const {
    if (!node.is_object())
        return;
    const auto& object = node.get_ref<const json::object_t&>();
    if (!plan.specs.empty()) {
        // The children in key order once; each index then sorts them by value alone, keeping
        // that order among equal values.
        std::vector<const OrderedIndex::Member*> byKey;
        byKey.reserve(object.size());
        for (const auto& member : object)
            byKey.push_back(&member);
        std::sort(byKey.begin(), byKey.end(),
                  [](const OrderedIndex::Member* a, const OrderedIndex::Member* b) {
                      return CompareKeys(a->first, b->first) < 0;
                  });
        Location location{&plan, std::vector<OrderedIndex>(plan.specs.size())};
        for (size_t s = 0; s < plan.specs.size(); ++s) {
            std::vector<OrderedIndex::Entry> entries;
            entries.reserve(byKey.size());
            for (const auto* member : byKey)
                entries.push_back({member, OrderedValue(*member, plan.specs[s])});
            std::stable_sort(entries.begin(), entries.end(),
                             [](const OrderedIndex::Entry& a, const OrderedIndex::Entry& b) {
                                 return CompareValues(a.ordered, b.ordered) < 0;
                             });
            location.indexes[s].AssignSorted(std::move(entries));
        }
        (*out)[*path] = std::move(location);
    }
    auto below = [&](const OrderedIndex::Member& member, const IndexPlan& next) {
        path->push_back(member.first);
        BuildBelow(path, member.second, next, out);
        path->pop_back();
    };
    if (plan.wildcard) {
        for (const auto& member : object) {
            const IndexPlan* next = plan.Child(member.first);
            if (next && !next->empty())
                below(member, *next);
        }
    } else {
        for (const auto& [key, next] : plan.children) {
            auto it = object.find(key);
            if (it != object.end() && !next.empty())
                below(*it, next);
        }
    }
}

void TreeIndexes::Rebuild(const json& root) {
    locations_.clear();
    DbPath path;
    BuildBelow(&path, root, *plan_, &locations_);
}

bool TreeIndexes::Touches(const IndexPlan::Spec& spec, const DbPath& path, size_t restFrom,
                          bool removes) {
    // A removal may prune the child itself; a change of the whole child changes everything.
    if (spec.value || removes || restFrom >= path.size())
        return true;
    size_t n = std::min(path.size() - restFrom, spec.child.size());
    for (size_t i = 0; i < n; ++i) {
        if (path[restFrom + i] != spec.child[i])
            return false;
    }
    return true;
}

void TreeIndexes::BeforeChange(const json& root, const DbPath& path, bool removes) {
    pending_.clear();
    const IndexPlan* plan = plan_.get();
    const json* node = &root;
    for (size_t i = 0; plan; ++i) {
        if (i == path.size()) {
            // The change replaces this node: the indexes at and below it go, to be built anew.
            auto it = locations_.lower_bound(path);
            while (it != locations_.end() && IsPrefixOf(path, it->first))
                it = locations_.erase(it);
            return;
        }
        const OrderedIndex::Member* child = nullptr;
        if (node && node->is_object()) {
            const auto& object = node->get_ref<const json::object_t&>();
            auto it = object.find(path[i]);
            if (it != object.end())
                child = &*it;
        }
        if (!plan->specs.empty() && child) {
            bool touched = false;
            for (const auto& spec : plan->specs)
                touched = touched || Touches(spec, path, i + 1, removes);
            if (!touched) {
                pending_.emplace_back(i, false);  // nothing it is ordered by changes
            } else {
                auto location = locations_.find(Prefix{&path, i});
                if (location != locations_.end()) {
                    for (size_t s = 0; s < plan->specs.size(); ++s) {
                        const auto& spec = plan->specs[s];
                        if (Touches(spec, path, i + 1, removes)) {
                            location->second.indexes[s].Erase({child, OrderedValue(*child, spec)});
                        }
                    }
                    pending_.emplace_back(i, true);
                }
            }
        }
        node = child ? &child->second : nullptr;
        plan = plan->Child(path[i]);
    }
}

void TreeIndexes::AfterChange(const json& root, const DbPath& path, bool removes) {
    const IndexPlan* plan = plan_.get();
    const json* node = &root;
    for (size_t i = 0; plan; ++i) {
        if (i == path.size()) {
            if (node) {
                DbPath at = path;
                BuildBelow(&at, *node, *plan, &locations_);
            }
            break;
        }
        const OrderedIndex::Member* child = nullptr;
        if (node && node->is_object()) {
            const auto& object = node->get_ref<const json::object_t&>();
            auto it = object.find(path[i]);
            if (it != object.end())
                child = &*it;
        }
        if (!plan->specs.empty()) {
            auto was = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const std::pair<size_t, bool>& p) { return p.first == i; });
            bool wasIndexed = was != pending_.end();
            // A child that was indexed before keeps the entries the change leaves alone (all of
            // them when it touches nothing they are ordered by); a new one gets them all.
            if (child && !(wasIndexed && !was->second)) {
                auto location = locations_.find(Prefix{&path, i});
                if (location == locations_.end()) {
                    DbPath here(path.begin(), path.begin() + static_cast<long>(i));
                    location =
                        locations_
                            .emplace(std::move(here),
                                     Location{plan, std::vector<OrderedIndex>(plan->specs.size())})
                            .first;
                }
                for (size_t s = 0; s < plan->specs.size(); ++s) {
                    const auto& spec = plan->specs[s];
                    if (!wasIndexed || Touches(spec, path, i + 1, removes)) {
                        location->second.indexes[s].Insert({child, OrderedValue(*child, spec)});
                    }
                }
            } else if (!child) {
                auto location = locations_.find(Prefix{&path, i});
                if (location != locations_.end() && location->second.indexes.front().empty())
                    locations_.erase(location);  // the location went with its last child
            }
        }
        node = child ? &child->second : nullptr;
        plan = plan->Child(path[i]);
    }
    pending_.clear();
}

const OrderedIndex* TreeIndexes::Find(const DbPath& location, const std::string& name) const {
    auto it = locations_.find(location);
    if (it == locations_.end())
        return nullptr;
    const auto& specs = it->second.plan->specs;
    for (size_t s = 0; s < specs.size(); ++s) {
        if (specs[s].name == name)
            return &it->second.indexes[s];
    }
    return nullptr;
}

size_t TreeIndexes::MemoryBytes() const {
    size_t bytes = 0;
    for (const auto& [path, location] : locations_) {
        // A map node: its links and its key.
        bytes += 4 * sizeof(void*) + sizeof(DbPath) + sizeof(Location) +
                 path.capacity() * sizeof(std::string);
        for (const auto& key : path)
            bytes += key.capacity() > 15 ? key.capacity() + 1 : 0;
        bytes += location.indexes.capacity() * sizeof(OrderedIndex);
        for (const auto& index : location.indexes)
            bytes += index.MemoryBytes();
    }
    return bytes;
}

bool TreeIndexes::Matches(const json& root) const {
    Locations fresh;
    DbPath path;
    BuildBelow(&path, root, *plan_, &fresh);
    if (fresh.size() != locations_.size())
        return false;
    auto b = locations_.begin();
    for (auto a = fresh.cbegin(); a != fresh.cend(); ++a, ++b) {
        if (a->first != b->first || a->second.plan != b->second.plan)
            return false;
        for (size_t s = 0; s < a->second.indexes.size(); ++s) {
            const OrderedIndex& x = a->second.indexes[s];
            const OrderedIndex& y = b->second.indexes[s];
            if (x.size() != y.size())
                return false;
            for (auto p = x.begin(), q = y.begin(); p != x.end(); x.Next(&p), y.Next(&q)) {
                if (x.At(p).member != y.At(q).member || x.At(p).ordered != y.At(q).ordered)
                    return false;
            }
        }
    }
    return true;
}

}  // namespace vh::backend
