#include "level/level_bounds.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vh {
namespace {

// A stand-in for the level's cell key: the bounds need only x and z.
struct Cell {
    int32_t x, z;
    bool operator<(const Cell& o) const { return x != o.x ? x < o.x : z < o.z; }
};
using CellMap = std::map<Cell, int>;

CellMap MapOf(const std::vector<Cell>& cells) {
    CellMap m;
    for (Cell c : cells)
        m[c] = 0;
    return m;
}

TEST(LevelBounds, FindLevelBoundPoints) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        int32_t left, right, upper;
    };
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    const std::vector<Case> cases = {
        {"empty map is the default field", {}, -6, 6, 13},
        {"cells inside change nothing", {{0, 0}, {-6, 13}, {6, 5}}, -6, 6, 13},
        {"block at (9, 20)", {{9, 20}}, -6, 9, 20},
        {"block at (8, 0)", {{8, 0}}, -6, 8, 13},
        {"far left", {{-10, 3}}, -10, 6, 13},
        {"rows below 0 do not lower anything", {{0, -5}}, -6, 6, 13},
        {"several", {{-8, 2}, {7, 1}, {0, 30}}, -8, 7, 30},
        {"extremes",
         {{kMin, 0}, {std::numeric_limits<int32_t>::max(), 0}},
         kMin,
         std::numeric_limits<int32_t>::max(),
         13},
    };
    for (const Case& c : cases) {
        LevelBounds b = FindLevelBoundPoints(MapOf(c.cells));
        EXPECT_EQ(b.leftBound, c.left) << c.name;
        EXPECT_EQ(b.rightBound, c.right) << c.name;
        EXPECT_EQ(b.upperBound, c.upper) << c.name;
    }
}

TEST(LevelBounds, EmptyMapHas58PostsAroundTheField) {
    auto posts = BoundPostPositions(FindLevelBoundPoints(CellMap{}));
    ASSERT_EQ(posts.size(), 58u);
    std::map<std::pair<int, int>, int> seen;
    for (Vec3 p : posts) {
        EXPECT_EQ(p.y, 0.0f);
        ++seen[{int(p.x), int(p.z)}];
    }
    EXPECT_EQ(seen.size(), 58u);  // no post twice
    int top = 0, bottom = 0, left = 0, right = 0;
    for (auto [cell, n] : seen) {
        auto [x, z] = cell;
        if (z == 14 && x >= -7 && x <= 7)
            ++top;
        else if (z == -1 && x >= -7 && x <= 7)
            ++bottom;
        else if (x == -7 && z >= 0 && z <= 13)
            ++left;
        else if (x == 7 && z >= 0 && z <= 13)
            ++right;
        else
            ADD_FAILURE() << "post inside or off the ring at " << x << "," << z;
    }
    EXPECT_EQ(top, 15);
    EXPECT_EQ(bottom, 15);
    EXPECT_EQ(left, 14);
    EXPECT_EQ(right, 14);
    // Placement order: top then bottom of each column, then left then right of each row.
    EXPECT_EQ(posts[0], Vec3(-7, 0, 14));
    EXPECT_EQ(posts[1], Vec3(-7, 0, -1));
    EXPECT_EQ(posts[29], Vec3(7, 0, -1));
    EXPECT_EQ(posts[30], Vec3(-7, 0, 0));
    EXPECT_EQ(posts[31], Vec3(7, 0, 0));
    EXPECT_EQ(posts[57], Vec3(7, 0, 13));
}

TEST(LevelBounds, PostRowsFollowTheBounds) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        size_t count;
        Vec3 firstTop, lastBottom, lastRight;
    };
    const std::vector<Case> cases = {
        // Columns -7 to 10 in rows -1 and 21, rows 0 to 20 in columns -7 and 10.
        {"block at (9, 20)", {{9, 20}}, 18 * 2 + 21 * 2, {-7, 0, 21}, {10, 0, -1}, {10, 0, 20}},
        {"block at (8, 0)", {{8, 0}}, 17 * 2 + 14 * 2, {-7, 0, 14}, {9, 0, -1}, {9, 0, 13}},
    };
    for (const Case& c : cases) {
        auto posts = BoundPostPositions(FindLevelBoundPoints(MapOf(c.cells)));
        ASSERT_EQ(posts.size(), c.count) << c.name;
        EXPECT_EQ(posts.front(), c.firstTop) << c.name;
        const size_t columns = (c.count - 2 * (size_t(c.lastRight.z) + 1)) / 2;
        EXPECT_EQ(posts[2 * columns - 1], c.lastBottom) << c.name;
        EXPECT_EQ(posts.back(), c.lastRight) << c.name;
    }
}

