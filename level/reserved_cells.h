#pragma once
// ReservedCells: the cells every level shares and no level file decides: the player's base at
// (0, 0), the brick wall around it and the player's start (-2, 0). The scenes place the base and
// its wall from their own lists on every load, and the player's tank starts on (-2, 0); the
// editor never paints any of them, and loading drops whatever a level file holds there.

#include <string>

#include "level/level_cell.h"

namespace vh {

struct ReservedCells {
    static constexpr LevelCell kBase{0, 0};
    static constexpr LevelCell kPlayerStart{-2, 0};
    // The base's wall, in the order the scenes place it.
    static constexpr LevelCell kBaseWall[] = {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}};
    static constexpr LevelCell kAll[] = {{0, 0},  {1, 0},  {-1, 0}, {0, 1},
                                         {1, 1},  {-1, 1}, {-2, 0}};

    static constexpr bool Contains(LevelCell cell) {
        for (LevelCell c : kAll)
            if (c == cell)
                return true;
        return false;
    }

    // What the cell is in every level ("the base", "the base's wall", "the player's start"), or
    // "" for a cell that is not reserved.
    static std::string Role(LevelCell cell) {
        if (cell == kBase)
            return "the base";
        if (cell == kPlayerStart)
            return "the player's start";
        return Contains(cell) ? "the base's wall" : "";
    }
};

}  // namespace vh
