#pragma once
// The indexes a tree keeps for the queries the rules allow: for every location where the rules
// declare ".indexOn" (wildcards included), one ordered list per declared child (or ".value") of
// that location's children, in the order queries sort by: the ordered value in the database's
// value order, ties by key. A query that orders by an indexed child finds its bounds by binary
// search and reads only its answer.
// An entry points into the tree (the child's key and record, and the ordered value) and copies
// nothing of it, so the tree keeps the index right on every change: the entries a change touches
// are taken out while the old nodes are still there and put back once it is made.

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db/db_path.h"

namespace vh::backend {

// Which locations hold indexes: a tree that mirrors the rules' own, with a literal key taking
// precedence over the level's wildcard as it does for the rules. Holds only the branches that
// lead to an index.
struct IndexPlan {
    struct Spec {
        std::string name;  // as declared: a child path or ".value"
        bool value = false;
        DbPath child;  // the child path, when not by value
    };
    std::vector<Spec> specs;  // the indexes at this location
    std::map<std::string, IndexPlan> children;
    std::unique_ptr<IndexPlan> wildcard;

    // The plan for child `key`; nullptr when nothing below it is indexed.
    const IndexPlan* Child(const std::string& key) const;
    // Adds an index named `name` here (a declared name that is not a valid child path and not
    // ".value" is left out: no query can name it). Duplicates are added once.
    void AddSpec(const std::string& name);
    // True when nothing here or below is indexed.
    bool empty() const { return specs.empty() && children.empty() && !wildcard; }
};

// One location's children in query order. Kept as a list of sorted chunks, so that a change costs
// a binary search and a short move, and memory is about two pointers per child.
class OrderedIndex {
  public:
    using Member = nlohmann::json::object_t::value_type;  // a child: its key and its value
    struct Entry {
        const Member* member;
        const nlohmann::json* ordered;  // the value ordered by; nullptr when absent
    };
    // A place in the list: chunk and offset; end() is {chunk count, 0}.
    struct Pos {
        size_t chunk = 0, offset = 0;
        bool operator==(const Pos& o) const { return chunk == o.chunk && offset == o.offset; }
        bool operator!=(const Pos& o) const { return !(*this == o); }
    };

    // Replaces the contents with `entries` (any order).
    void Assign(std::vector<Entry> entries);
    // The same for entries already in query order.
    void AssignSorted(std::vector<Entry> entries);
    void Insert(const Entry& entry);
    // Takes out the entry of `entry.member`, which must be ordered by `entry.ordered` as when it
    // went in; false when there is none.
    bool Erase(const Entry& entry);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Pos begin() const { return {0, 0}; }
    Pos end() const { return {chunks_.size(), 0}; }
    // The first entry whose ordered value is at least (LowerBound) or above (UpperBound) `value`.
    Pos LowerBound(const nlohmann::json& value) const;
    Pos UpperBound(const nlohmann::json& value) const;
    const Entry& At(const Pos& pos) const { return chunks_[pos.chunk][pos.offset]; }
    void Next(Pos* pos) const;
    void Prev(Pos* pos) const;
    // Bytes held beyond the object itself.
    size_t MemoryBytes() const;

    // Query order: by ordered value, ties by key.
    static bool Less(const Entry& a, const Entry& b);
    // How many erases found their entry away from where its order put it (and had to look for
    // it child by child), in this process: none while the tree keeps the index right.
    static size_t MisplacedErases();

  private:
    static constexpr size_t kChunk = 512;  // most entries in a chunk; a fuller one is split
    // The chunk `entry` belongs in: the first whose last entry is not below it, else the last.
    size_t ChunkFor(const Entry& entry) const;
    std::vector<std::vector<Entry>> chunks_;  // none empty
    size_t size_ = 0;
};

// All the indexes of one tree.
class TreeIndexes {
  public:
    explicit TreeIndexes(std::shared_ptr<const IndexPlan> plan) : plan_(std::move(plan)) {}

    // Builds every index anew from `root`.
    void Rebuild(const nlohmann::json& root);
    void Clear() { locations_.clear(); }
    // Around a change of the node at `path` (a set or a removal): BeforeChange takes out what the
    // change may alter while the tree is still as the indexes know it, AfterChange puts in what
    // the changed tree holds. `removes` tells a removal from a set; the two calls go in pairs.
    void BeforeChange(const nlohmann::json& root, const DbPath& path, bool removes);
    void AfterChange(const nlohmann::json& root, const DbPath& path, bool removes);

    // The index named `name` (".value" for ordering by value) at `location`; nullptr when the
    // rules declare none there or the location has no children.
    const OrderedIndex* Find(const DbPath& location, const std::string& name) const;
    // Bytes the indexes hold.
    size_t MemoryBytes() const;
    // Whether every index holds exactly what a fresh build from `root` holds (for tests).
    bool Matches(const nlohmann::json& root) const;

  private:
    struct Location {
        const IndexPlan* plan;
        std::vector<OrderedIndex> indexes;  // one per plan->specs
    };
    // Whether a change at `path` may alter what `spec` orders the child path[restFrom - 1] by.
    static bool Touches(const IndexPlan::Spec& spec, const DbPath& path, size_t restFrom,
                        bool removes);

    // The first `size` keys of a path, to look a location up without copying them.
    struct Prefix {
        const DbPath* path;
        size_t size;
    };
    struct PathLess {
        using is_transparent = void;
        bool operator()(const DbPath& a, const DbPath& b) const { return a < b; }
        bool operator()(const DbPath& a, const Prefix& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.path->begin(),
                                                b.path->begin() + static_cast<long>(b.size));
        }
        bool operator()(const Prefix& a, const DbPath& b) const {
            return std::lexicographical_compare(
                a.path->begin(), a.path->begin() + static_cast<long>(a.size), b.begin(), b.end());
        }
    };
    using Locations = std::map<DbPath, Location, PathLess>;
    void BuildBelow(DbPath* path, const nlohmann::json& node, const IndexPlan& plan,
                    Locations* out) const;

    std::shared_ptr<const IndexPlan> plan_;
    Locations locations_;
    // Between BeforeChange and AfterChange: the depths along the path whose child was indexed,
    // and whether the change may alter any of its entries there.
    std::vector<std::pair<size_t, bool>> pending_;
};

// The value `spec` orders `member` by; nullptr when absent.
const nlohmann::json* OrderedValue(const OrderedIndex::Member& member, const IndexPlan::Spec& spec);

}  // namespace vh::backend
