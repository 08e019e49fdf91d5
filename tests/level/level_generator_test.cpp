// The random level generator: the same level from the same seed, spawn points that reach the base
// on the enemies' own path grid, the cells the editor keeps free left alone, parameters inside
// their ranges except in the hostile levels, and the cut-off check on levels made by hand.
#include "level/level_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "ai/a_star.h"
#include "ai/grid_graph.h"
#include "level/le_settings.h"
#include "level/level_bounds.h"
#include "level/level_json.h"
#include "level/object_container.h"
#include "level/object_type.h"
#include "test_files.h"

namespace vh {
namespace {

ObjectDataPtr Obj(ObjectType t) {
    return std::make_shared<ObjectData>(static_cast<int32_t>(t), 0);
}

// Whether the game's own path search finds a way from `from` to the base over the level's grid,
// built as the level loader builds it: metal and water are walls, the grid covers the bounds.
bool PathGridReachesBase(const CellMap& cells, LevelCell from) {
    LevelBounds b = FindLevelBoundPoints(cells, LE_Settings::defaultLevelSize);
    PathGridExtent e = PathGridFor(b);
    GridGraph grid(e.width, e.height);
    std::vector<Vec2> walls;
    cells.ForEach([&](const LevelCell& c, const ObjectDataPtr& d) {
        auto t = static_cast<ObjectType>(d->categoryID);
        if (t == ObjectType::Metal || t == ObjectType::Water)
            walls.push_back(Vec2(float(c.x - e.startX), float(c.z - e.startY)));
    });
    grid.SetWalls(walls);
    Node& start = grid.Grid(from.x - e.startX, from.z - e.startY);
    Node& goal = grid.Grid(-e.startX, -e.startY);
    std::vector<Node*> path = AStar::Search(grid, start, goal);
    return !path.empty() && path.back() == &goal;
}

bool InRange(const LE_ObjectParam& p, float v) {
    return std::isfinite(v) && v >= p.minValue && v <= p.maxValue;
}

TEST(LevelGenerator, TheSameSeedGivesTheSameLevelAndOthersDiffer) {
    EXPECT_EQ(LevelJson::Export(LevelGenerator::Generate(7).contents),
              LevelJson::Export(LevelGenerator::Generate(7).contents));
    EXPECT_NE(LevelJson::Export(LevelGenerator::Generate(7).contents),
              LevelJson::Export(LevelGenerator::Generate(8).contents));
}

TEST(LevelGenerator, EverySpawnPointReachesTheBaseAndTheFreeCellsStayFree) {
    const ObjectContainer& catalogue = ObjectContainer::Default();
    const std::vector<LE_ObjectParam>* params = nullptr;
    for (const auto& look : catalogue.looks)
        if (look.tag == "Spawner")
            params = &look.parameters;
    ASSERT_NE(params, nullptr);
    int hostile = 0, carved = 0, unedited = 0, edges = 0;
    std::set<int> kinds;
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        GeneratedLevel level = LevelGenerator::Generate(seed);
        const CellMap& cells = level.contents.cells;
        ASSERT_GE(level.spawnPoints.size(), 1u);
        ASSERT_LE(level.spawnPoints.size(), 4u);
        EXPECT_TRUE(LevelGenerator::CutOffSpawnPoints(cells).empty());
        for (LevelCell s : level.spawnPoints)
            EXPECT_TRUE(PathGridReachesBase(cells, s)) << s.x << ", " << s.z;
        for (LevelCell c : {LevelCell(0, 0), LevelCell(-1, 0), LevelCell(-1, 1), LevelCell(0, 1),
                            LevelCell(1, 1), LevelCell(1, 0), LevelCell(-2, 0)})
            EXPECT_FALSE(cells.Contains(c)) << c.x << ", " << c.z;
        EXPECT_TRUE(FindLevelBoundPoints(cells, LE_Settings::defaultLevelSize).IsBuildable());
        cells.ForEach([&](const LevelCell&, const ObjectDataPtr& d) {
            kinds.insert(d->categoryID);
            EXPECT_NE(catalogue.Find(d->categoryID, d->itemID), nullptr);
        });
        hostile += level.hostile;
        carved += level.carvedWalls > 0;
        unedited += static_cast<int>(level.spawnPoints.size() - level.contents.parameters.size());
        if (level.hostile)
            continue;
        level.contents.parameters.ForEach([&](const LevelCell& c,
                                              const std::optional<FloatList>& l) {
            EXPECT_EQ(cells.Find(c)->get()->categoryID, static_cast<int32_t>(ObjectType::Enemy));
            ASSERT_TRUE(l.has_value());
            std::vector<float> v = l->values();
            ASSERT_LE(v.size(), params->size());
            for (size_t i = 0; i < v.size(); ++i) {
                EXPECT_TRUE(InRange((*params)[i], v[i])) << "parameter " << i << " " << v[i];
                edges += v[i] == (*params)[i].minValue || v[i] == (*params)[i].maxValue;
            }
        });
    }
    EXPECT_EQ(kinds.size(), 6u);  // every kind of block and the spawn points
    // About one level in four is hostile; walls are opened now and then; some spawn points are
    // left unedited; many values sit at an end of their range.
    EXPECT_GT(hostile, 40);
    EXPECT_LT(hostile, 120);
    EXPECT_GT(carved, 5);
    EXPECT_GT(unedited, 10);
    EXPECT_GT(edges, 300);
}

TEST(LevelGenerator, HostileLevelsStoreValuesNoEditorWrites) {
    LevelGeneratorOptions o;
    o.hostile = LevelGeneratorOptions::Hostile::Always;
    int nonFinite = 0, outOfRange = 0, notAList = 0, wrongLength = 0;
    for (uint64_t seed = 1; seed <= 100; ++seed) {
        GeneratedLevel level = LevelGenerator::Generate(seed, o);
        EXPECT_TRUE(level.hostile);
        level.contents.parameters.ForEach([&](const LevelCell&, const std::optional<FloatList>& l) {
            if (!l) {
                ++notAList;
                return;
            }
            wrongLength += l->values().size() != ObjectContainer::kSpawnPointParameterCount;
            // No tank count that rounds to none: only noTanks levels send no tanks.
            if (!l->values().empty() && std::isfinite(l->values()[0])) {
                EXPECT_GT(std::fabs(l->values()[0]), 0.5f);
            }
            for (float v : l->values()) {
                nonFinite += !std::isfinite(v);
                outOfRange += std::isfinite(v) && (v < 0 || v > 600);
            }
        });
    }
    EXPECT_GT(nonFinite, 20);
    EXPECT_GT(outOfRange, 20);
    EXPECT_GT(notAList, 3);
    EXPECT_GT(wrongLength, 10);
}

TEST(LevelGenerator, LevelsWithoutSpawnPointsOrTanks) {
    LevelGeneratorOptions none;
    none.noSpawnPoints = true;
    LevelGeneratorOptions empty;
    empty.noTanks = true;
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        GeneratedLevel a = LevelGenerator::Generate(seed, none);
        EXPECT_TRUE(a.spawnPoints.empty());
        a.contents.cells.ForEach([](const LevelCell&, const ObjectDataPtr& d) {
            EXPECT_NE(d->categoryID, static_cast<int32_t>(ObjectType::Enemy));
        });
        GeneratedLevel b = LevelGenerator::Generate(seed, empty);
        ASSERT_FALSE(b.spawnPoints.empty());
        for (LevelCell s : b.spawnPoints) {
            const std::optional<FloatList>* l = b.contents.parameters.Find(s);
            ASSERT_TRUE(l != nullptr && l->has_value());
            EXPECT_EQ((*l)->values().at(0), 0.0f);
        }
    }
}

