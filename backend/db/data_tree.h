#pragma once
// The database's JSON tree in memory, in its stored form: every node is a primitive or an object
// with at least one child; arrays are kept as objects keyed "0", "1", ...; there are no nulls and
// no empty objects (writing null or {} removes a node, and parents left empty go with it).
// Not thread safe: the database service guards it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/db/db_path.h"
#include "backend/db/tree_index.h"

namespace vh::backend {

// What puts a tree back as it was before some Set calls: the old value of each place they
// changed (null where there was nothing), to be set again newest first.
using TreeUndo = std::vector<std::pair<DbPath, nlohmann::json>>;

class DataTree {
public:
    DataTree() = default;
    // A copy holds the same data but no indexes (the log's replica needs none).
    DataTree(const DataTree& other) : root_(other.root_) {}
    DataTree& operator=(const DataTree& other);
    DataTree(DataTree&&) = default;
    DataTree& operator=(DataTree&&) = default;
    ~DataTree();

    // Keeps the indexes `plan` names from now on, built at once from the data; every change
    // below keeps them right. A null plan drops them.
    void UseIndexes(std::shared_ptr<const IndexPlan> plan);
    // The index named `name` (a declared child path, or ".value") of the children at `path`;
    // nullptr when there is none (no such index, or no children there).
    const OrderedIndex* FindIndex(const DbPath& path, const std::string& name) const;
    // What the indexes hold, in bytes; whether they hold what a fresh build would (for tests).
    size_t IndexBytes() const { return indexes_ ? indexes_->MemoryBytes() : 0; }
    bool IndexesMatchData() const { return !indexes_ || indexes_->Matches(root_); }

    // The node at `path`, or nullptr when there is none.
    const nlohmann::json* Find(const DbPath& path) const;
    // Replaces the node at `path` with `value`, which must already be in stored form (null
    // removes the node). Primitives on the way become objects.
    void Set(const DbPath& path, nlohmann::json value);
    // The same, first adding to `undo` what puts the tree back. Costs what the change costs: the
    // old value is moved into `undo`, not copied.
    void Set(const DbPath& path, nlohmann::json value, TreeUndo* undo);
    // Undoes the changes recorded in `undo`, newest first, and empties it.
    void Undo(TreeUndo* undo);
    const nlohmann::json& root() const { return root_; }
    void Reset(nlohmann::json root);
    // Moves the whole tree out, leaving the tree empty.
    nlohmann::json TakeRoot();

private:
    // The change itself, indexes aside.
    void SetNode(const DbPath& path, nlohmann::json value);

    nlohmann::json root_;  // null when the database is empty
    std::unique_ptr<TreeIndexes> indexes_;
};

// Turns a value sent by a client into stored form: checks keys, resolves {".sv":"timestamp"} to
// `nowMs`, turns arrays into objects, drops nulls and ".priority". `depth` is the number of keys
// above the value. Returns false with a client-facing reason when the value cannot be stored.
bool NormalizeForWrite(nlohmann::json& value, int64_t nowMs, size_t depth, std::string* error);

// Nesting depth of the JSON text's arrays and objects, counted without parsing, so a hostile body
// can be refused before the parser builds it.
size_t JsonNestingDepth(std::string_view text);

// What a JSON text holds, counted in one pass without parsing, for the same purpose. For JSON
// that the parser takes the counts are at least what it builds, and exactly that when no object
// repeats a name; for other text they mean nothing (the parser refuses it anyway).
struct JsonTextCounts {
    size_t depth = 0;    // nesting of arrays and objects, as JsonNestingDepth
    size_t values = 0;   // every value at every level: objects, arrays, strings, numbers, literals
    size_t members = 0;  // members of the outermost value when it is an object, else 0
};
JsonTextCounts CountJsonText(std::string_view text);

// The value as clients receive it: objects whose keys are all array indexes, more than half of
// the slots up to the highest index filled, become arrays with nulls in the gaps.
nlohmann::json ToWire(const nlohmann::json& stored);
// The value with each child of an object replaced by true.
nlohmann::json ShallowOf(const nlohmann::json& stored);

// Entity tag of a value for conditional requests; "null_etag" for an absent node.
std::string ETagOf(const nlohmann::json* stored);

}  // namespace vh::backend
