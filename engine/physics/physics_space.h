#pragma once
// PhysicsSpace: the simulation behind a scene's physics, with plain handles and no knowledge of
// GameObjects (PhysicsWorld maps components onto it). It wraps a Box2D world whose x-y plane is
// our ground plane x-z: a position (x, z) here is Box2D's (x, y), and a yaw in degrees turns +z
// towards +x, as rotations about +y do in the transform.
//
// Bodies are static (never move by themselves), kinematic (moved by us, push dynamic bodies) or
// dynamic (moved by velocity, forces and contacts). Each shape is a box on one body: a
// rectangle on the ground plane plus a height range that only queries look at; contacts and
// triggers happen on the ground plane. There is no gravity: the plane is seen from above.
//
// Triggers are shapes that make no contacts. After each Step the space works out which shapes
// every trigger overlaps, itself, for all body kinds (Box2D makes no contacts between two
// non-dynamic bodies, and a kinematic bullet must still notice a static brick). A trigger that
// moves during the step counts everything its path crossed, so a fast bullet cannot pass
// through a thin wall between two steps. Only pairs with a body that moved or changed in the
// step (made, reshaped, re-layered, teleported) are tested again; the overlaps between still
// bodies carry on, so a field of still blocks and triggers costs nothing per step.
//
// Not thread-safe; every call on the main thread. No call is allowed while Step runs.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/math.h"

namespace vh {

// Handles: 0 is none. A handle stays invalid once its body or shape is destroyed, also after the
// slot is reused.
struct BodyHandle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const BodyHandle&) const = default;
};
struct ShapeHandle {
    uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const ShapeHandle&) const = default;
};

enum class BodyKind { kStatic, kKinematic, kDynamic };

struct BodyDef {
    BodyKind kind = BodyKind::kStatic;
    Vec2 position;  // ground-plane (x, z)
    float yaw = 0;  // degrees about +y
    bool fixedRotation = false;
    float mass = 1;        // dynamic bodies; whatever the shapes' sizes
    float linearDrag = 0;  // velocity loss per second (Box2D linear damping)
    float angularDrag = 0.05f;
    void* user = nullptr;
};

struct ShapeDef {
    Vec2 center;               // in the body's frame, ground-plane (x, z)
    Vec2 halfExtents;          // along the box's own x and z; each above 0
    float yaw = 0;             // degrees, relative to the body
    float minY = 0, maxY = 0;  // world heights, for queries
    int layer = 0;
    bool isTrigger = false;
    void* user = nullptr;
};

struct ShapeHit {
    ShapeHandle shape;
    Vec3 point;   // where the ray or box meets the shape
    Vec3 normal;  // the shape's face normal there
    float distance = 0;
};

struct QueryFilter {
    uint32_t layerMask = 0xFFFFFFFFu;
    bool hitTriggers = false;
};

// One change of a trigger overlap, from the last Step. `a` and `b` are the two shapes (at least
// one is a trigger).
struct TriggerEvent {
    enum class Kind { kEnter, kStay, kExit };
    Kind kind;
    ShapeHandle a, b;
};

class PhysicsSpace {
  public:
    PhysicsSpace();
    ~PhysicsSpace();
    PhysicsSpace(const PhysicsSpace&) = delete;
    PhysicsSpace& operator=(const PhysicsSpace&) = delete;

    BodyHandle CreateBody(const BodyDef& def);
    // Destroys the body and its shapes; their trigger partners are appended to `exits` as
    // pairs (the destroyed shape first), so the caller can report the exits.
    void DestroyBody(BodyHandle body, std::vector<TriggerEvent>* exits = nullptr);
    bool IsValid(BodyHandle body) const;

    // Adds a box to `body`. Returns none when the body is invalid or an extent is not above 0.
    ShapeHandle CreateShape(BodyHandle body, const ShapeDef& def);
    // Destroys the shape; see DestroyBody for `exits`.
    void DestroyShape(ShapeHandle shape, std::vector<TriggerEvent>* exits = nullptr);
    bool IsValid(ShapeHandle shape) const;

