/*
 * Ties a collider's life to a physics world: enabling registers it with its scene's world,
 * disabling or destroying unregisters it. Changes of shape or trigger flag are passed on while
 * world_ is set; otherwise they are only stored.
 */
#include "engine/physics/collider.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/physics/collider_geometry.h"
#include "engine/physics/physics_world.h"

namespace vh {

void Collider::SetIsTrigger(bool trigger) {
    if (isTrigger_ == trigger)
        return;
    isTrigger_ = trigger;
    if (world_)
        world_->Reshape(*this);
}

Rigidbody* Collider::attachedRigidbody() const {
    return world_ ? world_->AttachedRigidbody(*this) : nullptr;
}

Bounds Collider::bounds() const {
    Vec3 lc, ls;
    LocalBox(&lc, &ls);
    physics_detail::UprightBox box = physics_detail::WorldBox(*this, lc, ls);
    // Footprint of the turned box: at yaw 90, c is 0 and s is 1, so half.x and half.z trade
    // places.
    float c = std::fabs(std::cos(box.yaw * kDeg2Rad)), s = std::fabs(std::sin(box.yaw * kDeg2Rad));
    return {box.center,
            {c * box.half.x + s * box.half.z, box.half.y, s * box.half.x + c * box.half.z}};
}

void Collider::GeometryChanged() {
    if (world_)
        world_->GeometryChanged(*this);
}

void Collider::OnEnable() {
    PhysicsWorld::Of(scene()).Register(*this);
}

void Collider::OnDisable() {
    if (world_)
        world_->Unregister(*this);
}

void Collider::OnDestroy() {
    if (world_)
        world_->Unregister(*this);
}

}  // namespace vh
