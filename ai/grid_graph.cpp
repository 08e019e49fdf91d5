#include "ai/grid_graph.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace vh {

namespace {

// Neighbour offsets in the order the search tries them; this order decides between equally
// cheap paths, so enemy routes stay reproducible.
constexpr int kStepX[4] = {-1, 0, 1, 0};
constexpr int kStepY[4] = {0, 1, 0, -1};

bool SameCell(Vec2 a, Vec2 b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

GridGraph::GridGraph(int w, int h) {
    if (w < 1 || h < 1)
        return;
    if (int64_t{w} * int64_t{h} > kMaxCells) {
        Log::Error("Path grid of ", w, " x ", h, " cells is too large; no paths on this level");
        return;
    }
    width_ = w;
    height_ = h;
    nodes_.reserve(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y)
            nodes_.emplace_back(x, y);
    }
    flags_.assign(nodes_.size(), 0);
}

int GridGraph::CellIndexOf(Vec2 v) const {
    if (!InBounds(v))
        return -1;  // also rejects NaN
    if (v.x != std::floor(v.x) || v.y != std::floor(v.y))
        return -1;
    return Index(static_cast<int>(v.x), static_cast<int>(v.y));
}

bool GridGraph::Passable(Vec2 id) const {
    int index = CellIndexOf(id);
    if (index >= 0)
        return !IsWall(index);
    // Not a grid cell: the flag table cannot answer, the list can.
    return std::none_of(walls_.begin(), walls_.end(), [&](Vec2 c) { return SameCell(c, id); });
}

int GridGraph::Neighbours(const Node& n, std::array<Node*, 4>& out) {
    const int x = static_cast<int>(n.Position.x);
    const int y = static_cast<int>(n.Position.y);
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        const int nx = x + kStepX[i];
        const int ny = y + kStepY[i];
        if (nx < 0 || ny < 0 || nx >= width_ || ny >= height_)
            continue;
        const int index = Index(nx, ny);
        if (IsWall(index))
            continue;
        out[count++] = &nodes_[index];
    }
    return count;
}

std::vector<Node*> GridGraph::Neighbours(const Node& n) {
    std::array<Node*, 4> found{};
    int count = Neighbours(n, found);
    return std::vector<Node*>(found.begin(), found.begin() + count);
}

void GridGraph::SetFlags(const std::vector<Vec2>& cells, uint8_t flag) {
    for (uint8_t& f : flags_)
        f &= static_cast<uint8_t>(~flag);
    for (Vec2 c : cells) {
        int index = CellIndexOf(c);
        if (index >= 0)
            flags_[index] |= flag;
    }
}

void GridGraph::SetWalls(std::vector<Vec2> cells) {
    walls_ = std::move(cells);
    SetFlags(walls_, kWall);
}

void GridGraph::SetForests(std::vector<Vec2> cells) {
    forests_ = std::move(cells);
    SetFlags(forests_, kCostly);
}

void GridGraph::AddWall(Vec2 cell) {
    walls_.push_back(cell);
    int index = CellIndexOf(cell);
    if (index >= 0)
        flags_[index] |= kWall;
}

void GridGraph::AddForest(Vec2 cell) {
    forests_.push_back(cell);
    int index = CellIndexOf(cell);
    if (index >= 0)
        flags_[index] |= kCostly;
}

int GridGraph::Remove(std::vector<Vec2>& cells, Vec2 cell, uint8_t flag) {
    auto end =
        std::remove_if(cells.begin(), cells.end(), [&](Vec2 c) { return SameCell(c, cell); });
    int removed = static_cast<int>(cells.end() - end);
    cells.erase(end, cells.end());
    // No entry for the cell is left, so its flag goes whatever the count was.
    int index = CellIndexOf(cell);
    if (index >= 0)
        flags_[index] &= static_cast<uint8_t>(~flag);
    return removed;
}

int GridGraph::RemoveWall(Vec2 cell) {
    return Remove(walls_, cell, kWall);
}
int GridGraph::RemoveForest(Vec2 cell) {
    return Remove(forests_, cell, kCostly);
}

}  // namespace vh
