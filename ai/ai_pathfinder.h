#pragma once
// AIPathfinder: the battle's path grid as the rest of the game sees it, in level and world
// coordinates. The level loader registers walls (metal, water) and costly cells (brick, ice) as
// level cells (x, z) while it places blocks, then builds the grid from the level's bounds with
// Init; path-following enemies then ask getPath for the cheapest way between two world points.
//
// Coordinates: grid cell (gx, gy) = level cell (x + offsetX, z + offsetY); level cell (x, z) is
// the world point (x, spawnPositionY, z). World points map to cells by rounding halves to even.
// Until Init the registered lists hold level cells; from Init on they hold grid cells and every
// later registration is shifted the same way, so blocks placed during the battle count too.
//
// One lives in the game scene and is reachable as AIPathfinder::Instance. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ai/a_star.h"
#include "ai/grid_graph.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"

namespace vh {

class AIPathfinder : public Component, public SingleInstance<AIPathfinder> {
  public:
    // Registers level cell `position` (x, z) as impassable.
    void AddWall(Vec2 position);
    // Registers level cell `position` (x, z) as costly: entering it costs 2.
    void AddForest(Vec2 position);
    // Forgets level cell `position` (x, z) in both lists. The Shovel calls this when it takes
    // away the blocks round the base to put others in their place; a block shot away stays.
    void RemoveCell(Vec2 position);

    // Builds the grid of gridWith x gridHeight cells whose cell (0, 0) is level cell
    // (startX, startY) from the cells registered so far, and logs "MAP: <width> <height>".
    // Calling it again rebuilds the grid with the same registered cells.
    void Init(int gridWith, int gridHeight, int startX, int startY);

    // The cheapest way from world point `from` to world point `to` as world points at height
    // spawnPositionY, first step after from's cell up to to's cell. None (logging "PATH IS
    // NULL") before Init, when either cell lies outside the grid, when to's cell cannot be
    // reached or equals from's cell, or when `to` lies more than 0.3 from its cell's world point.
    std::optional<std::vector<Vec3>> getPath(Vec3 from, Vec3 to);
    // The same into `path`; returns whether there is one (path is empty when not). Reuses
    // buffers, for callers that plan often.
    bool getPath(Vec3 from, Vec3 to, std::vector<Vec3>& path);

    bool isInited() const { return isInited_; }
    int offsetX() const { return offsetX_; }
    int offsetY() const { return offsetY_; }
    // The grid, or null before Init.
    GridGraph* map() { return map_.get(); }
    const GridGraph* map() const { return map_.get(); }
    // The registered cells: level cells before Init, grid cells afterwards.
    const std::vector<Vec2>& walls() const { return map_ ? map_->Walls() : walls_; }
    const std::vector<Vec2>& forests() const { return map_ ? map_->Forests() : forests_; }

    // The height of placed objects; the level loader sets it to its own before Init.
    float spawnPositionY = 0.5f;

    // How far a target may stand from its cell's world point and still get a path.
    static constexpr float kTargetTolerance = 0.3f;

  private:
    Vec2 ToGrid(Vec2 levelCell) const {
        return {levelCell.x + static_cast<float>(offsetX_),
                levelCell.y + static_cast<float>(offsetY_)};
    }
    // The grid node under world point p, or null when it lies outside the grid.
    Node* NodeAt(Vec3 p);

    std::unique_ptr<GridGraph> map_;
    std::vector<Vec2> walls_;
    std::vector<Vec2> forests_;
    int offsetX_ = 0;
    int offsetY_ = 0;
    bool isInited_ = false;
    AStar search_;
    std::vector<Node*> nodes_;
};

}  // namespace vh
