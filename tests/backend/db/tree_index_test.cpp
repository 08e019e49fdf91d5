// The indexes a tree keeps for the declared ".indexOn" children: every indexed query answers
// byte for byte what reading every child answers, on random data full of hostile values and
// through random changes (undone ones too), and the indexes stay what a fresh build gives.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "backend/db/data_tree.h"
#include "backend/db/db_query.h"
#include "backend/db/value_order.h"
#include "backend/rules/database_rules.h"

namespace vh::backend {
namespace {

using nlohmann::json;

// Indexes at a fixed place, under wildcards, beside a literal key that shadows the wildcard
// (and declares none), and on a nested child path.
const char* const kRules = R"({"rules": {
  "items": {".indexOn": ["v", "a/b", ".value", "v"]},
  "users": {"$uid": {"levels": {".indexOn": ["v", "name"]}},
            "special": {"levels": {".read": true}}},
  "content": {"List": {".indexOn": ["creatorID", "indexNumber", "rank", "contentName"]}}
}})";

std::shared_ptr<const IndexPlan> Plan() {
    std::string error;
    auto rules = DatabaseRules::Parse(kRules, &error);
    EXPECT_TRUE(rules) << error;
    return rules->Indexes();
}

// Keys and values chosen to meet every corner of the order: integer keys against their
// look-alikes, astral characters against \uf8ff, numbers that tie as doubles, all the types.
const std::vector<std::string> kKeys = {
    "0",          "1", "2", "9", "10", "-3",           "010",
    "2147483648", "a", "B", "b", "é",  "\xef\xa3\xbf", "\xf0\x9f\x98\x80",
    "k 1",        "zz"};
const std::vector<std::string> kStrings = {
    "",        "a",        "A",  "a\xef\xa3\xbf", "ab", "\xef\xa3\xbf", "\xf0\x9f\x98\x80",
    "Level 1", "Level 10", "10", "true",          "é"};

class Random {
  public:
    explicit Random(uint32_t seed) : rng_(seed) {}
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
    const std::string& Key() { return kKeys[Below(kKeys.size())]; }

    json Primitive() {
        switch (Below(9)) {
            case 0:
                return false;
            case 1:
                return true;
            case 2:
                return static_cast<int64_t>(Below(7)) - 3;
            case 3:
                return 2.5 * (static_cast<double>(Below(5)) - 2);
            case 4:
                return Below(2) ? int64_t{9007199254740993}
                                : int64_t{9007199254740992};  // tie as doubles
            case 5:
                return 9007199254740992.0;
            default:
                return kStrings[Below(kStrings.size())];
        }
    }
    // A value in stored form: no nulls, no empty objects.
    json Value(int depth) {
        if (depth <= 0 || Chance(55))
            return Primitive();
        json object = json::object();
        size_t n = 1 + Below(3);
        for (size_t i = 0; i < n; ++i)
            object[Key()] = Value(depth - 1);
        return object;
    }
    // A record: mostly an object with the indexed children, each maybe missing or odd.
    json Record() {
        if (Chance(15))
            return Primitive();
        json r = json::object();
        for (const char* child : {"v", "name", "creatorID", "rank", "contentName", "indexNumber"}) {
            if (Chance(75))
                r[child] = Chance(85) ? Primitive() : Value(2);
        }
        if (Chance(50))
            r["a"] = Chance(70) ? json{{"b", Primitive()}} : Primitive();
        if (r.empty())
            r["x"] = 1;
        return r;
    }
    json Children(size_t n) {
        json object = json::object();
        for (size_t i = 0; i < n; ++i)
            object[Key()] = Record();
        return object;
    }

