#pragma once
// Collider: the base of every physics shape on a GameObject (BoxCollider is the one there is).
// A collider belongs to the nearest enabled Rigidbody on its object or above it, and moves with
// that body; without one it is static, and moving its transform moves it (the world re-syncs
// from the transform's version before each step and each query). Re-parenting it under
// another body moves it to that body.
//
// A trigger collider (isTrigger) blocks nothing; the physics world reports other colliders
// entering, staying in and leaving it, to the components of both objects (and of the
// Rigidbody's object when that is another one): OnTriggerEnter/Stay/Exit(Collider& other).
// Every pair of body kinds counts, static against static included.
//
// A collider takes part while it is enabled, its object is active in the hierarchy and neither
// is destroyed. Disabling it, deactivating its object or destroying it while it touches a
// trigger reports the exit at once, while both colliders are still valid; a destroyed one is
// gone from every report and query from the moment Destroy is called. Each side hears stays
// and the exit of a pair only after it heard the enter, and an inactive object hears nothing.

#include "engine/core/component.h"
#include "engine/physics/bounds.h"

namespace vh {

class PhysicsWorld;
class Rigidbody;

class Collider : public Component {
  public:
    bool isTrigger() const { return isTrigger_; }
    void SetIsTrigger(bool trigger);

    // The body this collider moves with, or nullptr for a static collider. Valid after the
    // world's next sync (any step or query).
    Rigidbody* attachedRigidbody() const;

    // The world-space box around the collider, from its transform now.
    Bounds bounds() const;

  protected:
    // The box in the object's own space: centre and full size (before the transform's scale).
    virtual void LocalBox(Vec3* center, Vec3* size) const = 0;
    // Tells the world that LocalBox changed.
    void GeometryChanged();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    friend class PhysicsWorld;
    bool isTrigger_ = false;
    PhysicsWorld* world_ = nullptr;  // set while registered
    int slot_ = -1;
};

}  // namespace vh
