#include "ai/a_star.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vh {
namespace {

using Cell = std::pair<int, int>;

std::vector<Cell> Cells(const std::vector<Node*>& nodes) {
    std::vector<Cell> out;
    for (const Node* n : nodes)
        out.emplace_back(int(n->Position.x), int(n->Position.y));
    return out;
}

std::vector<Vec2> ToVec(const std::vector<Cell>& cells) {
    std::vector<Vec2> out;
    for (auto [x, y] : cells)
        out.emplace_back(float(x), float(y));
    return out;
}

TEST(AStar, HeuristicIsManhattan) {
    EXPECT_EQ(AStar::Heuristic(Node(0, 0), Node(3, 4)), 7.0f);
    EXPECT_EQ(AStar::Heuristic(Node(5, 1), Node(2, 6)), 8.0f);
    EXPECT_EQ(AStar::Heuristic(Node(2, 2), Node(2, 2)), 0.0f);
}

// Exact paths: the neighbour order and first-in-first-out ties decide between equal routes,
// and enemies must take the same route every time.
TEST(AStar, PathsFollowNeighbourOrderAndTieRule) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<Cell> walls, forests;
        Cell start, goal;
        std::vector<Cell> expected;
    };
    const std::vector<Case> cases = {
        {"open 3x3 corner to corner",
         3,
         3,
         {},
         {},
         {0, 0},
         {2, 2},
         {{0, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {"tie from (1,1) to (0,0) goes left first", 3, 3, {}, {}, {1, 1}, {0, 0}, {{0, 1}, {0, 0}}},
        {"open 6x6 climbs the first column, then crosses",
         6,
         6,
         {},
         {},
         {0, 0},
         {5, 5},
         {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},
        {"open 6x6 from the other corner crosses first",
         6,
         6,
         {},
         {},
         {5, 0},
         {0, 5},
         {{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
        {"wall and forests together",
         7,
         5,
         {{3, 1}, {3, 2}, {3, 3}},
         {{1, 2}, {5, 2}},
         {0, 2},
         {6, 2},
         {{0, 3}, {1, 3}, {2, 3}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {6, 3}, {6, 2}}},
        {"straight through a forest beats the detour",
         5,
         3,
         {},
         {{2, 1}},
         {0, 1},
         {4, 1},
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"open 3x3 back to the origin goes left before down",
         3,
         3,
         {},
         {},
         {2, 2},
         {0, 0},
         {{1, 2}, {0, 2}, {0, 1}, {0, 0}}},
        {"around a wall",
         3,
         3,
         {{1, 0}, {1, 1}},
         {},
         {0, 0},
         {2, 0},
         {{0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}}},
        {"start equals goal", 3, 3, {}, {}, {1, 1}, {1, 1}, {}},
        {"start walled in", 3, 3, {{0, 1}, {1, 0}}, {}, {0, 0}, {2, 2}, {}},
        {"single cell", 1, 1, {}, {}, {0, 0}, {0, 0}, {}},
        {"one row", 4, 1, {}, {{1, 0}}, {3, 0}, {0, 0}, {{2, 0}, {1, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        GridGraph g(c.w, c.h);
        g.SetWalls(ToVec(c.walls));
        g.SetForests(ToVec(c.forests));
        auto path = AStar::Search(g, g.Grid(c.start.first, c.start.second),
                                  g.Grid(c.goal.first, c.goal.second));
        EXPECT_EQ(Cells(path), c.expected) << c.name;
    }
}

TEST(AStar, WalledInGoalEndsElsewhere) {
    GridGraph g(5, 5);
    g.SetWalls(ToVec({{1, 2}, {3, 2}, {2, 1}, {2, 3}}));
    Node& goal = g.Grid(2, 2);
    auto path = AStar::Search(g, g.Grid(0, 0), goal);
    ASSERT_FALSE(path.empty());
    EXPECT_NE(path.back(), &goal);
}

TEST(AStar, ReachedNodesCarryTheirCost) {
    GridGraph g(5, 3);
    g.SetForests(ToVec({{2, 1}}));
    auto path = AStar::Search(g, g.Grid(0, 1), g.Grid(4, 1));
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(g.Grid(1, 1).Priority, 1.0f);
    EXPECT_EQ(g.Grid(2, 1).Priority, 3.0f);
    EXPECT_EQ(g.Grid(4, 1).Priority, 5.0f);
}

// A plain Dijkstra over the same rules: entering a cell costs 2 when costly, else 1; walls are
// never entered (the start is left even when it is a wall itself).
std::vector<int> Reference(const GridGraph& g, const std::vector<bool>& wall,
                           const std::vector<bool>& costly, Cell start) {
    const int w = g.Width(), h = g.Height();
    std::vector<int> dist(w * h, INT_MAX);
    using Item = std::pair<int, int>;  // distance, cell
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    int s = start.first * h + start.second;
    dist[s] = 0;
    open.push({0, s});
    while (!open.empty()) {
        auto [d, c] = open.top();
        open.pop();
        if (d > dist[c])
            continue;
        int x = c / h, y = c % h;
        const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
        for (int i = 0; i < 4; ++i) {
            int nx = x + dx[i], ny = y + dy[i];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            int n = nx * h + ny;
            if (wall[n])
                continue;
            int nd = d + (costly[n] ? 2 : 1);
            if (nd < dist[n]) {
                dist[n] = nd;
                open.push({nd, n});
            }
        }
    }
    return dist;
}

TEST(AStar, MatchesReferenceCostsOnRandomGrids) {
    std::mt19937 rng(20261223);
    AStar reused;  // its tables must not leak from one grid or search into the next
    std::vector<Node*> path;
    int reachable = 0, unreachable = 0;
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + int(rng() % 14), h = 1 + int(rng() % 14);
        GridGraph g(w, h);
        std::vector<bool> wall(w * h), costly(w * h);
        std::vector<Vec2> walls, forests;
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) {
                int r = int(rng() % 100);
                if (r < 30) {
                    wall[x * h + y] = true;
                    walls.emplace_back(float(x), float(y));
                } else if (r < 50) {
                    costly[x * h + y] = true;
                    forests.emplace_back(float(x), float(y));
                }
            }
        }
        // Duplicates and outside cells must change nothing.
        walls.emplace_back(-1.0f, 0.0f);
        walls.emplace_back(float(w), float(h - 1));
        if (!forests.empty())
            forests.push_back(forests.front());
        g.SetWalls(walls);
        g.SetForests(forests);

        for (int q = 0; q < 3; ++q) {
            Cell s{int(rng() % w), int(rng() % h)}, t{int(rng() % w), int(rng() % h)};
            std::string where = "round " + std::to_string(round) + " query " + std::to_string(q);
            auto dist = Reference(g, wall, costly, s);
            Node& goal = g.Grid(t.first, t.second);
            reused.Search(g, g.Grid(s.first, s.second), goal, path);
            EXPECT_EQ(path, AStar::Search(g, g.Grid(s.first, s.second), goal)) << where;

            const int best = dist[t.first * h + t.second];
            if (s == t) {
                EXPECT_TRUE(path.empty()) << where;
                continue;
            }
            if (best == INT_MAX) {
                ++unreachable;
                EXPECT_TRUE(path.empty() || path.back() != &goal) << where;
                continue;
            }
            ++reachable;
            ASSERT_FALSE(path.empty()) << where;
            EXPECT_EQ(path.back(), &goal) << where;
            int cost = 0;
            Cell prev = s;
            for (const Node* n : path) {
                Cell c{int(n->Position.x), int(n->Position.y)};
                ASSERT_TRUE(c.first >= 0 && c.second >= 0 && c.first < w && c.second < h) << where;
                EXPECT_EQ(std::abs(c.first - prev.first) + std::abs(c.second - prev.second), 1)
                    << where;
                EXPECT_FALSE(wall[c.first * h + c.second]) << where;
                cost += costly[c.first * h + c.second] ? 2 : 1;
                prev = c;
            }
            EXPECT_EQ(cost, best) << where;
        }
    }
    // The random grids must exercise both outcomes.
    EXPECT_GT(reachable, 300);
    EXPECT_GT(unreachable, 50);
}

}  // namespace
}  // namespace vh
