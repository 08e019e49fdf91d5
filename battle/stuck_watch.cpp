#include "battle/stuck_watch.h"

#include <cstdio>

#include "ai/ai_pathfinder.h"
#include "battle/enemy_tank.h"
#include "battle/game_controller.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "level/level_data_manager.h"

namespace vh {
namespace {

// True when none of the four neighbours of `cell` can be entered: each lies outside the path
// grid or is one of its walls whose block still stands (the grid keeps a wall shot away).
bool WalledIn(LevelCell cell) {
    AIPathfinder* p = AIPathfinder::Instance;
    GridGraph* grid = p != nullptr ? p->map() : nullptr;
    if (grid == nullptr)
        return false;
    GameController* gc = GameController::Instance;
    LevelDataManager* level = gc != nullptr ? gc->levelDataManager : nullptr;
    for (LevelCell d : {LevelCell(-1, 0), LevelCell(0, 1), LevelCell(1, 0), LevelCell(0, -1)}) {
        LevelCell next(cell.x + d.x, cell.z + d.z);
        int gx = next.x + p->offsetX(), gy = next.z + p->offsetY();
        if (gx < 0 || gy < 0 || gx >= grid->Width() || gy >= grid->Height())
            continue;
        if (!grid->IsWall(grid->IndexOf(grid->Grid(gx, gy))))
            return false;
        if (level != nullptr && level->getCellObject(next) == nullptr)
            return false;
    }
    return true;
}

}  // namespace

void StuckWatch::Observe(Scene& scene, double now) {
    for (auto& [tank, t] : tracked_)
        t.seen = false;
    for (EnemyTank* e : scene.FindObjectsOfType<EnemyTank>()) {
        if (!e->isAlive)
            continue;
        LevelCell cell(e->transform().position());
        auto [it, added] = tracked_.try_emplace(e);
        Tracked& t = it->second;
        t.seen = true;
        if (added) {
            t.stay = {next_++, cell, now, now};
            continue;
        }
        if (cell != t.stay.cell || e->isPaused || WalledIn(cell)) {
            // A new stay: the tank moved on, or it cannot move and this time does not count.
            t.stay = {t.stay.enemy, cell, now, now};
            t.over = -1;
            continue;
        }
        t.stay.to = now;
        if (t.stay.seconds() > longest_.seconds())
            longest_ = t.stay;
        if (t.stay.seconds() > limit_) {
            if (t.over < 0) {
                t.over = static_cast<int>(over_.size());
                over_.push_back(t.stay);
            }
            over_[static_cast<size_t>(t.over)] = t.stay;
        }
    }
    // Tanks destroyed or gone: forget them (a later tank may get the same address).
    std::erase_if(tracked_, [](const auto& entry) { return !entry.second.seen; });
}

std::string StuckWatch::Report() const {
    std::string text;
    char line[256];
    for (const Stay& s : over_) {
        std::snprintf(line, sizeof line,
                      "varnhold: stuck enemy %d in cell (%d, %d) for %.2f s, from %.2f s to %.2f "
                      "s of game time\n",
                      s.enemy, s.cell.x, s.cell.z, s.seconds(), s.from, s.to);
        text += line;
    }
    std::snprintf(line, sizeof line,
                  "varnhold: enemies watched %d, longest stay %.2f s (enemy %d in cell (%d, %d))\n",
                  enemiesSeen(), longest_.seconds(), longest_.enemy, longest_.cell.x,
                  longest_.cell.z);
    text += line;
    return text;
}

}  // namespace vh
