// The three level data files: files written by the platform's own serializer (fixtures made by
// tests/level/fixtures/generator) read with the expected contents, our output matching that
// serializer's byte for byte, round trips, and broken or hostile files.
#include "level/level_file_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vh {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
    std::ifstream in(std::string(VARNHOLD_SOURCE_DIR) + "/tests/level/fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Cell {
    LevelCell cell;
    ObjectData data;
};

std::vector<Cell> Cells(const CellMap& map) {
    std::vector<Cell> out;
    map.ForEach([&](const LevelCell& c, const ObjectDataPtr& d) { out.push_back({c, *d}); });
    return out;
}

void ExpectCells(const CellMap& map, const std::vector<Cell>& expected) {
    auto got = Cells(map);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].cell, expected[i].cell) << "entry " << i;
        EXPECT_EQ(got[i].data, expected[i].data) << "entry " << i;
    }
}

const std::vector<Cell> kSmall = {{{-6, 0}, {0, 0, 3}},
                                  {{3, 7}, {5, 0, 0}},
                                  {{INT_MIN, INT_MAX}, {4, 0, 0}},
                                  {{6, 2}, {3, 0, 0}},
                                  {{2, 5}, {2, 0, 0}}};

TEST(LevelFileCodec, PlatformCellMapsReadWithTheirContents) {
    // Both the platform writer under our library name and another library with the other
    // default comparer.
    for (std::string dir : {"platform/", "other_writer/"}) {
        SCOPED_TRACE(dir);
        auto empty = LevelFileCodec::ReadCellMap(Fixture(dir + "level_empty.txt"));
        ASSERT_TRUE(empty.ok) << empty.error;
        EXPECT_TRUE(empty.value.empty());
        EXPECT_EQ(empty.value.hashSize(), 0);

        auto emptied = LevelFileCodec::ReadCellMap(Fixture(dir + "level_emptied.txt"));
        ASSERT_TRUE(emptied.ok) << emptied.error;
        EXPECT_TRUE(emptied.value.empty());
        EXPECT_EQ(emptied.value.hashSize(), 3);
        EXPECT_EQ(emptied.value.version(), 4);

        auto small = LevelFileCodec::ReadCellMap(Fixture(dir + "level_small.txt"));
        ASSERT_TRUE(small.ok) << small.error;
        // The removed cell's slot was reused, so enumeration order is not insertion order.
        ExpectCells(small.value, kSmall);
        EXPECT_EQ(small.value.version(), 7);
        EXPECT_EQ(small.value.hashSize(), 7);

        auto shared = LevelFileCodec::ReadCellMap(Fixture(dir + "level_shared.txt"));
        ASSERT_TRUE(shared.ok) << shared.error;
        ASSERT_EQ(shared.value.size(), 2u);
        EXPECT_EQ(*shared.value.Find({0, 1}), *shared.value.Find({1, 1}));  // one record

        auto full = LevelFileCodec::ReadCellMap(Fixture(dir + "level_default_full.txt"));
        ASSERT_TRUE(full.ok) << full.error;
        std::vector<Cell> expected;
        for (int z = 0; z < 14; ++z) {
            for (int x = -6; x <= 6; ++x) {
                expected.push_back({{x, z}, {(x + z + 100) % 5, 0, (x * 3 + z + 100) % 9}});
            }
        }
        ExpectCells(full.value, expected);
    }
}

