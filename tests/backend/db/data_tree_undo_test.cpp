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

// Indexes everywhere the cases reach: at the root, under a wildcard and two wildcards deep.
std::shared_ptr<const IndexPlan> EverywherePlan() {
    auto plan = std::make_shared<IndexPlan>();
    plan->AddSpec("x");
    plan->AddSpec(".value");
    plan->wildcard = std::make_unique<IndexPlan>();
    plan->wildcard->AddSpec("b");
    plan->wildcard->AddSpec(".value");
    plan->wildcard->wildcard = std::make_unique<IndexPlan>();
    plan->wildcard->wildcard->AddSpec("c/d");
    return plan;
}

TEST(DataTreeUndo, PutsTheTreeBackExactly) {
    const size_t misplacedBefore = OrderedIndex::MisplacedErases();
    for (const UndoCase& c : kCases) {
        for (bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? ", indexed" : ""));
            DataTree tree;
            tree.Reset(json::parse(c.before));
            // The indexes change with the tree and come back with it.
            if (indexed)
                tree.UseIndexes(EverywherePlan());
            TreeUndo undo;
            DataTree plain;  // the same changes without undo, to check they were applied alike
            plain.Reset(json::parse(c.before));
            for (const auto& change : json::parse(c.changes)) {
                DbPath path;
                ASSERT_TRUE(ParseDbPath(change[0].get<std::string>(), &path));
                tree.Set(path, change[1], &undo);
                plain.Set(path, change[1]);
                EXPECT_TRUE(tree.IndexesMatchData());
            }
            EXPECT_EQ(tree.root(), plain.root());
            tree.Undo(&undo);
            EXPECT_EQ(tree.root(), json::parse(c.before));
            EXPECT_TRUE(undo.empty());
            EXPECT_TRUE(tree.IndexesMatchData());
        }
    }
    EXPECT_EQ(OrderedIndex::MisplacedErases(), misplacedBefore);
}

}  // namespace
}  // namespace vh::backend
