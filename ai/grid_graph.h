#pragma once
// GridGraph: the rectangular grid the enemies' path search runs on, in grid coordinates only:
// column x in [0, Width), row y in [0, Height). Grid(x, y) is the one node of that cell.
//
// Walls lists impassable cells, Forests cells that cost 2 to enter. The lists keep exactly what
// they were given, duplicates and cells outside the grid included; a cell counts as listed when
// an entry equals its coordinates exactly. Membership of grid cells is answered from a per-cell
// flag table kept in step with the lists, so the search never scans them.

#include <array>
#include <cstdint>
#include <vector>

#include "ai/node.h"
#include "engine/core/math.h"

namespace vh {

class GridGraph {
  public:
    // The largest grid built, in cells. A larger request (only a damaged or hostile level can
    // ask for one) gives an empty grid, in which no cell is inside and no path exists.
    static constexpr int64_t kMaxCells = int64_t{1} << 20;

    // Builds w x h nodes with empty lists; sizes below 1 give an empty grid.
    GridGraph(int w, int h);

    GridGraph(const GridGraph&) = delete;
    GridGraph& operator=(const GridGraph&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int CellCount() const { return width_ * height_; }

    // The node of column x, row y; the cell must be inside the grid.
    Node& Grid(int x, int y) { return nodes_[Index(x, y)]; }
    const Node& Grid(int x, int y) const { return nodes_[Index(x, y)]; }

    // 0 <= v.x < Width and 0 <= v.y < Height.
    bool InBounds(Vec2 v) const {
        return v.x >= 0 && v.y >= 0 && v.x < static_cast<float>(width_) &&
               v.y < static_cast<float>(height_);
    }
    // True unless `id` is listed in Walls.
    bool Passable(Vec2 id) const;

    // The passable cells next to n inside the grid, tried in the order left (-1, 0), up (0, +1),
    // right (+1, 0), down (0, -1). The second form writes them into `out` and returns how many,
    // without allocating. n must be a node of this grid.
    std::vector<Node*> Neighbours(const Node& n);
    int Neighbours(const Node& n, std::array<Node*, 4>& out);

    // The cost of entering b: 2 when it is listed in Forests, else 1.
    int32_t Cost(const Node& b) const { return IsCostly(IndexOf(b)) ? 2 : 1; }

    const std::vector<Vec2>& Walls() const { return walls_; }
    const std::vector<Vec2>& Forests() const { return forests_; }
    // Replace a whole list.
    void SetWalls(std::vector<Vec2> cells);
    void SetForests(std::vector<Vec2> cells);
    // Append one entry.
    void AddWall(Vec2 cell);
    void AddForest(Vec2 cell);
    // Drop every entry equal to `cell`; returns how many were dropped.
    int RemoveWall(Vec2 cell);
    int RemoveForest(Vec2 cell);

    // Cell indices for the search: a node's index is x * Height + y.
    int IndexOf(const Node& n) const { return static_cast<int>(&n - nodes_.data()); }
    bool Owns(const Node& n) const {
        return !nodes_.empty() && &n >= nodes_.data() && &n < nodes_.data() + nodes_.size();
    }
    Node& NodeAt(int index) { return nodes_[index]; }
    bool IsWall(int index) const { return (flags_[index] & kWall) != 0; }
    bool IsCostly(int index) const { return (flags_[index] & kCostly) != 0; }

  private:
    static constexpr uint8_t kWall = 1;
    static constexpr uint8_t kCostly = 2;

    int Index(int x, int y) const { return x * height_ + y; }
    // The index of the grid cell whose coordinates equal v exactly, or -1 when there is none.
    int CellIndexOf(Vec2 v) const;
    void SetFlags(const std::vector<Vec2>& cells, uint8_t flag);
    int Remove(std::vector<Vec2>& cells, Vec2 cell, uint8_t flag);

    int width_ = 0;
    int height_ = 0;
    std::vector<Node> nodes_;
    std::vector<uint8_t> flags_;
    std::vector<Vec2> walls_;
    std::vector<Vec2> forests_;
};

}  // namespace vh
