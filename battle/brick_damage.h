#pragma once
// BrickDamage: what a bullet's hit does to a block. A brick is 16 quarter-cell parts (4 x 4); a
// hit knocks out the parts nearest the side the bullet came from, two quarter-cell layers deep
// (half a brick), across the bullet's width. A second hit from the same side takes the rest, a
// hit from another side bites into that side. The brick's collider shrinks to the parts left
// standing, so a tank can drive into the cleared half; when no part is left the block is gone
// and leaves the enemies' path grid. Metal (and the other blocks) go whole.
//
// Conventions: one world unit per cell; `direction` is the bullet's flight on the ground plane
// (a unit vector along x or z), `halfWidth` half the bullet's reach across it.

#include "engine/core/math.h"

namespace vh {

class GameObject;

struct BrickDamage {
    static constexpr int kLayersPerHit = 2;

    // Knocks parts out of `brick` for a bullet at `bulletPosition` flying along `direction`.
    // Returns the number of parts removed; destroys the block when none remain.
    static int Hit(GameObject& brick, Vec3 bulletPosition, Vec3 direction, float halfWidth);
    // Destroys a whole block (metal, a brick taken out at once) and frees its path-grid cell.
    static void DestroyBlock(GameObject& block);
    // Shrinks a brick's collider to the parts standing (a half brick stops tanks only where it
    // is drawn) and shows them; destroys the block when none stand. Returns whether the block
    // remains.
    static bool FitCollider(GameObject& brick);
    // The parts still standing of a brick (bit i = part i), 0 for other blocks.
    static uint32_t PartsLeft(const GameObject& brick);
};

}  // namespace vh
