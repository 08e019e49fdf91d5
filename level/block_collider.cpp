#include "level/block_collider.h"

#include "engine/core/game_object.h"
#include "engine/physics/box_collider.h"

namespace vh {

void AddBlockCollider(GameObject& root, Vec3 center, Vec3 size, bool solid) {
    auto* collider = root.AddComponent<BoxCollider>();
    collider->SetCenter(center);
    collider->SetSize(size);
    collider->SetIsTrigger(!solid);
}

}  // namespace vh
