/*
 * Keeps a box's size and centre in object space and tells the physics world after each change of
 * either.
 */
#include "engine/physics/box_collider.h"

#include <cmath>

namespace vh {

void BoxCollider::SetSize(Vec3 size) {
    size_ = {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
    GeometryChanged();
}

void BoxCollider::SetCenter(Vec3 center) {
    center_ = center;
    GeometryChanged();
}

void BoxCollider::LocalBox(Vec3* center, Vec3* size) const {
    *center = center_;
    *size = size_;
}

}  // namespace vh
