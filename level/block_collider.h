#pragma once
// The box collider of a catalogue block, kept in a file of its own so the block builders that
// draw need not see the physics headers.

#include "engine/core/math.h"

namespace vh {

class GameObject;

// Adds a box collider of `size` around `center` (object space). A block that does not stop tanks
// gets a trigger collider, which cell queries still find.
void AddBlockCollider(GameObject& root, Vec3 center, Vec3 size, bool solid);

}  // namespace vh