    // A change somewhere an index can see it: a whole record, one of its children, deep inside
    // one, a whole indexed place, a place above it, or the root; a third of them removals.
    std::pair<DbPath, json> Change() {
        static const std::vector<DbPath> kPlaces = {{"items"},
                                                    {"users", "u1", "levels"},
                                                    {"users", "u2", "levels"},
                                                    {"users", "special", "levels"},
                                                    {"content", "List"}};
        DbPath path = kPlaces[Below(kPlaces.size())];
        int shape = static_cast<int>(Below(20));
        if (shape == 0) {
            path.resize(Below(path.size()));  // above the place, even the root
        } else if (shape > 2) {
            path.push_back(Key());
            if (shape > 9)
                path.push_back(Chance(50) ? "v" : Chance(50) ? "rank" : "a");
            if (shape > 16)
                path.push_back(Chance(50) ? "b" : Key());
        }
        json value;
        if (!Chance(33)) {
            if (path.empty() || shape <= 2) {
                value = path.empty() ? json{{"items", Children(4)}} : Children(1 + Below(6));
            } else {
                value = shape > 9 ? Value(2) : Record();
            }
        }
        return {path, value};
    }

  private:
    std::mt19937 rng_;
};

// The shapes of query: each order with each kind of bound and limit.
struct Shape {
    const char* orderBy;
    bool start, end, equal;
    int limit;  // 0 none, 1 first, -1 last
};
const Shape kShapes[] = {
    {"\"v\"", false, false, false, 1},
    {"\"v\"", false, false, false, -1},
    {"\"v\"", true, true, false, 0},
    {"\"v\"", true, false, false, 1},
    {"\"v\"", false, true, false, -1},
    {"\"v\"", false, false, true, 0},
    {"\"v\"", false, false, true, -1},
    {"\"v\"", true, true, false, -1},
    {"\"a/b\"", true, true, false, 1},
    {"\"a/b\"", false, false, true, 0},
    {"\"$value\"", false, false, false, -1},
    {"\"$value\"", true, true, false, 0},
    {"\"$value\"", false, false, true, 1},
    {"\"$value\"", true, false, false, -1},
    {"\"name\"", true, true, false, 1},
    {"\"rank\"", false, false, false, -1},
    {"\"contentName\"", true, true, false, 0},
    {"\"creatorID\"", false, false, true, 0},
    {"\"indexNumber\"", true, false, false, 1},
};

// Where each indexed place's queries go, and the names a query there may order by.
struct Place {
    DbPath path;
    std::vector<std::string> orders;
};
const std::vector<Place> kQueryPlaces = {
    {{"items"}, {"\"v\"", "\"a/b\"", "\"$value\""}},
    {{"users", "u1", "levels"}, {"\"v\"", "\"name\""}},
    {{"users", "u2", "levels"}, {"\"v\"", "\"name\""}},
    {{"content", "List"}, {"\"rank\"", "\"contentName\"", "\"creatorID\"", "\"indexNumber\""}},
};

std::string Bound(Random& random) {
    if (random.Chance(10))
        return "null";
    json v = random.Primitive();
    if (v.is_string() && random.Chance(30))
        v = v.get<std::string>() + "\xef\xa3\xbf";  // a prefix's end
    return v.dump();
}

// Runs random queries at every indexed place and compares the index's answer with the scan's.
void CompareQueries(const DataTree& tree, Random& random, int rounds) {
    for (const Place& place : kQueryPlaces) {
        const json* node = tree.Find(place.path);
        for (int round = 0; round < rounds; ++round) {
            for (const Shape& shape : kShapes) {
                if (std::find(place.orders.begin(), place.orders.end(), shape.orderBy) ==
                    place.orders.end())
                    continue;
                HttpRequest request;
                request.query.emplace("orderBy", shape.orderBy);
                if (shape.start)
                    request.query.emplace("startAt", Bound(random));
                if (shape.end)
                    request.query.emplace("endAt", Bound(random));
                if (shape.equal)
                    request.query.emplace("equalTo", Bound(random));
                std::string limit = std::to_string(1 + random.Below(6));
                if (shape.limit > 0)
                    request.query.emplace("limitToFirst", limit);
                if (shape.limit < 0)
                    request.query.emplace("limitToLast", limit);
                DbQuery query;
                bool present = false;
                std::string error;
                ASSERT_TRUE(ParseDbQuery(request, &query, &present, &error)) << error;
                const OrderedIndex* index =
                    node ? tree.FindIndex(place.path, IndexNameOf(query)) : nullptr;
                if (node && node->is_object()) {
                    ASSERT_NE(index, nullptr) << DbPathString(place.path) << " " << shape.orderBy;
                }
                std::string scanned = ToWire(RunDbQuery(node, query)).dump();
                std::string indexed = ToWire(RunDbQuery(node, query, index)).dump();
                std::string text;
                for (const auto& [name, value] : request.query)
                    text += name + "=" + value + " ";
                ASSERT_EQ(indexed, scanned) << DbPathString(place.path) << " " << text << "\n"
                                            << (node ? node->dump() : "null");
            }
        }
    }
}

