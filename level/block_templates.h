#pragma once
// BlockTemplates: the object templates of the catalogue's blocks, built from its looks. Each
// look registers two templates: its name (game and snapshot scenes) and its name + "Editor"
// (level editor). An object is a root at the cell centre (the level places it at height
// spawnPositionY, 0.5 for a unit block) with the look's tag and the "Obstacles" layer, a box
// collider of one cell across and the look's height, and its picture: one box, or for a brick
// 16 quarter-cell parts under a BlockVariations component with the catalogue's variations.
// The spawn point look also carries SpawnPointValues, its editable parameters with the ranges and
// template values the catalogue lists for the look; the battle and the editor may register richer
// templates under the same names afterwards.

#include "engine/core/component.h"
#include "level/editable_parameters.h"
#include "level/object_container.h"

namespace vh {

class BlockTemplates {
public:
    static constexpr const char* kEditorSuffix = "Editor";
    static constexpr const char* kObstacleLayer = "Obstacles";
    // Registers every look of `catalogue` (replacing earlier registrations of the same names).
    static void Register(const ObjectContainer& catalogue);
};

// The editable parameters of a spawn point built from the catalogue's look.
class SpawnPointValues : public Component, public EditableParameters {};

}  // namespace vh
