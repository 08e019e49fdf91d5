#pragma once
// Private to engine/physics. Where a collider's box lies in the world, as an upright box on the
// ground plane: centre, half extents (across, height, along) and the yaw of its "along" axis.

#include "engine/core/math.h"

namespace vh {

class Collider;
class Transform;

namespace physics_detail {

struct UprightBox {
    Vec3 center;
    Vec3 half;      // x: across, y: height, z: along the yawed axis
    float yaw = 0;  // degrees; turns +z towards +x
};

// The turn about y of a rotation: the heading of its forward axis (of its up axis when forward
// points straight up or down).
float YawOf(Quat rotation);

// The collider's box from its transform now. A box turned only about y (or laid on a side) is
// exact; other tilts give the upright box around it.
UprightBox WorldBox(const Collider& collider, Vec3 localCenter, Vec3 localSize);

}  // namespace physics_detail
}  // namespace vh
