#pragma once
// Rigidbody: makes its object, and the colliders on it and below it, one moving body.
//
// Dynamic (the default): moved by its velocity, forces and contacts, and its pose written back
// to the transform after each step; the physics turns it only about y (the only turn on the
// ground plane), and freezeRotation stops even that, which is what tanks want. Kinematic: moved
// only by us, through MovePosition/MoveRotation (which sweep its triggers and push dynamic
// bodies) or its velocity; contacts never move it.
//
// Velocities and forces live on the ground plane: their y is dropped. The transform's height
// is never changed by physics. Setting the transform directly teleports the body at the next
// sync. Values set before the world has made the body are kept and applied when it does.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class PhysicsWorld;

enum class ForceMode {
    kForce,           // mass * distance / s^2, over one fixed step
    kAcceleration,    // distance / s^2, over one fixed step, whatever the mass
    kImpulse,         // mass * distance / s, at once
    kVelocityChange,  // distance / s, at once, whatever the mass
};

class Rigidbody : public Component {
  public:
    bool isKinematic() const { return isKinematic_; }
    void SetIsKinematic(bool kinematic);
    float mass() const { return mass_; }
    // Masses not above 0 are refused.
    void SetMass(float mass);
    // Velocity lost per second, linear and turning (Box2D damping). Default 0 and 0.05.
    float drag() const { return drag_; }
    void SetDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float drag);
    bool freezeRotation() const { return freezeRotation_; }
    void SetFreezeRotation(bool freeze);

    // World units per second on the ground plane (y is 0).
    Vec3 velocity() const;
    void SetVelocity(Vec3 v);
    // Degrees per second about +y, as (0, w, 0).
    Vec3 angularVelocity() const;
    void SetAngularVelocity(Vec3 degreesPerSecond);
    void AddForce(Vec3 force, ForceMode mode = ForceMode::kForce);

    // The body's pose: after MovePosition/MoveRotation, the pose it is moving to.
    Vec3 position() const;
    Quat rotation() const;
    // Moves a kinematic body to `position` during the next step (a dynamic one is placed
    // there). The transform follows at once, so code that reads it in the same frame sees the
    // move; the body gets there during the step, pushing and sweeping on its way.
    void MovePosition(Vec3 position);
    // The same for the rotation; only the turn about y reaches the body.
    void MoveRotation(Quat rotation);

    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class PhysicsWorld;
    void Apply();  // pushes the settings to the body, when there is one

    bool isKinematic_ = false;
    float mass_ = 1;
    float drag_ = 0;
    float angularDrag_ = 0.05f;
    bool freezeRotation_ = false;
    Vec3 pendingVelocity_;
    float pendingAngular_ = 0;
    bool sleepPending_ = false;
    PhysicsWorld* world_ = nullptr;  // set while registered
    int slot_ = -1;
};

}  // namespace vh
