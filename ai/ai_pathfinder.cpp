#include "ai/ai_pathfinder.h"

#include "engine/core/log.h"

namespace vh {

void AIPathfinder::AddWall(Vec2 position) {
    if (map_) {
        map_->AddWall(ToGrid(position));
    } else {
        walls_.push_back(position);
    }
}

void AIPathfinder::AddForest(Vec2 position) {
    if (map_) {
        map_->AddForest(ToGrid(position));
    } else {
        forests_.push_back(position);
    }
}

void AIPathfinder::RemoveCell(Vec2 position) {
    if (map_) {
        Vec2 cell = ToGrid(position);
        map_->RemoveWall(cell);
        map_->RemoveForest(cell);
        return;
    }
    auto drop = [&](std::vector<Vec2>& cells) {
        std::erase_if(cells, [&](Vec2 c) { return c.x == position.x && c.y == position.y; });
    };
    drop(walls_);
    drop(forests_);
}

void AIPathfinder::Init(int gridWith, int gridHeight, int startX, int startY) {
    if (map_) {
        // Back to level cells, so a rebuild shifts them by the new offsets only.
        walls_ = map_->Walls();
        forests_ = map_->Forests();
        for (Vec2& c : walls_)
            c -= Vec2(static_cast<float>(offsetX_), static_cast<float>(offsetY_));
        for (Vec2& c : forests_)
            c -= Vec2(static_cast<float>(offsetX_), static_cast<float>(offsetY_));
    }
    map_ = std::make_unique<GridGraph>(gridWith, gridHeight);
    offsetX_ = -startX;
    offsetY_ = -startY;
    for (Vec2& c : walls_)
        c = ToGrid(c);
    for (Vec2& c : forests_)
        c = ToGrid(c);
    map_->SetWalls(std::move(walls_));
    map_->SetForests(std::move(forests_));
    walls_.clear();
    forests_.clear();
    isInited_ = true;
    Log::Info("MAP: ", map_->Width(), " ", map_->Height());
}

Node* AIPathfinder::NodeAt(Vec3 p) {
    Vec2 cell(RoundHalfEven(p.x + static_cast<float>(offsetX_)),
              RoundHalfEven(p.z + static_cast<float>(offsetY_)));
    if (!map_->InBounds(cell))
        return nullptr;
    return &map_->Grid(static_cast<int>(cell.x), static_cast<int>(cell.y));
}

bool AIPathfinder::getPath(Vec3 from, Vec3 to, std::vector<Vec3>& path) {
    path.clear();
    Node* start = map_ ? NodeAt(from) : nullptr;
    Node* goal = map_ ? NodeAt(to) : nullptr;
    if (start && goal)
        search_.Search(*map_, *start, *goal, nodes_);
    auto world = [&](const Node& n) {
        return Vec3(n.Position.x - static_cast<float>(offsetX_), spawnPositionY,
                    n.Position.y - static_cast<float>(offsetY_));
    };
    if (!start || !goal || nodes_.empty() ||
        Distance(world(*nodes_.back()), to) > kTargetTolerance) {
        Log::Info("PATH IS NULL");
        nodes_.clear();
        return false;
    }
    path.reserve(nodes_.size());
    for (const Node* n : nodes_)
        path.push_back(world(*n));
    return true;
}

std::optional<std::vector<Vec3>> AIPathfinder::getPath(Vec3 from, Vec3 to) {
    std::vector<Vec3> path;
    if (!getPath(from, to, path))
        return std::nullopt;
    return path;
}

}  // namespace vh
