#include "engine/physics/raycast_hit.h"

#include "engine/physics/collider.h"

namespace vh {

Rigidbody* RaycastHit::rigidbody() const {
    return collider ? collider->attachedRigidbody() : nullptr;
}

Transform* RaycastHit::transform() const {
    return collider ? &collider->transform() : nullptr;
}

}  // namespace vh