TEST(LevelGenerator, FindsSpawnPointsCutOffByMetalWaterOrTheField) {
    // A spawn point at (4, 8) in a ring of walls; the ring's kinds decide.
    auto ring = [](ObjectType side) {
        CellMap m;
        m.Add({4, 8}, Obj(ObjectType::Enemy));
        m.Add({3, 8}, Obj(ObjectType::Metal));
        m.Add({5, 8}, Obj(ObjectType::Water));
        m.Add({4, 9}, Obj(ObjectType::Metal));
        m.Add({4, 7}, Obj(side));
        return m;
    };
    EXPECT_EQ(LevelGenerator::CutOffSpawnPoints(ring(ObjectType::Metal)),
              std::vector<LevelCell>{LevelCell(4, 8)});
    EXPECT_EQ(LevelGenerator::CutOffSpawnPoints(ring(ObjectType::Water)).size(), 1u);
    // Bricks can be shot away and forest and ice do not stop a tank.
    for (ObjectType open : {ObjectType::Brick, ObjectType::Forest, ObjectType::Ice})
        EXPECT_TRUE(LevelGenerator::CutOffSpawnPoints(ring(open)).empty());
    // A spawn point in the field's corner, walled in by the edge and two metal blocks.
    CellMap corner;
    corner.Add({6, 13}, Obj(ObjectType::Enemy));
    corner.Add({5, 13}, Obj(ObjectType::Metal));
    corner.Add({6, 12}, Obj(ObjectType::Metal));
    EXPECT_EQ(LevelGenerator::CutOffSpawnPoints(corner).size(), 1u);
    // The base walled in by water: every spawn point is cut off.
    CellMap moat;
    moat.Add({-3, 10}, Obj(ObjectType::Enemy));
    moat.Add({3, 10}, Obj(ObjectType::Enemy));
    for (int x = -2; x <= 2; ++x)
        moat.Add({x, 2}, Obj(ObjectType::Water));
    for (int z = 0; z <= 1; ++z) {
        moat.Add({-2, z}, Obj(ObjectType::Water));
        moat.Add({2, z}, Obj(ObjectType::Water));
    }
    EXPECT_EQ(LevelGenerator::CutOffSpawnPoints(moat).size(), 2u);
}

TEST(LevelGenerator, WritesALevelFolderThatReadsBack) {
    std::filesystem::path dir = test::MakeTempDir("varnhold-generate-");
    GeneratedLevel made;
    std::string error;
    ASSERT_TRUE(LevelGenerator::Write((dir / "level").string(), 11, {}, &made, &error)) << error;
    LevelContents read;
    ASSERT_TRUE(LevelFolder::Load((dir / "level/").string(), read, &error)) << error;
    EXPECT_EQ(LevelJson::Export(read), LevelJson::Export(made.contents));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vh