TEST(LevelFileCodec, PlatformParameterAndPrefsFilesReadWithTheirContents) {
    for (std::string dir : {"platform/", "other_writer/"}) {
        SCOPED_TRACE(dir);
        auto params = LevelFileCodec::ReadParameters(Fixture(dir + "params_small.txt"));
        ASSERT_TRUE(params.ok) << params.error;
        ASSERT_EQ(params.value.size(), 4u);
        const auto* a = params.value.Find({3, 7});
        ASSERT_TRUE(a && *a);
        EXPECT_EQ((*a)->values(), (std::vector<float>{4, 2, 1.5f, 6.25f, 0.5f, 10, 1}));
        EXPECT_EQ((*a)->items.size(), 8u);  // spare capacity
        const auto* b = params.value.Find({0, 0});
        ASSERT_TRUE(b && *b);
        EXPECT_EQ((*b)->values(), (std::vector<float>{9, 8, 7, 6}));
        const auto* c = params.value.Find({5, 5});
        ASSERT_TRUE(c && *c);
        EXPECT_TRUE((*c)->values().empty());

        auto odd = LevelFileCodec::ReadParameters(Fixture(dir + "params_odd.txt"));
        ASSERT_TRUE(odd.ok) << odd.error;
        ASSERT_TRUE(odd.value.Contains({1, 2}));
        EXPECT_FALSE(odd.value.Find({1, 2})->has_value());  // a boxed 17: not a list of floats
        EXPECT_EQ((*odd.value.Find({2, 2}))->values(), (std::vector<float>{3, 1, 1, 1, 1, 1, 1}));

        auto emptied = LevelFileCodec::ReadParameters(Fixture(dir + "params_emptied.txt"));
        ASSERT_TRUE(emptied.ok) << emptied.error;
        EXPECT_TRUE(emptied.value.empty());

        auto prefs = LevelFileCodec::ReadAdditionalData(Fixture(dir + "prefs_ground.txt"));
        ASSERT_TRUE(prefs.ok) << prefs.error;
        ASSERT_EQ(prefs.value.size(), 1u);
        EXPECT_EQ(prefs.value.Find("Ground")->AsInt32(), 2);

        auto mixed = LevelFileCodec::ReadAdditionalData(Fixture(dir + "prefs_mixed.txt"));
        ASSERT_TRUE(mixed.ok) << mixed.error;
        EXPECT_EQ(mixed.value.Keys(), (std::vector<std::string>{"Title", "Ground", "Scale", "Flag",
                                                                "Alias", "Nothing"}));
        EXPECT_EQ(mixed.value.Find("Ground")->AsInt32(), 1);
        EXPECT_EQ(mixed.value.Find("Title")->text, "Fort Ника");
        EXPECT_EQ(mixed.value.Find("Alias")->text, "Fort Ника");  // a reference to the same text
        EXPECT_EQ(mixed.value.Find("Nothing")->kind, AdditionalValue::Kind::Null);
        EXPECT_FLOAT_EQ(mixed.value.Find("Scale")->primitive.AsSingle(), 2.5f);
    }
}

// Reading a platform file and writing it again gives the platform's bytes: same class names,
// ids, record kinds and order.
TEST(LevelFileCodec, OurOutputMatchesThePlatformSerializer) {
    for (const char* name : {"level_empty.txt", "level_emptied.txt", "level_small.txt",
                             "level_shared.txt", "level_default_full.txt"}) {
        auto bytes = Fixture(std::string("platform/") + name);
        auto map = LevelFileCodec::ReadCellMap(bytes);
        ASSERT_TRUE(map.ok) << name << ": " << map.error;
        EXPECT_EQ(LevelFileCodec::WriteCellMap(map.value), bytes) << name;
    }
    for (const char* name : {"params_small.txt", "params_emptied.txt"}) {
        auto bytes = Fixture(std::string("platform/") + name);
        auto map = LevelFileCodec::ReadParameters(bytes);
        ASSERT_TRUE(map.ok) << name << ": " << map.error;
        EXPECT_EQ(LevelFileCodec::WriteParameters(map.value), bytes) << name;
    }
    for (const char* name : {"prefs_ground.txt", "prefs_empty.txt"}) {
        auto bytes = Fixture(std::string("platform/") + name);
        auto map = LevelFileCodec::ReadAdditionalData(bytes);
        ASSERT_TRUE(map.ok) << name << ": " << map.error;
        EXPECT_EQ(LevelFileCodec::WriteAdditionalData(map.value), bytes) << name;
    }
}

