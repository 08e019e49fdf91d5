/*
 * Forwards the program-wide physics calls to the current scene's PhysicsWorld, which is looked up
 * anew for each call. With no current world a query returns false or an empty list, and
 * SyncTransforms does nothing. The only state held here is the global trigger setting, which is
 * stored and handed out; the queries pass their trigger argument on to the world unresolved.
 */
#include "engine/physics/physics.h"

#include "engine/physics/physics_world.h"

namespace vh {
namespace {
// One value for the whole program, so it does not change with the current world.
bool g_queriesHitTriggers = true;
}

bool Physics::queriesHitTriggers() {
    return g_queriesHitTriggers;
}
void Physics::SetQueriesHitTriggers(bool hit) {
    g_queriesHitTriggers = hit;
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance,
                      LayerMask mask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = PhysicsWorld::current();
    return w && w->Raycast(origin, direction, hit, maxDistance, mask, triggers);
}

std::vector<RaycastHit> Physics::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                            LayerMask mask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = PhysicsWorld::current();
    if (!w)
        return {};
    return w->RaycastAll(origin, direction, maxDistance, mask, triggers);
}

std::vector<Collider*> Physics::OverlapBox(Vec3 center, Vec3 halfExtents, Quat orientation,
                                           LayerMask mask, QueryTriggerInteraction triggers) {
    PhysicsWorld* w = PhysicsWorld::current();
    if (!w)
        return {};
    return w->OverlapBox(center, halfExtents, orientation, mask, triggers);
}

bool Physics::BoxCast(Vec3 center, Vec3 halfExtents, Vec3 direction, RaycastHit* hit,
                      Quat orientation, float maxDistance, LayerMask mask,
                      QueryTriggerInteraction triggers) {
    // Gathers every hit and takes the first, so it relies on BoxCastAll putting the nearest hit
    // first. On a miss *hit keeps its old contents.
    std::vector<RaycastHit> hits =
        BoxCastAll(center, halfExtents, direction, orientation, maxDistance, mask, triggers);
    if (hits.empty())
        return false;
    if (hit)
        *hit = hits.front();
    return true;
}

std::vector<RaycastHit> Physics::BoxCastAll(Vec3 center, Vec3 halfExtents, Vec3 direction,
                                            Quat orientation, float maxDistance, LayerMask mask,
                                            QueryTriggerInteraction triggers) {
    PhysicsWorld* w = PhysicsWorld::current();
    if (!w)
        return {};
    return w->BoxCastAll(center, halfExtents, direction, orientation, maxDistance, mask, triggers);
}

void Physics::SyncTransforms() {
    if (PhysicsWorld* w = PhysicsWorld::current())
        w->SyncTransforms();
}

}  // namespace vh
