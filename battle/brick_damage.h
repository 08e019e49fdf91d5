#pragma once
// BrickDamage: what a bullet's hit does to a block. A bullet takes out the block it hits whole,
// and every block of its kind across the bullet's width (Bullet): a brick, whatever parts it is
// drawn with, goes at once, and so does metal for a bullet that may break it. A block taken out
// throws its debris and is gone for the rest of the battle.
//
// A brick is 16 quarter-cell parts (4 x 4, BlockVariations); its variation decides only which
// of them are drawn, and its collider is fitted round those when the battle is built, so a
// tank and a bullet meet the brick where it is drawn.

#include <cstdint>

namespace vh {

class GameObject;

struct BrickDamage {
    // Takes out a whole block for a bullet's hit: its debris at the middle of its collider,
    // then DestroyBlock. A block already destroyed is left alone.
    static void KnockOut(GameObject& block);
    // Destroys a whole block without its debris and frees its path-grid cell.
    static void DestroyBlock(GameObject& block);
    // Fits a brick's collider round the parts standing (a half brick stops tanks and bullets
    // only where it is drawn) and shows them; destroys the block when none stand. Returns
    // whether the block remains.
    static bool FitCollider(GameObject& brick);
    // The parts still standing of a brick (bit i = part i), 0 for other blocks.
    static uint32_t PartsLeft(const GameObject& brick);
};

}  // namespace vh