// Maps built here, the way the game builds them, written and read back.
TEST(LevelFileCodec, RoundTripsKeepContentsOrderAndState) {
    CellMap never;
    CellMap emptied;
    emptied.Add({1, 1}, std::make_shared<ObjectData>(0, 0));
    emptied.Remove({1, 1});
    CellMap large;
    for (int i = 0; i < 5000; ++i) {
        large.Add({i % 100 - 50, i / 100}, std::make_shared<ObjectData>(i % 6, i % 3, i % 16));
    }
    large.Remove({0, 0});
    large.Add({99, 99}, std::make_shared<ObjectData>(1, 0));
    for (CellMap* m : {&never, &emptied, &large}) {
        auto back = LevelFileCodec::ReadCellMap(LevelFileCodec::WriteCellMap(*m));
        ASSERT_TRUE(back.ok) << back.error;
        auto a = Cells(*m), b = Cells(back.value);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].cell, b[i].cell);
            EXPECT_EQ(a[i].data, b[i].data);
        }
        EXPECT_EQ(back.value.version(), m->version());
        EXPECT_EQ(back.value.hashSize(), m->hashSize());
    }
    EXPECT_EQ(never.hashSize(), 0);
    EXPECT_GT(emptied.hashSize(), 0);  // written with a "HashSize" but no pairs

    ParameterMap params;
    FloatList spare = FloatList::Of({1, 2, 3});
    spare.items.resize(8, 0.0f);
    params.Set({3, 7}, spare);
    params.Set({-4, 2}, FloatList::Of({}));
    params.Set({0, 1}, std::nullopt);
    auto p = LevelFileCodec::ReadParameters(LevelFileCodec::WriteParameters(params));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ((*p.value.Find({3, 7}))->values(), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ((*p.value.Find({3, 7}))->items.size(), 8u);
    EXPECT_TRUE((*p.value.Find({-4, 2}))->values().empty());
    EXPECT_FALSE(p.value.Find({0, 1})->has_value());

    AdditionalDataMap prefs;
    prefs.Set("Ground", AdditionalValue::Int32(2));
    prefs.Set("Ground", AdditionalValue::Int32(3));
    auto q = LevelFileCodec::ReadAdditionalData(LevelFileCodec::WriteAdditionalData(prefs));
    ASSERT_TRUE(q.ok) << q.error;
    ASSERT_EQ(q.value.size(), 1u);
    EXPECT_EQ(q.value.Find("Ground")->AsInt32(), 3);
}

