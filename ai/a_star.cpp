#include "ai/a_star.h"

#include <algorithm>
#include <cmath>

namespace vh {

float AStar::Heuristic(const Node& a, const Node& b) {
    return std::fabs(a.Position.x - b.Position.x) + std::fabs(a.Position.y - b.Position.y);
}

std::vector<Node*> AStar::Search(GridGraph& graph, Node& start, Node& goal) {
    AStar search;
    std::vector<Node*> path;
    search.Search(graph, start, goal, path);
    return path;
}

void AStar::Prepare(int cells) {
    if (static_cast<int>(stamp_.size()) < cells) {
        cost_.resize(cells);
        cameFrom_.resize(cells);
        stamp_.resize(cells, 0);
    }
    if (++search_ == 0) {  // the stamp counter wrapped: old stamps could pass for new ones
        std::fill(stamp_.begin(), stamp_.end(), 0);
        search_ = 1;
    }
    frontier_.clear();
    pushed_ = 0;
}

// The frontier is a four-way heap on `rank`: the key in the high half, the insertion count in
// the low half, so one integer comparison gives "smallest key first, first in among equals".
// Keys are whole numbers (whole costs plus a whole-cell estimate), so the conversion is exact.
void AStar::Push(float key, int32_t cost, int32_t cell) {
    const Entry e{(static_cast<uint64_t>(key) << 32) | pushed_++, cost, cell};
    size_t hole = frontier_.size();
    frontier_.push_back(e);
    while (hole > 0) {
        const size_t parent = (hole - 1) / 4;
        if (frontier_[parent].rank <= e.rank)
            break;
        frontier_[hole] = frontier_[parent];
        hole = parent;
    }
    frontier_[hole] = e;
}

AStar::Entry AStar::Pop() {
    const Entry top = frontier_.front();
    const Entry last = frontier_.back();
    frontier_.pop_back();
    const size_t size = frontier_.size();
    if (size == 0)
        return top;
    size_t hole = 0;
    for (;;) {
        const size_t first = hole * 4 + 1;
        if (first >= size)
            break;
        size_t best = first;
        const size_t end = std::min(first + 4, size);
        for (size_t c = first + 1; c < end; ++c) {
            if (frontier_[c].rank < frontier_[best].rank)
                best = c;
        }
        if (last.rank <= frontier_[best].rank)
            break;
        frontier_[hole] = frontier_[best];
        hole = best;
    }
    frontier_[hole] = last;
    return top;
}

void AStar::Search(GridGraph& graph, Node& start, Node& goal, std::vector<Node*>& path) {
    path.clear();
    if (!graph.Owns(start) || !graph.Owns(goal))
        return;
    Prepare(graph.CellCount());

    const int32_t startCell = graph.IndexOf(start);
    const int32_t goalCell = graph.IndexOf(goal);
    Push(0.0f, 0, startCell);
    stamp_[startCell] = search_;
    cost_[startCell] = 0;
    cameFrom_[startCell] = startCell;

    // No closed set. A cell taken out again through an older, dearer entry would improve no
    // neighbour (the estimate is consistent: every step costs at least 1 and changes it by 1),
    // so such an entry only counts as the last node taken out and is not expanded again.
    const int width = graph.Width();
    const int height = graph.Height();
    int32_t current = startCell;
    while (!frontier_.empty()) {
        const Entry top = Pop();
        current = top.cell;
        if (current == goalCell)
            break;
        const int32_t currentCost = cost_[current];
        if (top.cost != currentCost)
            continue;
        const int x = current / height;
        const int y = current - x * height;
        // Left, up, right, down: the grid's neighbour order.
        const int32_t next[4] = {x > 0 ? current - height : -1, y + 1 < height ? current + 1 : -1,
                                 x + 1 < width ? current + height : -1, y > 0 ? current - 1 : -1};
        for (int32_t cell : next) {
            if (cell < 0 || graph.IsWall(cell))
                continue;
            const int32_t newCost = currentCost + (graph.IsCostly(cell) ? 2 : 1);
            if (stamp_[cell] != search_ || newCost < cost_[cell]) {
                stamp_[cell] = search_;
                cost_[cell] = newCost;
                cameFrom_[cell] = current;
                Node& n = graph.NodeAt(cell);
                Push(static_cast<float>(newCost) + Heuristic(n, goal), newCost, cell);
                n.Priority = static_cast<float>(newCost);
            }
        }
    }

    for (int32_t cell = current; cell != startCell; cell = cameFrom_[cell]) {
        path.push_back(&graph.NodeAt(cell));
    }
    std::reverse(path.begin(), path.end());
}

}  // namespace vh
