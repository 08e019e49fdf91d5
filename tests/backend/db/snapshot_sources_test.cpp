// The tree as the rules see it after a request's writes (OverlaySource), against the tree with
// the writes really applied, at every place either tree has and a few they do not; and the
// counts a write body is measured by before it is parsed, against what the parser makes of it.

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "backend/db/data_tree.h"
#include "backend/db/snapshot_sources.h"

namespace vh::backend {
namespace {

using nlohmann::json;

// Every place in `node` (at `at`), with a child that is not there below each of them.
void Places(const json& node, DbPath& at, std::vector<DbPath>* out) {
    // `at` is one buffer shared by the whole recursion: each push is matched by a pop, so the
    // caller gets it back as it was, while `out` keeps copies.
    out->push_back(at);
    at.push_back("absent");
    out->push_back(at);
    at.pop_back();
    // Comes after the absent child is recorded, so a primitive is probed below itself too: {"a":
    // 5} gives the root, "absent", "a" and "a/absent".
    if (!node.is_object()) return;
    for (auto it = node.begin(); it != node.end(); ++it) {
        at.push_back(it.key());
        Places(it.value(), at, out);
        at.pop_back();
    }
}

// Nothing found reads "(none)" and a JSON null reads "null", so the two can't pass for each other
// when compared.
std::string Show(const json* node) { return node ? node->dump() : "(none)"; }

// For each case `tree` stays as it was and `after`, a copy, takes the writes one by one. The
// overlay gets the untouched tree plus the same writes, and has to answer as `after` does at each
// collected place.
TEST(OverlaySourceTest, SeesTheTreeAsTheWritesLeaveIt) {
    struct Case {
        const char* what;
        const char* tree;  // null: no tree for the namespace yet
        std::vector<std::pair<const char*, const char*>> writes;  // path, stored value ("null" deletes)
    } cases[] = {
        {"a sibling is kept", R"({"a": {"b": 1, "c": 2}})", {{"a/b", "5"}}},
        {"a rating update: nested and sibling locations, a delete",
         R"({"ratings": {"f1": {"u": {"rating": 2}, "v": {"rating": 4}}, "f3": {"u": {"rating": 1}}},
             "content": {"List": {"f1": {"ratingCount": 2, "rating": 6, "creatorID": "c"}}}})",
         {{"ratings/f1/u", R"({"rating": 5})"},
          {"ratings/f2/u", R"({"rating": 4})"},
          {"ratings/f1/v", "null"},
          {"content/List/f1/ratingCount", "3"},
          {"content/List/f1/rating", "9"}}},
        {"the last child deleted takes its parents", R"({"a": {"b": {"c": 1}}, "d": 1})", {{"a/b/c", "null"}}},
        {"every child deleted, one by one", R"({"a": {"b": 1, "c": 2}})", {{"a/b", "null"}, {"a/c", "null"}}},
        {"primitives on the way become objects", R"({"a": 5, "s": "t"})", {{"a/b", "1"}, {"a/c", "2"}, {"s/x/y", "3"}}},
        {"a delete below a primitive", R"({"a": 5})", {{"a/b", "null"}, {"a/c", "1"}}},
        {"the whole tree replaced", R"({"a": {"b": 1}})", {{"", R"({"x": {"y": 1}})"}}},
        {"the whole tree deleted", R"({"a": {"b": 1}})", {{"", "null"}}},
        {"no tree yet", nullptr, {{"a/b", "1"}, {"a/c/d", "2"}, {"e", R"({"f": true})"}}},
        {"keys that sort otherwise as text than as paths", R"({"a": {"b": 0}, "a-b": 0, "ab": {"c": 0}})",
         {{"a/b", "1"}, {"a-b", "2"}, {"a/c/d", "3"}, {"ab/c", "null"}, {"a-", "4"}}},
        {"an object written over an object", R"({"p": {"q": {"old": 1, "keep": 2}}})",
         {{"p/q", R"({"new": 1})"}, {"p/r", R"({"s": {"t": 1}})"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataTree tree, after;
        if (c.tree) tree.Reset(json::parse(c.tree));
        after.Reset(tree.root());
        std::vector<std::pair<DbPath, json>> values;
        for (const auto& [text, value] : c.writes) {
            DbPath path;
            ASSERT_TRUE(ParseDbPath(text, &path));
            values.emplace_back(path, json::parse(value));
        }
        // These hold pointers into `values`, so they are made only once `values` is complete: a
        // later emplace_back there could move its elements and leave the pointers dangling.
        std::vector<DatabaseRules::Write> writes;
        for (const auto& [path, value] : values) {
            // A delete goes to the overlay as a null pointer, but to Set as a JSON null.
            writes.push_back({path, value.is_null() ? nullptr : &value});
            after.Set(path, value);
        }
        std::vector<DbPath> places;
        DbPath at;
        Places(tree.root(), at, &places);
        // The first call left `at` empty again. The old tree brings the places that the writes
        // removed, the new one those they created.
        Places(after.root(), at, &places);
        for (const auto& [path, value] : values) {
            // Adds each prefix of a written path, from the root (n = 0) to the path itself:
            // "a/b/c" gives the root, "a", "a/b" and "a/b/c", whether or not they exist in either
            // tree. Repeats do no harm.
            for (size_t n = 0; n <= path.size(); ++n) places.emplace_back(path.begin(), path.begin() + static_cast<long>(n));
        }
        OverlaySource overlay(c.tree ? &tree : nullptr, writes);
        // Twice over, deepest first the second time: what was put together once is answered
        // the same way again.
        for (int round = 0; round < 2; ++round) {
            for (const auto& place : places) {
                // Fresh for each place, so nothing left by an earlier lookup can reach this
                // answer, and alive until `seen` has been compared.
                json scratch;
                const json* seen = overlay.Find(place, &scratch);
                const json* expected = after.Find(place);
                EXPECT_EQ(Show(seen), Show(expected)) << DbPathString(place);
            }
            std::reverse(places.begin(), places.end());
        }
    }
}

// A container counts as one value plus those inside it, and keys don't count: {"a": 1, "b": [true,
// null]} makes 5.
size_t CountValues(const json& value) {
    size_t n = 1;
    if (value.is_structured()) {
        for (const auto& child : value) n += CountValues(child);
    }
    return n;
}

// A primitive has depth 0 and an empty container 1, so [[], {}] has depth 2.
size_t Depth(const json& value) {
    if (!value.is_structured()) return 0;
    size_t deepest = 0;
    for (const auto& child : value) deepest = std::max(deepest, Depth(child));
    return deepest + 1;
}

void ExpectCountsMatchTheParser(const std::string& text) {
    json parsed = json::parse(text);
    JsonTextCounts counts = CountJsonText(text);
    EXPECT_EQ(counts.values, CountValues(parsed)) << text;
    EXPECT_EQ(counts.depth, Depth(parsed)) << text;
    // Only the outermost object's own children count: {"a":1,"c":{"d":3}} has 2. The texts given
    // here repeat no key within an object, since the parser would fold such a pair into one entry.
    EXPECT_EQ(counts.members, parsed.is_object() ? parsed.size() : 0u) << text;
}

TEST(CountJsonTextTest, CountsWhatTheParserBuilds) {
    // Strings here hold brackets, colons and escapes. In "v\\" the last quote closes the string,
    // while in "z\"}" the first inner quote is escaped and the brace after it is still text.
    for (const char* text : {
             "1", "-0.5e+10", "true", "null", R"("a:b")", "{}", "[]", " [ ] ", "[[], {}]",
             R"({"a": 1, "b": [true, null, -1.5E-3, false]})",
             R"({"k\"ey:": "v\\", "x": {"y": "z\"}"}, "{": "[", "]": ":"})",
             R"([{"a": 1}, {"b": 2}])",
             " {\n\t\"a\":{\"b\":{\"c\":1}} }\r\n",
             R"({"\u0041": "\u00e9\ud83d\ude00", "n": [1,2,3]})",
             R"({"a":1,"b":2,"c":{"d":3,"e":4}})",
         }) {
        ExpectCountsMatchTheParser(text);
    }
}

// Random documents whose strings are full of the characters that delimit JSON.
TEST(CountJsonTextTest, CountsRandomDocumentsAsTheParserDoes) {
    // The fixed seed and plain remainders give the same documents on each run.
    std::mt19937 random(7);
    const std::string alphabet = "ab:,{}[]\" \\\t/1-e.";
    auto text = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
        return s;
    };
    std::function<json(int)> make = [&](int depth) -> json {
        // Past depth 4 only the four primitive cases can be drawn, which ends the recursion:
        // containers nest at most five deep.
        switch (depth > 4 ? random() % 4 : random() % 6) {
            case 0: return text(random() % 6);
            case 1: return static_cast<int>(random() % 2000) - 1000;
            case 2: return random() % 2 == 0 ? json(nullptr) : json(random() % 2 == 0);
            case 3: return (random() % 1000) / 7.0;
            case 4: {
                json o = json::object();
                // The count is drawn once, 0 to 4, so empty objects occur. A key drawn twice
                // overwrites its earlier value, leaving fewer members than draws.
                for (size_t i = random() % 5; i > 0; --i) o[text(1 + random() % 5)] = make(depth + 1);
                return o;
            }
            default: {
                json a = json::array();
                for (size_t i = random() % 5; i > 0; --i) a.push_back(make(depth + 1));
                return a;
            }
        }
    };
    for (int i = 0; i < 300; ++i) {
        json doc = make(0);
        // Every third document is indented by two spaces and the rest are compact, so the counts
        // are checked with and without whitespace between tokens.
        ExpectCountsMatchTheParser(doc.dump(i % 3 == 0 ? 2 : -1));
    }
}

}  // namespace
}  // namespace vh::backend
