#pragma once
// AStar: the cheapest-path search over a GridGraph, four-way moves, Manhattan estimate.
//
// Its queue hands out the smallest key first and, among equal keys, the entry put in first, so
// with the grid's fixed neighbour order the same grid always gives the same path. The result is
// built from the last node taken out of the queue: the goal when it was reached, otherwise
// whatever node the search ended on, so callers check the path's last node.
//
// An AStar object keeps its queue and per-cell tables between searches, so repeated searches on
// one grid allocate nothing once warmed up. One object serves one search at a time.

#include <cstdint>
#include <vector>

#include "ai/grid_graph.h"
#include "ai/node.h"

namespace vh {

class AStar {
  public:
    // |a.x - b.x| + |a.y - b.y|.
    static float Heuristic(const Node& a, const Node& b);

    // The path from start to goal: every node after start up to the node the search ended on,
    // inclusive; empty when it ended on start (start == goal, or start has no way out). start
    // and goal must be nodes of graph. Writes each reached node's Priority (its cost).
    static std::vector<Node*> Search(GridGraph& graph, Node& start, Node& goal);

    // The same search into `path` (cleared first), reusing this object's buffers.
    void Search(GridGraph& graph, Node& start, Node& goal, std::vector<Node*>& path);

  private:
    struct Entry {
        uint64_t rank;  // key << 32 | insertion count
        int32_t cost;   // the cell's cost when it was put in
        int32_t cell;
    };

    void Prepare(int cells);
    void Push(float key, int32_t cost, int32_t cell);
    Entry Pop();

    std::vector<Entry> frontier_;
    uint32_t pushed_ = 0;
    std::vector<int32_t> cost_;
    std::vector<int32_t> cameFrom_;
    // A cell's cost and came-from entries are valid for this search when its stamp equals
    // search_, which saves clearing the tables each time.
    std::vector<uint32_t> stamp_;
    uint32_t search_ = 0;
};

}  // namespace vh