// Streams that are well formed but are not the map the file must hold.
TEST(LevelFileCodec, WrongKindsOfMapAreRefused) {
    struct Case {
        const char* what;
        Decoded<int> result;
        const char* message;
    };
    auto cells = Fixture("platform/level_small.txt");
    auto params = Fixture("platform/params_small.txt");
    auto prefs = Fixture("platform/prefs_ground.txt");
    auto asCells = [](const std::vector<uint8_t>& b) {
        auto d = LevelFileCodec::ReadCellMap(b);
        return Decoded<int>{d.ok, d.error, 0};
    };
    auto asParams = [](const std::vector<uint8_t>& b) {
        auto d = LevelFileCodec::ReadParameters(b);
        return Decoded<int>{d.ok, d.error, 0};
    };
    auto asPrefs = [](const std::vector<uint8_t>& b) {
        auto d = LevelFileCodec::ReadAdditionalData(b);
        return Decoded<int>{d.ok, d.error, 0};
    };
    const Case cases[] = {
        {"parameters as a cell map", asCells(params), "not a map of LevelCell to ObjectData"},
        {"prefs as a cell map", asCells(prefs), "not a map of LevelCell to ObjectData"},
        {"cell map as parameters", asParams(cells), "not a map of LevelCell to System.Object"},
        {"cell map as prefs", asPrefs(cells), "not a map of System.String to System.Object"},
        {"empty file", asCells({}), "empty stream"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.result.ok) << c.what;
        EXPECT_NE(c.result.error.find(c.message), std::string::npos) << c.what << ": " << c.result.error;
    }
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// Replaces the first occurrence of `from` in `bytes` with `to` (same length).
std::vector<uint8_t> Patch(std::vector<uint8_t> bytes, const std::vector<uint8_t>& from,
                           const std::vector<uint8_t>& to) {
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(it, bytes.end());
    if (it != bytes.end()) std::copy(to.begin(), to.end(), it);
    return bytes;
}

// Damaged real files: each must be refused with its reason, never read in part.
TEST(LevelFileCodec, DamagedCellMapsAreRefused) {
    std::vector<uint8_t> small = Fixture("platform/level_small.txt");
    // The pairs array record: id 3, single, rank 1, length 5.
    const std::vector<uint8_t> pairsArray = {7, 3, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0};
    auto withLength = [&](uint8_t n) {
        std::vector<uint8_t> to = pairsArray;
        to[10] = n;
        return Patch(small, pairsArray, to);
    };
    // The first ObjectData reference (id 7) and the dictionary's HashSize (7).
    const std::vector<uint8_t> firstRecordRef = {9, 7, 0, 0, 0, 1};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"pairs that say they are more than they are", withLength(6), "pair 5 is not a key/value pair"},
        {"pairs that say they are 2^31 - 1",
         Patch(small, pairsArray, {7, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}),
         "over the limit"},
        {"a record referencing an id never defined", Patch(small, firstRecordRef, {9, 99, 0, 0, 0, 1}),
         "object id 99 that no record defines"},
        {"a pair whose record is the map itself (a cycle)",
         Patch(small, firstRecordRef, {9, 1, 0, 0, 0, 1}), "holds no ObjectData record"},
        {"a pair whose record is the pairs array (a cycle)",
         Patch(small, firstRecordRef, {9, 3, 0, 0, 0, 1}), "holds no ObjectData record"},
        {"the key comparer replaced by the pairs array",
         Patch(small, {9, 2, 0, 0, 0, 7, 0, 0, 0, 9, 3}, {9, 3, 0, 0, 0, 7, 0, 0, 0, 9, 3}),
         "key comparer"},
        {"a negative HashSize", Patch(small, {9, 2, 0, 0, 0, 7, 0, 0, 0}, {9, 2, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF}),
         "negative"},
        {"the cut-off file", std::vector<uint8_t>(small.begin(), small.begin() + small.size() / 2),
         "ends early"},
    };
    for (const auto& c : cases) {
        auto d = LevelFileCodec::ReadCellMap(c.bytes);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_TRUE(d.value.empty()) << c.what;
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << c.what << ": " << d.error;
    }
    // Fewer pairs than the array once held is only a shorter map: the rest is a valid top-level
    // record. A "HashSize" below the pair count reads, and is mended for the next save.
    auto fewer = LevelFileCodec::ReadCellMap(withLength(4));
    ASSERT_TRUE(fewer.ok) << fewer.error;
    EXPECT_EQ(fewer.value.size(), 4u);
    auto tight = LevelFileCodec::ReadCellMap(
        Patch(small, {9, 2, 0, 0, 0, 7, 0, 0, 0}, {9, 2, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_TRUE(tight.ok) << tight.error;
    EXPECT_GE(tight.value.hashSize(), 5);
}

// A key given twice would make two records of one cell (or one setting), of which a map can keep
// only one: each reader refuses it rather than drop one silently.
TEST(LevelFileCodec, KeysGivenTwiceAreRefused) {
    // Streams of two distinct keys whose second key is then made equal to the first.
    const std::vector<uint8_t> first = {0x41, 0x42, 0x0F, 0x00};   // 1000001
    const std::vector<uint8_t> second = {0x42, 0x42, 0x0F, 0x00};  // 1000002
    CellMap cells;
    cells.Add({1000001, 77}, std::make_shared<ObjectData>(0, 0));
    cells.Add({1000002, 77}, std::make_shared<ObjectData>(1, 0));
    ParameterMap params;
    params.Set({1000001, 77}, FloatList::Of({1}));
    params.Set({1000002, 77}, FloatList::Of({2}));
    AdditionalDataMap prefs;
    prefs.Set("KeyAAA", AdditionalValue::Int32(1));
    prefs.Set("KeyBBB", AdditionalValue::Int32(2));
    // Unpatched, both keys read.
    ASSERT_EQ(LevelFileCodec::ReadCellMap(LevelFileCodec::WriteCellMap(cells)).value.size(), 2u);
    ASSERT_EQ(LevelFileCodec::ReadParameters(LevelFileCodec::WriteParameters(params)).value.size(),
              2u);
    ASSERT_EQ(
        LevelFileCodec::ReadAdditionalData(LevelFileCodec::WriteAdditionalData(prefs)).value.size(),
        2u);

    auto c = LevelFileCodec::ReadCellMap(Patch(LevelFileCodec::WriteCellMap(cells), second, first));
    EXPECT_FALSE(c.ok);
    EXPECT_TRUE(c.value.empty());
    EXPECT_NE(c.error.find("cell (1000001, 77) appears twice"), std::string::npos) << c.error;
    auto p = LevelFileCodec::ReadParameters(
        Patch(LevelFileCodec::WriteParameters(params), second, first));
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find("cell (1000001, 77) appears twice"), std::string::npos) << p.error;
    auto a = LevelFileCodec::ReadAdditionalData(Patch(LevelFileCodec::WriteAdditionalData(prefs),
                                                      {'K', 'e', 'y', 'B', 'B', 'B'},
                                                      {'K', 'e', 'y', 'A', 'A', 'A'}));
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("key \"KeyAAA\" appears twice"), std::string::npos) << a.error;
}

}  // namespace
}  // namespace vh
