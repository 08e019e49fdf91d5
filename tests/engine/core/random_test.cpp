/*
 * Checks the bounds, spread and repeatability of the random ranges by drawing many values. Integer
 * ranges leave out their upper end, while float ranges may reach both ends and accept them in
 * either order. The generator is shared state, so tests that depend on a sequence seed it first.
 */
#include "engine/core/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace vh {
namespace {

TEST(Random, IntegerRangeExcludesTheTop) {
    struct Case {
        int a, b;
    };
    Random::Seed(1);
    for (Case c : {Case{0, 2}, {-3, 4}, {5, 6}, {0, 7}}) {
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            int v = Random::Range(c.a, c.b);
            ASSERT_GE(v, c.a);
            ASSERT_LT(v, c.b);
            seen.insert(v);
        }
        // With at most seven possible values, 2000 draws make a missing one practically
        // impossible.
        EXPECT_EQ(static_cast<int>(seen.size()), c.b - c.a) << "every value comes up";
    }
}

TEST(Random, EmptyOrReversedIntegerRangeGivesItsStart) {
    for (auto [a, b] : {std::pair{3, 3}, {5, 1}, {INT_MAX, INT_MIN}})
        EXPECT_EQ(Random::Range(a, b), a);
    // The widest range does not overflow.
    for (int i = 0; i < 100; ++i) {
        // The width of this range, 2^32 - 1, doesn't fit in an int.
        int v = Random::Range(INT_MIN, INT_MAX);
        EXPECT_LT(v, INT_MAX);
    }
}

TEST(Random, FloatRangeStaysWithinBothEnds) {
    struct Case {
        float a, b;
    };
    Random::Seed(2);
    for (Case c : {Case{0, 1}, {-2.5f, 2.5f}, {4, 4}, {3, -1}}) {
        float lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
        // Both start at the opposite end, so the first draw replaces them. For {3, -1} the draws
        // must come within 0.04 of -1 and of 3.
        float seenLo = hi, seenHi = lo;
        for (int i = 0; i < 5000; ++i) {
            float v = Random::Range(c.a, c.b);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
            seenLo = std::min(seenLo, v);
            seenHi = std::max(seenHi, v);
        }
        // Spread over the whole range, not stuck in one part of it.
        EXPECT_LE(seenLo, lo + (hi - lo) * 0.01f);
        EXPECT_GE(seenHi, hi - (hi - lo) * 0.01f);
    }
}

TEST(Random, SeedReplaysTheSequence) {
    auto draw = [] {
        std::vector<int> v;
        for (int i = 0; i < 20; ++i)
            v.push_back(Random::Range(0, 1000));
        return v;
    };
    Random::Seed(12345);
    auto first = draw();
    Random::Seed(12345);
    EXPECT_EQ(draw(), first);
    Random::Seed(54321);
    EXPECT_NE(draw(), first);
}

}  // namespace
}  // namespace vh
