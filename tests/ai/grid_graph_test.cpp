#include "ai/grid_graph.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vh {
namespace {

std::vector<std::pair<int, int>> Cells(const std::vector<Node*>& nodes) {
    std::vector<std::pair<int, int>> out;
    for (const Node* n : nodes)
        out.emplace_back(int(n->Position.x), int(n->Position.y));
    return out;
}

TEST(GridGraph, NodesHoldTheirOwnCell) {
    GridGraph g(4, 3);
    ASSERT_EQ(g.Width(), 4);
    ASSERT_EQ(g.Height(), 3);
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(g.Grid(x, y).Position, Vec2(float(x), float(y)));
            EXPECT_EQ(&g.NodeAt(g.IndexOf(g.Grid(x, y))), &g.Grid(x, y));
        }
    }
}

TEST(GridGraph, NeighboursComeLeftUpRightDownAndSkipWallsAndEdges) {
    struct Case {
        const char* name;
        std::pair<int, int> from;
        std::vector<Vec2> walls;
        std::vector<std::pair<int, int>> expected;
    };
    const std::vector<Case> cases = {
        {"centre", {1, 1}, {}, {{0, 1}, {1, 2}, {2, 1}, {1, 0}}},
        {"corner", {0, 0}, {}, {{0, 1}, {1, 0}}},
        {"far corner", {2, 2}, {}, {{1, 2}, {2, 1}}},
        {"wall above", {1, 1}, {{1, 2}}, {{0, 1}, {2, 1}, {1, 0}}},
        {"walled in", {1, 1}, {{0, 1}, {1, 2}, {2, 1}, {1, 0}}, {}},
        {"wall between cells", {1, 1}, {{1.5f, 1}, {1, 0.5f}}, {{0, 1}, {1, 2}, {2, 1}, {1, 0}}},
    };
    for (const Case& c : cases) {
        GridGraph g(3, 3);
        g.SetWalls(c.walls);
        EXPECT_EQ(Cells(g.Neighbours(g.Grid(c.from.first, c.from.second))), c.expected) << c.name;
    }
}

TEST(GridGraph, ListsKeepEntriesButOnlyExactGridCellsCount) {
    GridGraph g(3, 3);
    g.SetWalls({{1, 1}, {1, 1}, {-1, 0}, {5, 5}, {0.5f, 2}});
    g.SetForests({{2, 0}, {2, 0}, {3, 0}, {0, 2.25f}});
    EXPECT_EQ(g.Walls().size(), 5u);
    EXPECT_EQ(g.Forests().size(), 4u);

    struct Case {
        Vec2 cell;
        bool passable;
    };
    for (const Case& c : std::vector<Case>{{{1, 1}, false},
                                           {{-1, 0}, false},  // listed, though outside
                                           {{5, 5}, false},
                                           {{0.5f, 2}, false},
                                           {{0, 2}, true},
                                           {{1, 2}, true},
                                           {{0, 0}, true},
                                           {{7, 7}, true}}) {
        EXPECT_EQ(g.Passable(c.cell), c.passable) << c.cell.x << "," << c.cell.y;
    }
    EXPECT_EQ(g.Cost(g.Grid(2, 0)), 2);
    EXPECT_EQ(g.Cost(g.Grid(0, 2)), 1);
    EXPECT_EQ(g.Cost(g.Grid(1, 1)), 1);  // a wall is not costly
}

TEST(GridGraph, AddAndRemoveKeepFlagsInStepWithLists) {
    GridGraph g(3, 3);
    g.AddWall({1, 1});
    g.AddWall({1, 1});
    g.AddForest({2, 2});
    EXPECT_FALSE(g.Passable({1, 1}));
    EXPECT_EQ(g.Cost(g.Grid(2, 2)), 2);

    // One removal clears every duplicate: the cell is free of that kind afterwards.
    EXPECT_EQ(g.RemoveWall({1, 1}), 2);
    EXPECT_TRUE(g.Passable({1, 1}));
    EXPECT_TRUE(g.Walls().empty());
    EXPECT_EQ(g.RemoveWall({1, 1}), 0);
    EXPECT_EQ(g.RemoveForest({2, 2}), 1);
    EXPECT_EQ(g.Cost(g.Grid(2, 2)), 1);

    // Replacing a list drops the old flags.
    g.SetWalls({{0, 0}});
    g.SetWalls({{2, 0}});
    EXPECT_TRUE(g.Passable({0, 0}));
    EXPECT_FALSE(g.Passable({2, 0}));
}

TEST(GridGraph, DegenerateAndOversizedRequestsGiveEmptyGrids) {
    for (auto [w, h] : std::vector<std::pair<int, int>>{
             {0, 5}, {5, 0}, {-3, 4}, {1 << 16, 1 << 16}, {1 << 30, 3}}) {
        GridGraph g(w, h);
        EXPECT_EQ(g.CellCount(), 0) << w << "x" << h;
        EXPECT_FALSE(g.InBounds({0, 0}));
    }
}

}  // namespace
}  // namespace vh
