#pragma once
// RaycastHit: what a ray or box cast met: the collider, the point where it met it, that face's
// normal and the distance travelled from the start.

#include "engine/core/math.h"

namespace vh {

class Collider;
class Rigidbody;
class Transform;

struct RaycastHit {
    Collider* collider = nullptr;
    Vec3 point;
    Vec3 normal;
    float distance = 0;

    // The body the collider moves with (nullptr for a static one) and the collider's transform.
    Rigidbody* rigidbody() const;
    Transform* transform() const;
};

}  // namespace vh
