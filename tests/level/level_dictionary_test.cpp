// LevelDictionary against a plain map under a long random mix of adds, replaces and removes:
// same contents, freed slots reused last-freed first, and the platform's counters.
#include "level/level_dictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "level/level_cell.h"

namespace vh {
namespace {

TEST(LevelDictionary, MatchesAPlainMapThroughAddsAndRemoves) {
    LevelDictionary<LevelCell, int> d;
    std::map<std::pair<int, int>, int> plain;
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        LevelCell c(static_cast<int>(rng() % 40) - 20, static_cast<int>(rng() % 40));
        auto key = std::make_pair(c.x, c.z);
        switch (rng() % 3) {
            case 0:
                EXPECT_EQ(d.Add(c, step), plain.emplace(key, step).second);
                break;
            case 1:
                d.Set(c, step);
                plain[key] = step;
                break;
            case 2:
                EXPECT_EQ(d.Remove(c), plain.erase(key) == 1);
                break;
        }
        ASSERT_EQ(d.size(), plain.size());
    }
    for (const auto& [k, v] : plain) {
        const int* found = d.Find({k.first, k.second});
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, v);
    }
    size_t seen = 0;
    for (const auto& entry : d) {
        EXPECT_EQ(plain.at({entry.first.x, entry.first.z}), entry.second);
        ++seen;
    }
    EXPECT_EQ(seen, plain.size());
    EXPECT_GE(d.hashSize(), static_cast<int32_t>(d.size()));
}

TEST(LevelDictionary, FreedSlotsAreReusedLastFreedFirst) {
    LevelDictionary<LevelCell, int> d;
    for (int i = 0; i < 5; ++i) d.Add({i, 0}, i);
    d.Remove({1, 0});
    d.Remove({3, 0});
    d.Add({9, 0}, 9);  // takes (3, 0)'s slot
    d.Add({8, 0}, 8);  // takes (1, 0)'s slot
    EXPECT_EQ(d.Keys(), (std::vector<LevelCell>{{0, 0}, {8, 0}, {2, 0}, {9, 0}, {4, 0}}));
    EXPECT_EQ(d.version(), 9);
    EXPECT_EQ(d.hashSize(), 7);
    d.Clear();
    EXPECT_TRUE(d.empty());
    EXPECT_FALSE(d.Contains({0, 0}));
    EXPECT_EQ(d.hashSize(), 7);  // the bucket table stays
}

}  // namespace
}  // namespace vh
