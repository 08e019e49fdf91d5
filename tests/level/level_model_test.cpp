// The level model's small types: cells from world points, records, tags.
#include <gtest/gtest.h>

#include <unordered_map>

#include "level/level_cell.h"
#include "level/object_data.h"
#include "level/object_type.h"
#include "level/tag_helper.h"

namespace vh {
namespace {

TEST(LevelCell, WorldPointsRoundHalvesToEven) {
    const std::pair<float, int> cases[] = {{2.5f, 2},   {3.5f, 4},    {-0.5f, 0}, {-1.5f, -2},
                                           {2.4999f, 2}, {-2.5001f, -3}, {0.5f, 0}};
    for (auto [v, expected] : cases) {
        LevelCell c(Vec3{v, 7.0f, v});
        EXPECT_EQ(c.x, expected) << v;
        EXPECT_EQ(c.z, expected) << v;
    }
    EXPECT_EQ(LevelCell(-2, 0).getWorldPosition(0.5f), Vec3(-2.0f, 0.5f, 0.0f));
    EXPECT_EQ(LevelCell::zero(), LevelCell(0, 0));
}

TEST(LevelCell, SeparatelyBuiltCellsFindTheSameEntry) {
    std::unordered_map<LevelCell, int> map;
    map[LevelCell(3, 7)] = 1;
    EXPECT_EQ(map.count(LevelCell(Vec3{3.2f, 0, 6.6f})), 1u);
    EXPECT_TRUE(LevelCell(3, 7).Equals(LevelCell(3, 7)));
    EXPECT_FALSE(LevelCell(3, 7).Equals(LevelCell(7, 3)));
}

TEST(ObjectData, CopiesAreSeparateRecords) {
    ObjectData a(1, 0);
    EXPECT_EQ(a.variationID, 0);
    ObjectData b(a);
    b.UpdateVariation(4);
    EXPECT_EQ(a.variationID, 0);
    EXPECT_EQ(b.variationID, 4);
}

TEST(TagHelper, ForestAndWaterShareATag) {
    EXPECT_EQ(TagHelper::GetTagByID(2), "Block");
    EXPECT_EQ(TagHelper::GetTagByID(3), "Block");
    EXPECT_EQ(TagHelper::GetTagByID(0), "Brick");
    EXPECT_EQ(TagHelper::GetTagByID(5), "Spawner");
    EXPECT_EQ(TagHelper::GetTagByID(6), "");  // not a stored category: no read past the table
    EXPECT_EQ(getObjectType(5), ObjectType::Enemy);
}

}  // namespace
}  // namespace vh
