#pragma once
// A location in the realtime database: the list of keys from the root. Built from the path of a
// REST request ("/users/abc.json" -> ["users", "abc"]) or from a relative path inside a rule or
// an update ("a/b"). Empty segments are dropped, so "/a//b/" and "a/b" name the same place.

#include <string>
#include <string_view>
#include <vector>

namespace vh::backend {

using DbPath = std::vector<std::string>;

// Longest key the database accepts, in bytes.
constexpr size_t kMaxKeyBytes = 768;
// Deepest tree the database accepts, counted in keys from the root.
constexpr size_t kMaxDepth = 32;

// True when `key` may name a child: 1 to 768 bytes of valid UTF-8 with none of . $ # [ ] / or an
// ASCII control character.
bool IsValidKey(std::string_view key);

// Splits a "/"-separated path. Returns false (and leaves `out` unspecified) when a segment is not
// a valid key.
bool ParseDbPath(std::string_view text, DbPath* out);

// "/a/b" for ["a", "b"] and "/" for the root.
std::string DbPathString(const DbPath& path);

// True when `prefix` equals `path` or is one of its ancestors.
bool IsPrefixOf(const DbPath& prefix, const DbPath& path);

}  // namespace vh::backend