    BodyHandle ShapeBody(ShapeHandle shape) const;
    void* ShapeUser(ShapeHandle shape) const;
    void* BodyUser(BodyHandle body) const;
    bool IsTrigger(ShapeHandle shape) const;
    int ShapeLayer(ShapeHandle shape) const;
    void SetShapeLayer(ShapeHandle shape, int layer);
    void SetShapeHeights(ShapeHandle shape, float minY, float maxY);
    // Reshapes the box in place (center and yaw in the body's frame); its trigger overlaps
    // carry on. Extents not above 0 are refused.
    void SetShapeBox(ShapeHandle shape, Vec2 center, Vec2 halfExtents, float yaw);
    // The shape's world corners (4) on the ground plane; returns how many were written.
    int ShapeCorners(ShapeHandle shape, Vec2 out[4]) const;

    // Teleports the body (no sweep, no push); contacts update on the next step.
    void SetPose(BodyHandle body, Vec2 position, float yaw);
    Vec2 Position(BodyHandle body) const;
    float Yaw(BodyHandle body) const;
    // A kinematic (or dynamic) body reaches this pose by the end of the next step, moving
    // through the step so it pushes dynamic bodies and sweeps its triggers. Later calls before
    // the step replace earlier ones.
    void MoveTo(BodyHandle body, Vec2 position, float yaw);

    BodyKind Kind(BodyHandle body) const;
    void SetKind(BodyHandle body, BodyKind kind);
    Vec2 Velocity(BodyHandle body) const;
    void SetVelocity(BodyHandle body, Vec2 velocity);
    float AngularVelocity(BodyHandle body) const;  // degrees per second about +y
    void SetAngularVelocity(BodyHandle body, float degreesPerSecond);
    // A force for the next step only (Newtons on `mass`), or an impulse that changes the
    // velocity at once. Dynamic bodies only.
    void AddForce(BodyHandle body, Vec2 force, bool impulse = false);
    void SetMass(BodyHandle body, float mass);
    void SetDrag(BodyHandle body, float linear, float angular);
    void SetFixedRotation(BodyHandle body, bool fixed);
    void SetAwake(BodyHandle body, bool awake);
    bool IsAwake(BodyHandle body) const;

    // Advances the simulation by dt seconds, then derives the trigger overlaps.
    void Step(float dt);
    // The trigger changes of the last step: every exit, then every enter (earliest along a
    // moving trigger's path first), then every stay.
    const std::vector<TriggerEvent>& events() const { return events_; }
    // Whether the two shapes overlapped as triggers at the last step (and still exist).
    bool Touching(ShapeHandle a, ShapeHandle b) const;
    // For checking: every trigger is tested against everything near it at each step, as if
    // everything had moved. The events come out the same, only slower on a big field.
    void SetTriggersFromScratch(bool on);

    // Ray casts: from `origin` along `direction` (normalised here; zero finds nothing) for at
    // most maxDistance. Exact in 3D: a ray passes over a shape whose heights it does not cross.
    // A shape that contains the origin is not hit. Touching a face counts.
    bool Raycast(Vec3 origin, Vec3 direction, float maxDistance, QueryFilter filter,
                 ShapeHit* hit) const;
    // Every hit, nearest first.
    void RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, QueryFilter filter,
                    std::vector<ShapeHit>* hits) const;
    // Shapes overlapping the box (center, half extents, yaw about y), by handle order. Faces
    // that only touch count.
    void OverlapBox(Vec3 center, Vec3 halfExtents, float yaw, QueryFilter filter,
                    std::vector<ShapeHandle>* shapes) const;
    // Moves the box along `direction` for at most maxDistance: every shape it meets, nearest
    // first. Shapes it overlaps where it starts are left out (ask OverlapBox for those).
    void BoxCastAll(Vec3 center, Vec3 halfExtents, float yaw, Vec3 direction, float maxDistance,
                    QueryFilter filter, std::vector<ShapeHit>* hits) const;
    bool BoxCast(Vec3 center, Vec3 halfExtents, float yaw, Vec3 direction, float maxDistance,
                 QueryFilter filter, ShapeHit* hit) const;

    size_t bodyCount() const;
    size_t shapeCount() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<TriggerEvent> events_;
};

}  // namespace vh