TEST(LevelBounds, ColliderPositionsAndSizes) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        float cx, width, top, midZ, depth, left, right;
    };
    const std::vector<Case> cases = {
        // (-7 + 6) / 2 truncates to 0.
        {"empty map", {}, 0, 15, 14, 7, 15, -7, 7},
        // (-7 + 8) / 2 truncates to 0 although the posts run from -7 to 9.
        {"block at (8, 0)", {{8, 0}}, 0, 17, 14, 7, 15, -7, 9},
        {"block at (9, 20)", {{9, 20}}, 1, 18, 21, 10.5f, 22, -7, 10},
        // (-11 + 6) / 2 truncates toward zero to -2, not down to -3.
        {"block at (-10, 0)", {{-10, 0}}, -2, 19, 14, 7, 15, -11, 7},
    };
    for (const Case& c : cases) {
        auto rects = BoundColliderRects(FindLevelBoundPoints(MapOf(c.cells)));
        EXPECT_STREQ(rects[0].name, "TopCollider");
        EXPECT_STREQ(rects[1].name, "BottomCollider");
        EXPECT_STREQ(rects[2].name, "LeftCollider");
        EXPECT_STREQ(rects[3].name, "RightCollider");
        EXPECT_EQ(rects[0].position, Vec3(c.cx, 0, c.top)) << c.name;
        EXPECT_EQ(rects[1].position, Vec3(c.cx, 0, -1)) << c.name;
        EXPECT_EQ(rects[0].size, Vec3(c.width, 1, 1)) << c.name;
        EXPECT_EQ(rects[1].size, Vec3(c.width, 1, 1)) << c.name;
        EXPECT_EQ(rects[2].position, Vec3(c.left, 0, c.midZ)) << c.name;
        EXPECT_EQ(rects[3].position, Vec3(c.right, 0, c.midZ)) << c.name;
        EXPECT_EQ(rects[2].size, Vec3(1, 1, c.depth)) << c.name;
        EXPECT_EQ(rects[3].size, Vec3(1, 1, c.depth)) << c.name;
    }
}

TEST(LevelBounds, PathGridCoversThePlayfield) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        int32_t width, height, startX;
    };
    for (const Case& c : std::vector<Case>{{"empty map", {}, 13, 14, -6},
                                           {"block at (9, 20)", {{9, 20}}, 16, 21, -6},
                                           {"block at (-10, 0)", {{-10, 0}}, 17, 14, -10}}) {
        PathGridExtent g = PathGridFor(FindLevelBoundPoints(MapOf(c.cells)));
        EXPECT_EQ(g.width, c.width) << c.name;
        EXPECT_EQ(g.height, c.height) << c.name;
        EXPECT_EQ(g.startX, c.startX) << c.name;
        EXPECT_EQ(g.startY, 0) << c.name;
    }
}

// A downloaded level is outside input: a cell far away must not ask for billions of posts.
TEST(LevelBounds, HostileExtentsBuildNothing) {
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    for (const std::vector<Cell>& cells :
         std::vector<std::vector<Cell>>{{{kMax, 0}},
                                        {{std::numeric_limits<int32_t>::min(), 0}},
                                        {{0, kMax}},
                                        {{2000, 0}},
                                        {{0, 5000}}}) {
        LevelBounds b = FindLevelBoundPoints(MapOf(cells));
        EXPECT_FALSE(b.IsBuildable());
        EXPECT_TRUE(BoundPostPositions(b).empty());
    }
    // The largest allowed field still builds.
    LevelBounds wide = FindLevelBoundPoints(MapOf({{-6 + 1023, 1023}}));
    EXPECT_TRUE(wide.IsBuildable());
    EXPECT_EQ(BoundPostPositions(wide).size(), size_t(2 * (1024 + 2) + 2 * 1024));
}

}  // namespace
}  // namespace vh
