#pragma once
// LevelGenerator: random levels for soak runs and tests. From one seed it makes the same level on
// every machine: walls and scattered blocks of brick, metal, water, forest and ice, one to four
// spawn points with parameters anywhere in their editor ranges (often right at an end), and a
// ground look. Some levels are hostile on purpose: their spawn points store values that are not
// finite, out of range, too few, too many or not a list at all, which the game must take as the
// spawn point's defaults.
//
// Every spawn point can reach the base over cells the enemies' path grid lets them enter (metal
// and water are walls, everything else is open; bricks cost more but can be shot away): the
// generator checks this with a grid search over the playfield the level's cells make, and where
// a spawn point is cut off it clears the fewest walls between it and the base.
//
// The cells the editor never paints (the base, its barrier and the player's start) stay empty.

#include <cstdint>
#include <string>
#include <vector>

#include "level/level_cell.h"
#include "level/level_folder.h"

namespace vh {

class ObjectContainer;

struct LevelGeneratorOptions {
    enum class Hostile { Sometimes, Always, Never };
    Hostile hostile = Hostile::Sometimes;  // Sometimes: one level in four
    bool noSpawnPoints = false;            // a level without any spawn point
    bool noTanks = false;                  // spawn points that send no tanks (count 0)
};

struct GeneratedLevel {
    LevelContents contents;
    std::vector<LevelCell> spawnPoints;
    bool hostile = false;  // some spawn point stores values the game must replace
    int carvedWalls = 0;   // walls cleared so that every spawn point reaches the base
};

class LevelGenerator {
  public:
    static GeneratedLevel Generate(uint64_t seed, const LevelGeneratorOptions& options = {});
    // Generates and saves the level into `folder`; false with `error` when it cannot be written.
    static bool Write(const std::string& folder, uint64_t seed,
                      const LevelGeneratorOptions& options, GeneratedLevel* level,
                      std::string* error);
    // The spawn points of `cells` that cannot reach the base (0, 0) without crossing metal or
    // water or leaving the playfield the cells make; empty when all of them can.
    static std::vector<LevelCell> CutOffSpawnPoints(const CellMap& cells);
};

}  // namespace vh
