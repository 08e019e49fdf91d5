#pragma once
// Physics: the program-wide calls on physics, as game code uses them. Queries go to the
// physics world of the current scene (PhysicsWorld::current()); without one they find nothing.
// Layer settings (names, the collision matrix) are shared by every world: see layers.h.
//
// Conventions of every query: directions need not be normalised (zero finds nothing);
// distances are world units along the direction; hits come nearest first; colliders that are
// disabled, inactive or destroyed are never found. Rays and box casts do not report colliders
// they start inside (use OverlapBox for "what is here"); one they start touching is hit at
// distance 0. Queries are exact in 3D: a ray passes over a box whose heights it does not cross.
//
// Triggers: queries see trigger colliders unless told otherwise (queriesHitTriggers, default
// true), so "what stands in this cell" finds every block and a probe treats a tank's trigger
// volume as the tank. Pass QueryTriggerInteraction::kIgnore to look through them.

#include <limits>
#include <vector>

#include "engine/core/math.h"
#include "engine/physics/layers.h"
#include "engine/physics/raycast_hit.h"

namespace vh {

class Collider;

enum class QueryTriggerInteraction {
    kUseGlobal,  // as Physics::queriesHitTriggers says
    kIgnore,
    kCollide,
};

class Physics {
  public:
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    static bool queriesHitTriggers();
    static void SetQueriesHitTriggers(bool hit);

    // The collision matrix (see Layers): contacts and trigger reports between the two layers.
    static void IgnoreLayerCollision(int a, int b, bool ignore = true) {
        Layers::IgnoreCollision(a, b, ignore);
    }
    static bool GetIgnoreLayerCollision(int a, int b) { return !Layers::Collide(a, b); }

    // The nearest collider on the ray, if any within maxDistance.
    static bool Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit = nullptr,
                        float maxDistance = kInfinity,
                        LayerMask mask = LayerMask::DefaultRaycastLayers(),
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::kUseGlobal);
    // Every collider on the ray, nearest first.
    static std::vector<RaycastHit> RaycastAll(
        Vec3 origin, Vec3 direction, float maxDistance = kInfinity,
        LayerMask mask = LayerMask::DefaultRaycastLayers(),
        QueryTriggerInteraction triggers = QueryTriggerInteraction::kUseGlobal);
    // Colliders overlapping the box (centre, half extents, turned by `orientation` about y);
    // faces that only touch count. In creation order of their shapes.
    static std::vector<Collider*> OverlapBox(
        Vec3 center, Vec3 halfExtents, Quat orientation = Quat::Identity(),
        LayerMask mask = LayerMask::All(),
        QueryTriggerInteraction triggers = QueryTriggerInteraction::kUseGlobal);
    // The box moved along `direction`: the first collider it meets within maxDistance.
    static bool BoxCast(Vec3 center, Vec3 halfExtents, Vec3 direction, RaycastHit* hit = nullptr,
                        Quat orientation = Quat::Identity(), float maxDistance = kInfinity,
                        LayerMask mask = LayerMask::DefaultRaycastLayers(),
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::kUseGlobal);
    static std::vector<RaycastHit> BoxCastAll(
        Vec3 center, Vec3 halfExtents, Vec3 direction, Quat orientation = Quat::Identity(),
        float maxDistance = kInfinity, LayerMask mask = LayerMask::DefaultRaycastLayers(),
        QueryTriggerInteraction triggers = QueryTriggerInteraction::kUseGlobal);

    // Applies every transform change to the current world now (queries and steps do it too).
    static void SyncTransforms();
};

}  // namespace vh
