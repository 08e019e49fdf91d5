#pragma once
// BrickDamage: what a bullet's hit does to a block. A bullet takes out the block it hits whole,
// and every block of its kind across the bullet's width (Bullet): a brick, whatever parts it is
// drawn with, goes at once, and so does metal for a bullet that may break it. A block taken out
// throws its debris and is gone for the rest of the battle.
//
// A brick is 16 quarter-cell parts (4 x 4, BlockVariations); its variation decides only which
// of them are drawn: its collider is its template's, the whole cell, whatever its shape.

#include <cstdint>

#include "engine/core/math.h"

namespace vh {

class GameObject;

struct BrickDamage {
    // Takes out a whole block for a bullet's hit: its debris at the middle of what is drawn of
    // it, then DestroyBlock. A block already destroyed is left alone.
    static void KnockOut(GameObject& block);
    // Destroys a whole block without its debris; its cell stays in the path grid.
    static void DestroyBlock(GameObject& block);
    // The middle of the parts a brick draws on the ground plane (at the parts' height); the
    // block's position for other blocks.
    static Vec3 DrawnCenter(const GameObject& block);
    // The parts still standing of a brick (bit i = part i), 0 for other blocks.
    static uint32_t PartsLeft(const GameObject& brick);
};

}  // namespace vh
