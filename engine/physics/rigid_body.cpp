#include "engine/physics/rigid_body.h"

#include "engine/core/transform.h"
#include "engine/physics/physics_world.h"

namespace vh {

void Rigidbody::SetIsKinematic(bool kinematic) {
    isKinematic_ = kinematic;
    Apply();
}
void Rigidbody::SetMass(float mass) {
    if (!(mass > 0))
        return;
    mass_ = mass;
    Apply();
}
void Rigidbody::SetDrag(float drag) {
    drag_ = drag < 0 ? 0 : drag;
    Apply();
}
void Rigidbody::SetAngularDrag(float drag) {
    angularDrag_ = drag < 0 ? 0 : drag;
    Apply();
}
void Rigidbody::SetFreezeRotation(bool freeze) {
    freezeRotation_ = freeze;
    Apply();
}
void Rigidbody::Apply() {
    if (world_)
        world_->ApplySettings(*this);
}

Vec3 Rigidbody::velocity() const {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{}) {
        Vec2 v = world_->space().Velocity(b);
        return {v.x, 0, v.y};
    }
    return pendingVelocity_;
}
void Rigidbody::SetVelocity(Vec3 v) {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{})
        world_->space().SetVelocity(b, {v.x, v.z});
    else
        pendingVelocity_ = {v.x, 0, v.z};
}
Vec3 Rigidbody::angularVelocity() const {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{})
        return {0, world_->space().AngularVelocity(b), 0};
    return {0, pendingAngular_, 0};
}
void Rigidbody::SetAngularVelocity(Vec3 degreesPerSecond) {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{})
        world_->space().SetAngularVelocity(b, degreesPerSecond.y);
    else
        pendingAngular_ = degreesPerSecond.y;
}

void Rigidbody::AddForce(Vec3 force, ForceMode mode) {
    if (isKinematic_)
        return;
    Vec2 f(force.x, force.z);
    BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{};
    if (!b) {
        // Before the body exists only the sudden kinds can be kept: as a starting velocity.
        if (mode == ForceMode::kImpulse)
            pendingVelocity_ += Vec3(f.x, 0, f.y) / mass_;
        if (mode == ForceMode::kVelocityChange)
            pendingVelocity_ += Vec3(f.x, 0, f.y);
        return;
    }
    PhysicsSpace& s = world_->space();
    switch (mode) {
        case ForceMode::kForce:
            s.AddForce(b, f);
            break;
        case ForceMode::kAcceleration:
            s.AddForce(b, f * mass_);
            break;
        case ForceMode::kImpulse:
            s.AddForce(b, f, true);
            break;
        case ForceMode::kVelocityChange:
            s.AddForce(b, f * mass_, true);
            break;
    }
}

Vec3 Rigidbody::position() const {
    return transform().position();
}
Quat Rigidbody::rotation() const {
    return transform().rotation();
}

void Rigidbody::MovePosition(Vec3 position) {
    if (world_)
        world_->Move(*this, &position, nullptr);
    else
        transform().SetPosition(position);
}
void Rigidbody::MoveRotation(Quat rotation) {
    if (world_)
        world_->Move(*this, nullptr, &rotation);
    else
        transform().SetRotation(rotation);
}

void Rigidbody::Sleep() {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{})
        world_->space().SetAwake(b, false);
    else
        sleepPending_ = true;
}
void Rigidbody::WakeUp() {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{})
        world_->space().SetAwake(b, true);
    else
        sleepPending_ = false;
}
bool Rigidbody::IsSleeping() const {
    if (BodyHandle b = world_ ? world_->BodyOf(*this) : BodyHandle{})
        return !world_->space().IsAwake(b);
    return sleepPending_;
}

void Rigidbody::OnEnable() {
    PhysicsWorld::Of(scene()).Register(*this);
}
void Rigidbody::OnDisable() {
    if (world_)
        world_->Unregister(*this);
}
void Rigidbody::OnDestroy() {
    if (world_)
        world_->Unregister(*this);
}

}  // namespace vh
