// Undoing changes to the database tree: a commit that fails must put memory back exactly as the
// disk has it, whatever the lost changes created, replaced or pruned on the way.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend/db/data_tree.h"

namespace vh::backend {
namespace {

using nlohmann::json;

struct UndoCase {
    const char* name;
    const char* before;  // stored form; "null" for an empty tree
    // Changes applied one after another: [path, value] with null deleting.
    const char* changes;
};

const UndoCase kCases[] = {
    {"new deep path", R"({"a": {"x": 1}})", R"([["/a/b/c/d", 2]])"},
    {"into an empty tree", "null", R"([["/a/b", 1]])"},
    {"through a primitive", R"({"a": 5, "z": 1})", R"([["/a/b/c", 2]])"},
    {"root primitive", "7", R"([["/a", 1]])"},
    {"replace a subtree", R"({"a": {"b": {"c": 1, "d": 2}}, "e": 3})", R"([["/a", "text"]])"},
    {"delete prunes parents", R"({"a": {"b": {"c": 1}}, "e": 3})", R"([["/a/b/c", null]])"},
    {"delete the last node", R"({"a": {"b": 1}})", R"([["/a/b", null]])"},
    {"delete what is missing", R"({"a": {"b": 1}})", R"([["/a/x/y", null], ["/q", null]])"},
    {"delete below a primitive", R"({"a": 1})", R"([["/a/b", null]])"},
    {"replace the root", R"({"a": {"b": 1}})", R"([["/", {"n": 1}]])"},
    {"delete the root", R"({"a": {"b": 1}})", R"([["/", null]])"},
    {"changes on changes", R"({"list": {"0": "a", "1": "b"}, "n": 1})",
     R"([["/list/2", "c"], ["/list", null], ["/list/0/x", 1], ["/n", {"m": 2}], ["/n/m", null], ["/", null],
        ["/fresh", 1]])"},
};

TEST(DataTreeUndo, PutsTheTreeBackExactly) {
    for (const UndoCase& c : kCases) {
        SCOPED_TRACE(c.name);
        DataTree tree;
        tree.Reset(json::parse(c.before));
        TreeUndo undo;
        DataTree plain;  // the same changes without undo, to check they were applied alike
        plain.Reset(json::parse(c.before));
        for (const auto& change : json::parse(c.changes)) {
            DbPath path;
            ASSERT_TRUE(ParseDbPath(change[0].get<std::string>(), &path));
            tree.Set(path, change[1], &undo);
            plain.Set(path, change[1]);
        }
        EXPECT_EQ(tree.root(), plain.root());
        tree.Undo(&undo);
        EXPECT_EQ(tree.root(), json::parse(c.before));
        EXPECT_TRUE(undo.empty());
    }
}

}  // namespace
}  // namespace vh::backend
