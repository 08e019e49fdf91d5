#pragma once
// StuckWatch: watches the enemy tanks of a running battle for one that stays in the same cell too
// long. After every frame it notes each live enemy's cell; a tank's stay in a cell starts again
// when it moves to another cell, and time during which it is frozen (a Clock) or walled in on all
// four sides (each neighbour outside the playfield, or a wall of the path grid, metal or water,
// that still stands) does not count, since such a tank cannot move. Stays longer than the limit
// are kept, with the cell and the game seconds they ran from and to.
//
// `varnhold --battle ... --watch-stuck SECONDS` prints what it found on standard error.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "level/level_cell.h"

namespace vh {

class EnemyTank;
class Scene;

class StuckWatch {
  public:
    struct Stay {
        int enemy = 0;  // the enemies are numbered 1, 2, ... as they are first seen
        LevelCell cell;
        double from = 0, to = 0;  // game seconds
        double seconds() const { return to - from; }
    };

    explicit StuckWatch(double limitSeconds) : limit_(limitSeconds) {}

    // Notes where every live enemy of `scene` stands at game time `now`.
    void Observe(Scene& scene, double now);

    // Stays longer than the limit, in the order they passed it (each grows while it lasts).
    const std::vector<Stay>& overLimit() const { return over_; }
    // The longest counted stay of any enemy so far (enemy 0 when none was seen).
    const Stay& longest() const { return longest_; }
    int enemiesSeen() const { return next_ - 1; }
    double limit() const { return limit_; }

    // Lines for standard error: one per stay over the limit, then one with the longest stay.
    std::string Report() const;

  private:
    struct Tracked {
        Stay stay;
        int over = -1;  // index in over_ once the stay passed the limit
        bool seen = false;
    };
    double limit_;
    int next_ = 1;
    std::unordered_map<const EnemyTank*, Tracked> tracked_;
    std::vector<Stay> over_;
    Stay longest_;
};

}  // namespace vh
