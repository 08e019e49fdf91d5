#pragma once
// PhysicsWorld: a scene's physics, the scene system that maps colliders and rigid bodies onto a
// PhysicsSpace. Made on first use by PhysicsWorld::Of(scene) (colliders and bodies do that
// themselves), it lives as long as its scene.
//
// Each fixed step, after every component's FixedUpdate: transforms that changed are synced to
// the bodies (the world watches the transforms of its colliders, so only those that moved or
// changed layer are looked at, and a version counter says whether they still differ), the
// space steps,
// the poses of moving bodies are written back to their transforms (x, z and the turn about y;
// the height stays), and the trigger changes of the step are delivered: every exit, then every
// enter, then every stay. Callbacks may destroy objects, disable colliders or deactivate
// objects; events about colliders that are gone by then are dropped.
//
// Queries (see Physics for their conventions) see the world as the transforms are now: they
// sync first when anything moved. Main thread only.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/scene_system.h"
#include "engine/core/transform.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_space.h"

namespace vh {

class Collider;
class GameObject;
class Rigidbody;
class Scene;
class Transform;

class PhysicsWorld : public SceneSystem, private Transform::Watcher {
  public:
    PhysicsWorld();
    ~PhysicsWorld() override;

    // The scene's world, made if it has none.
    static PhysicsWorld& Of(Scene& scene);
    // The world of the running application's active scene; without one, the world made most
    // recently of those still alive; nullptr when there is none.
    static PhysicsWorld* current();

    void FixedStep(float dt) override;
    void OnComponentDestroyed(Component& component) override;

    bool Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance, LayerMask mask,
                 QueryTriggerInteraction triggers);
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                       LayerMask mask, QueryTriggerInteraction triggers);
    std::vector<Collider*> OverlapBox(Vec3 center, Vec3 halfExtents, Quat orientation,
                                      LayerMask mask, QueryTriggerInteraction triggers);
    std::vector<RaycastHit> BoxCastAll(Vec3 center, Vec3 halfExtents, Vec3 direction,
                                       Quat orientation, float maxDistance, LayerMask mask,
                                       QueryTriggerInteraction triggers);

    // Applies pending colliders and bodies and every transform change now.
    void SyncTransforms();

    // The simulation underneath, for tests and tools; its shapes' user data are Collider*.
    PhysicsSpace& space() { return space_; }
    size_t colliderCount() const;
    size_t rigidbodyCount() const;

  private:
    friend class Collider;
    friend class Rigidbody;
    struct ColliderRec;
    struct BodyRec;
    struct Leave;  // a collider that left a trigger pair because its shape went away

    void Register(Collider& c);
    void Unregister(Collider& c);
    void Reshape(Collider& c);
    void GeometryChanged(Collider& c);
    Rigidbody* AttachedRigidbody(const Collider& c);
    void Register(Rigidbody& rb);
    void Unregister(Rigidbody& rb);
    void ApplySettings(Rigidbody& rb);
    BodyHandle BodyOf(const Rigidbody& rb) const;
    void Move(Rigidbody& rb, const Vec3* position, const Quat* rotation);

    void Sync(bool full);
    void PoseChanged(Transform& t) override;
    void LayerChanged(Transform& t) override;
    void TransformGone(Transform& t) override;
    void Watch(Collider& c);
    void Unwatch(Collider& c);
    void CollectSlots(const std::unordered_set<Transform*>& transforms);
    void MarkPending(int slot);
    bool BuildBody(int slot);  // false while its transform is not finite
    void BuildShape(int slot);
    int BodySlotFor(const Collider& c) const;
    void DropShape(int slot, std::vector<Leave>* leaves);
    void Resync(int slot);
    void WriteBack();
    void Dispatch(std::vector<TriggerEvent> events);
    void DeliverLeaves(std::vector<Leave> leaves);
    void Notify(Collider& self, GameObject* bodyObject, Collider& other, TriggerEvent::Kind kind);
    GameObject* BodyObject(const Collider& c) const;
    Collider* Live(ShapeHandle shape) const;   // the collider, unless it is destroyed
    Collider* Valid(ShapeHandle shape) const;  // the collider while its shape exists
    static uint8_t SideBit(ShapeHandle side, uint64_t key);
    QueryFilter Filter(LayerMask mask, QueryTriggerInteraction triggers) const;

    PhysicsSpace space_;
    std::vector<ColliderRec> colliders_;
    std::vector<int> freeColliders_;
    std::vector<BodyRec> bodies_;
    std::vector<int> freeBodies_;
    std::vector<int> pending_;  // collider slots to (re)build
    std::vector<int> pendingBodies_;
    std::vector<Leave> leaves_;
    std::unordered_map<uint64_t, uint8_t> told_;  // pair -> the sides told of its enter
    std::vector<int> scratch_;
    // Transforms of colliders that moved, or whose object changed layer, since the last sync;
    // colliders whose geometry changed.
    std::unordered_set<Transform*> posed_, layered_;
    std::vector<int> forced_;
    std::vector<int> syncSlots_;
    uint64_t seenVersion_ = 0;
    bool force_ = false;
};

}  // namespace vh