json RandomRoot(Random& random) {
    return {
        {"items", random.Children(12)},
        {"users",
         {{"u1", {{"levels", random.Children(8)}}}, {"special", {{"levels", random.Children(3)}}}}},
        {"content", {{"List", random.Children(14)}, {"total_count", 3}}}};
}

TEST(TreeIndex, QueriesAnswerAsTheScanDoesThroughRandomChanges) {
    const size_t misplacedBefore = OrderedIndex::MisplacedErases();
    auto plan = Plan();
    for (uint32_t seed : {1u, 2u, 3u, 17u, 2024u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        DataTree tree;
        tree.Reset(RandomRoot(random));
        tree.UseIndexes(plan);
        ASSERT_TRUE(tree.IndexesMatchData());
        CompareQueries(tree, random, 3);
        for (int step = 0; step < 300; ++step) {
            auto [path, value] = random.Change();
            SCOPED_TRACE("step " + std::to_string(step) + ": " + DbPathString(path) + " = " +
                         value.dump());
            tree.Set(path, value);
            ASSERT_TRUE(tree.IndexesMatchData()) << tree.root().dump();
            CompareQueries(tree, random, 1);
        }
    }
    EXPECT_EQ(OrderedIndex::MisplacedErases(), misplacedBefore);
}

// A refused or lost update is undone newest first: the indexes come back with the data.
TEST(TreeIndex, UndoneChangesTakeTheIndexesBackToo) {
    const size_t misplacedBefore = OrderedIndex::MisplacedErases();
    auto plan = Plan();
    for (uint32_t seed : {5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Random random(seed);
        DataTree tree;
        tree.UseIndexes(plan);
        tree.Reset(RandomRoot(random));
        for (int round = 0; round < 40; ++round) {
            const json before = tree.root();
            TreeUndo undo;
            size_t n = 1 + random.Below(6);
            for (size_t i = 0; i < n; ++i) {
                auto [path, value] = random.Change();
                tree.Set(path, value, &undo);
                ASSERT_TRUE(tree.IndexesMatchData()) << DbPathString(path) << " = " << value.dump();
            }
            CompareQueries(tree, random, 1);
            if (random.Chance(50)) {
                tree.Undo(&undo);
                ASSERT_EQ(tree.root(), before);
                ASSERT_TRUE(tree.IndexesMatchData());
                CompareQueries(tree, random, 1);
            }
        }
    }
    EXPECT_EQ(OrderedIndex::MisplacedErases(), misplacedBefore);
}

// Reading the data back (a restart) and copying the tree (the log's replica) leave no index
// pointing at data it does not hold; the one built anew answers as before.
TEST(TreeIndex, ResetTakeAndCopyKeepIndexesTrue) {
    auto plan = Plan();
    Random random(11);
    DataTree tree;
    tree.UseIndexes(plan);
    tree.Reset(RandomRoot(random));
    ASSERT_NE(tree.FindIndex({"items"}, "v"), nullptr);
    EXPECT_EQ(tree.FindIndex({"items"}, "w"), nullptr);
    EXPECT_EQ(tree.FindIndex({"users", "special", "levels"}, "v"),
              nullptr);  // shadowed by the literal key
    EXPECT_GT(tree.IndexBytes(), 0u);

    DataTree copy(tree);
    EXPECT_EQ(copy.FindIndex({"items"}, "v"), nullptr);
    EXPECT_EQ(copy.root(), tree.root());
    copy = tree;
    EXPECT_EQ(copy.FindIndex({"items"}, "v"), nullptr);

    json taken = tree.TakeRoot();
    EXPECT_EQ(tree.FindIndex({"items"}, "v"), nullptr);
    EXPECT_TRUE(tree.IndexesMatchData());
    tree.Set({"items", "k"}, json{{"v", 1}});
    EXPECT_TRUE(tree.IndexesMatchData());
    tree.Reset(taken);
    EXPECT_TRUE(tree.IndexesMatchData());
    CompareQueries(tree, random, 2);

    DataTree moved(std::move(tree));
    EXPECT_TRUE(moved.IndexesMatchData());
    CompareQueries(moved, random, 2);
}

// Many children in one place: the chunks split and empty out as children come and go, and the
// order at the chunks' seams holds.
TEST(TreeIndex, ManyChildrenKeepTheirOrderAcrossChunks) {
    auto plan = Plan();
    Random random(99);
    DataTree tree;
    tree.UseIndexes(plan);
    for (int i = 0; i < 3000; ++i) {
        std::string id = "L" + std::to_string(i * 7919 % 3001);
        tree.Set({"content", "List", id}, json{{"rank", static_cast<int>(random.Below(40))},
                                               {"contentName", "Level " + std::to_string(i)},
                                               {"creatorID", "u" + std::to_string(i % 13)},
                                               {"indexNumber", i}});
    }
    for (int i = 0; i < 2500; ++i) {
        std::string id = "L" + std::to_string(random.Below(3001));
        if (random.Chance(50)) {
            tree.Set({"content", "List", id}, json());
        } else {
            tree.Set({"content", "List", id, "rank"}, static_cast<int>(random.Below(40)));
        }
    }
    ASSERT_TRUE(tree.IndexesMatchData());
    CompareQueries(tree, random, 20);
}

// The string order decodes every character as UTF-16 would, invalid bytes as themselves; the
// shortcut on plain bytes must agree with that decoding everywhere, even on broken text.
int DecodedCompare(std::string_view a, std::string_view b) {
    auto next = [](std::string_view s, size_t& i) -> uint32_t {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80             ? 0
                    : (c & 0xe0) == 0xc0 ? 1
                    : (c & 0xf0) == 0xe0 ? 2
                    : (c & 0xf8) == 0xf0 ? 3
                                         : -1;
        if (extra <= 0 || i + extra >= s.size()) {
            ++i;
            return c;
        }
        uint32_t cp = c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80) {
                ++i;
                return c;
            }
            cp = (cp << 6) | (cc & 0x3f);
        }
        i += extra + 1;
        return cp;
    };
    auto units = [&](std::string_view s) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < s.size();) {
            uint32_t cp = next(s, i);
            if (cp < 0x10000) {
                out.push_back(cp);
            } else {
                out.push_back(0xd800 + ((cp - 0x10000) >> 10));
                out.push_back(0xdc00 + ((cp - 0x10000) & 0x3ff));
            }
        }
        return out;
    };
    auto ua = units(a), ub = units(b);
    return ua < ub ? -1 : ub < ua ? 1 : 0;
}

TEST(ValueOrder, StringsCompareAsTheirUtf16Units) {
    const std::string bytes = "ab \x80\xc2\xe2\x82\xac\xef\xa3\xbf\xf0\x9f\x98";
    Random random(4);
    for (int round = 0; round < 20000; ++round) {
        std::string a, b;
        size_t common = random.Below(4);
        for (size_t i = 0; i < common; ++i)
            a += bytes[random.Below(bytes.size())];
        b = a;
        for (size_t i = random.Below(5); i > 0; --i)
            a += bytes[random.Below(bytes.size())];
        for (size_t i = random.Below(5); i > 0; --i)
            b += bytes[random.Below(bytes.size())];
        int want = DecodedCompare(a, b);
        int got = CompareStrings(a, b);
        ASSERT_EQ((got > 0) - (got < 0), want) << json::binary({a.begin(), a.end()}).dump() << " "
                                               << json::binary({b.begin(), b.end()}).dump();
    }
}

}  // namespace
}  // namespace vh::backend
