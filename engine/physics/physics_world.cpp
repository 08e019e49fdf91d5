/*
 * Keeps a PhysicsSpace matched to the scene's Collider and Rigidbody components, and carries the
 * results back to transforms and trigger callbacks. Components register into slot-indexed records
 * and are merely queued there; Sync later builds bodies before shapes, pushes changed transforms
 * into the space, and last delivers the exits of shapes it dropped. FixedStep runs a full Sync,
 * steps the space, writes poses back and then dispatches the trigger events, in that order.
 * Queries run a lighter Sync first, so they see transforms changed since the last step. Transform
 * versions decide what is stale, and told_ remembers which side of a trigger pair has heard its
 * enter.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/physics/collider.h"
#include "engine/physics/collider_geometry.h"
#include "engine/physics/rigid_body.h"

namespace vh {
namespace {

// A fresh record in `records`: a freed slot when there is one, else a new one at the end.
template <class Rec>
int TakeSlot(std::vector<Rec>& records, std::vector<int>& freeSlots) {
    int slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        // Growing the vector can move the other records, so hold a slot number, not a record
        // reference, across a registration.
        slot = static_cast<int>(records.size());
        records.emplace_back();
    }
    records[slot] = Rec();
    return slot;
}

using physics_detail::UprightBox;
using physics_detail::WorldBox;
using physics_detail::YawOf;

// In order of creation; current() falls back on the newest. A function-local static exists by the
// time the first world registers itself.
std::vector<PhysicsWorld*>& Worlds() {
    static std::vector<PhysicsWorld*> worlds;
    return worlds;
}

bool Finite(Vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Near(float a, float b) {
    // The slack is absolute up to 1 and relative to `a` above it: 1e-6 at 0.2, but 5e-4 at 500. A
    // NaN never counts as near.
    return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(a));
}
bool Near(Vec2 a, Vec2 b) {
    return Near(a.x, b.x) && Near(a.y, b.y);
}
bool NearAngle(float a, float b) {
    // The remainder folds whole turns away, so 180 and -180 differ by 360, which becomes 0, and
    // count as equal.
    return std::fabs(std::remainder(a - b, 360.0f)) <= 1e-4f;
}

// The same key for either order: ids (7, 3) and (3, 7) both put 3 in the high half and 7 in the
// low one. SideBit depends on the smaller id being on top.
uint64_t PairKey(ShapeHandle a, ShapeHandle b) {
    uint32_t x = a.id, y = b.id;
    if (x > y)
        std::swap(x, y);
    return uint64_t(x) << 32 | y;
}

// Turns a ground-plane vector (x, z) by yaw degrees, +z towards +x.
Vec2 Turn(Vec2 v, float yaw) {
    // For example (0, 1) turned by 90 gives (1, 0). A world offset turned by minus a body's yaw is
    // that offset in the body's frame.
    float c = std::cos(yaw * kDeg2Rad), s = std::sin(yaw * kDeg2Rad);
    return {v.x * c + v.y * s, -v.x * s + v.y * c};
}

}  // namespace

// One slot per registered collider; a null `collider` marks a free slot. A built shape sits either
// on `ownBody` or on the body of slot `body`, not on both. `shape` is none while the collider
// waits to be built or its transform is not finite.
struct PhysicsWorld::ColliderRec {
    Collider* collider = nullptr;
    const Transform* xf = nullptr;  // the collider's, kept at hand for the version scan
    ShapeHandle shape;
    BodyHandle ownBody;  // the static body of a collider without a Rigidbody
    int body = -1;       // the BodyRec it moves with
    // The transform version the shape was last matched to; a different current version means it is
    // stale.
    uint64_t version = 0;
    int layer = 0;
    bool pending = false;
    Vec2 center, half;  // the shape as made, in its body's frame
    float yaw = 0, minY = 0, maxY = 0;
};

// One slot per registered Rigidbody; a null `rb` marks a free slot. `body` is none until BuildBody
// has succeeded.
struct PhysicsWorld::BodyRec {
    Rigidbody* rb = nullptr;
    BodyHandle body;
    uint64_t version = 0;  // of the transform, when last synced or written
    uint64_t moved = 0;    // of the transform, as MovePosition/MoveRotation left it
    bool pending = false;
    // Slots in colliders_ of the shapes on this body: BuildShape adds them and DropShape removes
    // them.
    std::vector<int> colliders;
};

// A trigger exit noted while a shape is dropped. Once the shape is gone neither the space nor the
// record can name its collider and body object, so they are kept here until DeliverLeaves runs.
struct PhysicsWorld::Leave {
    Collider* self;
    GameObject* bodyObject;
    ShapeHandle other;
    ShapeHandle selfShape;  // gone already; names the pair
};

PhysicsWorld::PhysicsWorld() {
    Worlds().push_back(this);
}

PhysicsWorld::~PhysicsWorld() {
    auto& w = Worlds();
    w.erase(std::remove(w.begin(), w.end(), this), w.end());
    // Normally every object is gone before the scene's systems; anything left must not call
    // back into a world that no longer exists.
    for (ColliderRec& r : colliders_)
        if (r.collider) {
            // Colliders on one object share the transform's watcher, so it is already cleared when
            // the second one comes round.
            if (r.collider->transform().watcher() == this)
                r.collider->transform().SetWatcher(nullptr);
            r.collider->world_ = nullptr;
            r.collider->slot_ = -1;
        }
    for (BodyRec& r : bodies_)
        if (r.rb) {
            r.rb->world_ = nullptr;
            r.rb->slot_ = -1;
        }
}

PhysicsWorld& PhysicsWorld::Of(Scene& scene) {
    return scene.AddSystem<PhysicsWorld>();
}

PhysicsWorld* PhysicsWorld::current() {
    // The running application's active scene first, so that a world made later in another
    // scene (the persistent one) does not take over the game's queries.
    if (Application* app = Application::Main())
        if (Scene* active = app->activeScene())
            if (PhysicsWorld* w = active->GetSystem<PhysicsWorld>())
                return w;
    return Worlds().empty() ? nullptr : Worlds().back();
}

size_t PhysicsWorld::colliderCount() const {
    return colliders_.size() - freeColliders_.size();
}
size_t PhysicsWorld::rigidbodyCount() const {
    return bodies_.size() - freeBodies_.size();
}

// ---- registration ---------------------------------------------------------------------------

void PhysicsWorld::Register(Collider& c) {
    // A collider belongs to one world at a time, so registering twice does nothing. The shape
    // itself is built at the next Sync.
    if (c.world_)
        return;
    const int slot = TakeSlot(colliders_, freeColliders_);
    colliders_[slot].collider = &c;
    c.world_ = this;
    c.slot_ = slot;
    Watch(c);
    MarkPending(slot);
}

void PhysicsWorld::Unregister(Collider& c) {
    if (c.world_ != this || c.slot_ < 0)
        return;
    int slot = c.slot_;
    std::vector<Leave> leaves;
    // Must come before world_ and slot_ are cleared, since DropShape finds the body object through
    // them.
    DropShape(slot, &leaves);
    colliders_[slot] = ColliderRec();
    freeColliders_.push_back(slot);
    c.world_ = nullptr;
    c.slot_ = -1;
    Unwatch(c);
    // Last, because the callbacks can call back into this world and must find the slot already
    // released.
    DeliverLeaves(std::move(leaves));
}

void PhysicsWorld::Reshape(Collider& c) {
    if (c.world_ != this)
        return;
    // Unlike GeometryChanged, this drops the shape and so ends its trigger pairs: partners that
    // heard the enter hear an exit now, and a new enter after a later step if the rebuilt shape
    // still overlaps them.
    std::vector<Leave> leaves;
    DropShape(c.slot_, &leaves);
    MarkPending(c.slot_);
    DeliverLeaves(std::move(leaves));
}

void PhysicsWorld::GeometryChanged(Collider& c) {
    if (c.world_ != this)
        return;
    // Version 0 makes the shape look stale, forced_ names the slot because posed_ may not, and
    // force_ makes Sync look even when no transform has changed. An existing shape is then updated
    // in place by Resync and keeps its overlaps.
    colliders_[c.slot_].version = 0;
    forced_.push_back(c.slot_);
    force_ = true;
}

Rigidbody* PhysicsWorld::AttachedRigidbody(const Collider& c) {
    if (c.world_ != this)
        return nullptr;
    // The link to a body is made when the shape is built, so anything pending has to be built
    // first. Sync can also run exit callbacks that unregister this collider, hence the second
    // check.
    Sync(false);
    if (c.world_ != this)
        return nullptr;
    int body = colliders_[c.slot_].body;
    return body >= 0 ? bodies_[body].rb : nullptr;
}

void PhysicsWorld::Register(Rigidbody& rb) {
    if (rb.world_)
        return;
    const int slot = TakeSlot(bodies_, freeBodies_);
    bodies_[slot].rb = &rb;
    bodies_[slot].pending = true;
    // Sync builds queued bodies before queued shapes, so the colliders marked below find their
    // body ready.
    pendingBodies_.push_back(slot);
    rb.world_ = this;
    rb.slot_ = slot;
    // Colliders already there (added before the body, or under it) now move with it.
    for (Collider* c : rb.gameObject().GetComponentsInChildren<Collider>())
        if (c->world_ == this)
            MarkPending(c->slot_);
}

void PhysicsWorld::Unregister(Rigidbody& rb) {
    if (rb.world_ != this || rb.slot_ < 0)
        return;
    int slot = rb.slot_;
    std::vector<Leave> leaves;
    // A copy, as DropShape removes each slot from the record's own list.
    std::vector<int> attached = bodies_[slot].colliders;
    for (int ci : attached) {
        DropShape(ci, &leaves);
        MarkPending(ci);  // static now, or under a body further up
    }
    // After the shapes are dropped, since their exits were collected there and this call collects
    // none.
    if (bodies_[slot].body)
        space_.DestroyBody(bodies_[slot].body);
    bodies_[slot] = BodyRec();
    freeBodies_.push_back(slot);
    rb.world_ = nullptr;
    rb.slot_ = -1;
    DeliverLeaves(std::move(leaves));
}

BodyHandle PhysicsWorld::BodyOf(const Rigidbody& rb) const {
    return rb.world_ == this ? bodies_[rb.slot_].body : BodyHandle{};
}

void PhysicsWorld::ApplySettings(Rigidbody& rb) {
    // None while the body still waits to be built. Nothing is lost then, because BuildBody reads
    // the same fields.
    BodyHandle b = BodyOf(rb);
    if (!b)
        return;
    space_.SetKind(b, rb.isKinematic_ ? BodyKind::kKinematic : BodyKind::kDynamic);
    space_.SetMass(b, rb.mass_);
    space_.SetDrag(b, rb.drag_, rb.angularDrag_);
    space_.SetFixedRotation(b, rb.freezeRotation_);
}

void PhysicsWorld::Move(Rigidbody& rb, const Vec3* position, const Quat* rotation) {
    Transform& t = rb.transform();
    // Colliders riding on the body that were in sync stay in sync when the move keeps the
    // height and the up axis, which spares re-measuring them (bullets move every frame).
    std::vector<int>& inSync = scratch_;
    // Colliders that were already stale are left out; stamping them below would hide a change that
    // Sync has yet to apply.
    inSync.clear();
    float y = t.position().y;
    Vec3 up = t.up();
    if (rb.world_ == this)
        for (int ci : bodies_[rb.slot_].colliders)
            if (colliders_[ci].version == colliders_[ci].collider->transform().version())
                inSync.push_back(ci);
    if (position && rotation)
        t.SetPositionAndRotation(*position, *rotation);
    else if (position)
        t.SetPosition(*position);
    else if (rotation)
        t.SetRotation(*rotation);
    if (rb.world_ != this)
        return;
    // Lets Sync tell this move from a teleport, as long as nothing changes the transform again
    // before then.
    bodies_[rb.slot_].moved = t.version();
    // Shapes are stored in the body's frame, so sliding or turning on the plane leaves their
    // records right. A new height or tilt changes what was measured, so those colliders stay stale
    // and Resync measures them again.
    if (t.position().y == y && t.up() == up)
        for (int ci : inSync)
            colliders_[ci].version = colliders_[ci].collider->transform().version();
}

// ---- syncing ----------------------------------------------------------------------------------

void PhysicsWorld::Watch(Collider& c) {
    c.transform().SetWatcher(this);
}

// Colliders on one object share a single watcher, so it is released only with the last of them in
// this world.
void PhysicsWorld::Unwatch(Collider& c) {
    Transform& t = c.transform();
    if (t.watcher() != this)
        return;
    for (Collider* other : c.gameObject().GetComponents<Collider>())
        if (other != &c && other->world_ == this)
            return;  // still watched for that one
    t.SetWatcher(nullptr);
    // The sets hold plain pointers that CollectSlots follows, so a transform no longer watched
    // must leave both.
    posed_.erase(&t);
    layered_.erase(&t);
}

void PhysicsWorld::PoseChanged(Transform& t) {
    // A set, so a transform that changes many times between two syncs is looked at once.
    posed_.insert(&t);
}
void PhysicsWorld::LayerChanged(Transform& t) {
    layered_.insert(&t);
}
void PhysicsWorld::TransformGone(Transform& t) {
    posed_.erase(&t);
    layered_.erase(&t);
}

// The slots of this world's colliders on the objects of `transforms`, into syncSlots_.
void PhysicsWorld::CollectSlots(const std::unordered_set<Transform*>& transforms) {
    // The set has no useful order and a slot may also be in forced_; Sync sorts the list and
    // removes duplicates.
    for (Transform* t : transforms)
        for (Collider* c : t->gameObject().GetComponents<Collider>())
            if (c->world_ == this && c->slot_ >= 0)
                syncSlots_.push_back(c->slot_);
}

void PhysicsWorld::MarkPending(int slot) {
    // The flag keeps a waiting slot from being queued twice; BuildShape clears it.
    if (colliders_[slot].pending)
        return;
    colliders_[slot].pending = true;
    pending_.push_back(slot);
}

// Returns false when the transform has NaN or infinite values. The record then stays pending, and
// Sync queues it again for its next run.
bool PhysicsWorld::BuildBody(int slot) {
    BodyRec& rec = bodies_[slot];
    Rigidbody& rb = *rec.rb;
    Transform& t = rb.transform();
    Vec3 p = t.position();
    if (!Finite(p) || !std::isfinite(YawOf(t.rotation())))
        return false;  // waits for a sound transform
    BodyDef def;
    def.kind = rb.isKinematic_ ? BodyKind::kKinematic : BodyKind::kDynamic;
    def.position = {p.x, p.z};
    def.yaw = YawOf(t.rotation());
    def.fixedRotation = rb.freezeRotation_;
    def.mass = rb.mass_;
    def.linearDrag = rb.drag_;
    def.angularDrag = rb.angularDrag_;
    def.user = &rb;
    rec.body = space_.CreateBody(def);
    // Velocities set on the component before its body existed take effect here.
    space_.SetVelocity(rec.body, {rb.pendingVelocity_.x, rb.pendingVelocity_.z});
    space_.SetAngularVelocity(rec.body, rb.pendingAngular_);
    // After the velocities, because in Box2D setting a velocity other than zero wakes the body.
    if (rb.sleepPending_)
        space_.SetAwake(rec.body, false);
    // Without this, Sync would take the new body for a stale one and teleport it to where it
    // already is.
    rec.version = t.version();
    rec.pending = false;
    return true;
}

int PhysicsWorld::BodySlotFor(const Collider& c) const {
    // The nearest enabled body on the object or above it.
    for (Transform* t = &c.transform(); t; t = t->parent())
        for (Rigidbody* rb : t->gameObject().GetComponents<Rigidbody>())
            if (rb->world_ == this)
                return rb->slot_;
    // No body: BuildShape then gives the collider a static one of its own.
    return -1;
}

// Expects the slot to hold no shape or body link, so callers run DropShape first. It can return
// without a shape; the collider then stays registered with `shape` none.
void PhysicsWorld::BuildShape(int slot) {
    ColliderRec& rec = colliders_[slot];
    Collider& c = *rec.collider;
    // Cleared even if the build fails below. The retry comes from a changed transform version, not
    // from the queue.
    rec.pending = false;

    int bodySlot = BodySlotFor(c);

    Vec3 lc, ls;
    c.LocalBox(&lc, &ls);
    UprightBox box = WorldBox(c, lc, ls);
    ShapeDef def;
    // CreateShape refuses extents that are not above 0, so a collider flat in x or z gets a half
    // extent of 1e-4. Heights may be flat and are left as they are.
    def.halfExtents = {std::max(box.half.x, 1e-4f), std::max(box.half.z, 1e-4f)};
    def.minY = box.center.y - box.half.y;
    def.maxY = box.center.y + box.half.y;
    def.layer = c.gameObject().layer();
    def.isTrigger = c.isTrigger_;
    def.user = &c;
    BodyHandle body;
    rec.xf = &c.transform();
    // Recorded ahead of the early returns, so that Sync can see when the transform has changed and
    // a retry is worthwhile.
    rec.version = rec.xf->version();
    if (!Finite(box.center) || !Finite(box.half) || !std::isfinite(box.yaw))
        return;  // tried again when the transform changes
    if (bodySlot >= 0) {
        BodyRec& br = bodies_[bodySlot];
        if (br.pending && !BuildBody(bodySlot))
            return;
        Transform& bt = br.rb->transform();
        Vec3 bp = bt.position();
        float byaw = YawOf(bt.rotation());
        // The box in the body's frame. With the body at (10, 0) and yaw 90, a box centred at (12,
        // 0) is offset by (2, 0), which turns by -90 into (0, 2): two units along the body's own
        // +z. A box yaw of 120 becomes 30.
        def.center = Turn({box.center.x - bp.x, box.center.z - bp.z}, -byaw);
        def.yaw = box.yaw - byaw;
        body = br.body;
        br.colliders.push_back(slot);
        rec.body = bodySlot;
    } else {
        BodyDef bd;
        bd.position = {box.center.x, box.center.z};
        bd.yaw = box.yaw;
        // This body takes the box's pose itself, so the shape's own center and yaw stay 0. Resync
        // relies on that to move a static collider by its body alone.
        rec.ownBody = body = space_.CreateBody(bd);
    }
    rec.shape = space_.CreateShape(body, def);
    rec.xf = &c.transform();
    rec.version = rec.xf->version();
    rec.layer = def.layer;
    rec.center = def.center;
    rec.half = def.halfExtents;
    rec.yaw = def.yaw;
    rec.minY = def.minY;
    rec.maxY = def.maxY;
}

// Takes the collider's shape out of the space but keeps its slot registered. Parts that were never
// built are skipped, and exits go to `leaves` for the caller to deliver once its own state is
// settled.
void PhysicsWorld::DropShape(int slot, std::vector<Leave>* leaves) {
    ColliderRec& rec = colliders_[slot];
    // Read first, because the link to the body is cleared below.
    GameObject* bodyObject = BodyObject(*rec.collider);
    if (rec.shape) {
        std::vector<TriggerEvent> exits;
        space_.DestroyShape(rec.shape, &exits);
        // DestroyShape puts the destroyed shape first in each pair, so `a` is ours and `b` the
        // partner.
        for (const TriggerEvent& e : exits)
            leaves->push_back({rec.collider, bodyObject, e.b, e.a});
        rec.shape = {};
    }
    if (rec.ownBody) {
        space_.DestroyBody(rec.ownBody);
        rec.ownBody = {};
    }
    if (rec.body >= 0) {
        auto& list = bodies_[rec.body].colliders;
        list.erase(std::remove(list.begin(), list.end(), slot), list.end());
        rec.body = -1;
    }
}

// Changes the shape in place where possible, since that keeps its trigger overlaps; a rebuild
// would make partners hear an exit and a new enter.
void PhysicsWorld::Resync(int slot) {
    ColliderRec& rec = colliders_[slot];
    Collider& c = *rec.collider;
    // Moved under another body (or out from under one): made anew there.
    if (BodySlotFor(c) != rec.body) {
        // Exits wait in leaves_ because Sync is still walking the records, which a callback could
        // change. Sync delivers them at its end.
        DropShape(slot, &leaves_);
        BuildShape(slot);
        return;
    }
    rec.version = c.transform().version();
    Vec3 lc, ls;
    c.LocalBox(&lc, &ls);
    UprightBox box = WorldBox(c, lc, ls);
    if (!Finite(box.center) || !Finite(box.half) || !std::isfinite(box.yaw)) {
        DropShape(slot, &leaves_);  // out until its transform is sound again
        return;
    }
    Vec2 half(std::max(box.half.x, 1e-4f), std::max(box.half.z, 1e-4f));
    // Stays zero for a static collider, whose whole pose is in its own body.
    Vec2 center;
    float yaw = 0;
    if (rec.body >= 0) {
        Transform& bt = bodies_[rec.body].rb->transform();
        Vec3 bp = bt.position();
        float byaw = YawOf(bt.rotation());
        center = Turn({box.center.x - bp.x, box.center.z - bp.z}, -byaw);
        yaw = box.yaw - byaw;
    } else {
        // A static collider moves by moving its own body.
        Vec2 at(box.center.x, box.center.z);
        if (!Near(space_.Position(rec.ownBody), at) || !NearAngle(space_.Yaw(rec.ownBody), box.yaw))
            space_.SetPose(rec.ownBody, at, box.yaw);
    }
    // A shape that merely rode along with its body has the same local box up to rounding, so the
    // tolerance spares it a reshape and the new overlap tests that would follow.
    if (!Near(center, rec.center) || !Near(half, rec.half) || !NearAngle(yaw, rec.yaw)) {
        space_.SetShapeBox(rec.shape, center, half, yaw);
        rec.center = center;
        rec.half = half;
        rec.yaw = yaw;
    }
    float minY = box.center.y - box.half.y, maxY = box.center.y + box.half.y;
    // Heights are world heights, so they change when the body is lifted even though the local box
    // does not.
    if (minY != rec.minY || maxY != rec.maxY) {
        space_.SetShapeHeights(rec.shape, minY, maxY);
        rec.minY = minY;
        rec.maxY = maxY;
    }
}

// Brings the space up to date with the components. `full` also applies layer changes and is used
// before a step; queries pass false.
void PhysicsWorld::Sync(bool full) {
    if (!pendingBodies_.empty()) {
        std::vector<int> list;
        // Swapped out, so a body that fails can be queued again while this list is walked.
        list.swap(pendingBodies_);
        for (int slot : list)
            if (bodies_[slot].rb && bodies_[slot].pending && !BuildBody(slot))
                pendingBodies_.push_back(slot);
    }
    if (!pending_.empty()) {
        std::vector<int> list;
        list.swap(pending_);
        for (int slot : list) {
            // The slot may have been freed since, or reused and queued a second time. The first
            // entry builds it and clears the flag, and the second is skipped here.
            if (!colliders_[slot].collider || !colliders_[slot].pending)
                continue;
            DropShape(slot, &leaves_);
            BuildShape(slot);
        }
    }
    // Cheap way out: if no transform anywhere has changed and no geometry was forced, every record
    // is still current.
    bool moved = force_ || Transform::anyVersion() != seenVersion_;
    if (moved) {
        for (BodyRec& rec : bodies_) {
            if (!rec.rb || !rec.body)
                continue;
            Transform& t = rec.rb->transform();
            // Say MovePosition left the version at 8: `moved` is 8 too, so a kinematic body sweeps
            // there with MoveTo. If a script then sets the position, the version is no longer 8
            // and the body teleports. A dynamic body teleports either way.
            uint64_t v = t.version();
            if (v == rec.version)
                continue;
            Vec3 p = t.position();
            float yaw = YawOf(t.rotation());
            if (!Finite(p) || !std::isfinite(yaw))
                continue;  // sits where it was until its transform is sound
            // Our own MovePosition is a move through the step; anything else is a teleport.
            if (v == rec.moved && space_.Kind(rec.body) == BodyKind::kKinematic)
                space_.MoveTo(rec.body, {p.x, p.z}, yaw);
            else
                space_.SetPose(rec.body, {p.x, p.z}, yaw);
            // Not reached for an unsound transform, which is therefore looked at again at later
            // syncs.
            rec.version = v;
        }
    }
    if (moved || full) {
        // Only colliders whose transform moved (or whose layer changed, for a step) can differ;
        // they are looked at in slot order, as a scan of every collider would.
        syncSlots_.clear();
        if (moved) {
            CollectSlots(posed_);
            posed_.clear();
            // Slots from GeometryChanged, whose transforms need not have moved.
            syncSlots_.insert(syncSlots_.end(), forced_.begin(), forced_.end());
            forced_.clear();
        }
        if (full) {
            CollectSlots(layered_);
            layered_.clear();
        }
        std::sort(syncSlots_.begin(), syncSlots_.end());
        syncSlots_.erase(std::unique(syncSlots_.begin(), syncSlots_.end()), syncSlots_.end());
        for (int i : syncSlots_) {
            ColliderRec& rec = colliders_[i];
            // A forced slot may have been freed since it was noted.
            if (!rec.collider)
                continue;
            if (!rec.shape) {
                // The space refused it (a transform with NaN or infinite values): try again
                // once the transform changes.
                if (moved && rec.xf && rec.xf->version() != rec.version) {
                    DropShape(static_cast<int>(i), &leaves_);
                    BuildShape(static_cast<int>(i));
                }
                continue;
            }
            if (moved && rec.xf->version() != rec.version)
                Resync(static_cast<int>(i));
            // Layers have no version; steps look at them, queries between steps need not.
            if (!full)
                continue;
            int layer = rec.collider->gameObject().layer();
            if (layer != rec.layer) {
                space_.SetShapeLayer(rec.shape, layer);
                rec.layer = layer;
            }
        }
        seenVersion_ = Transform::anyVersion();
        force_ = false;
    }
    if (!leaves_.empty()) {
        std::vector<Leave> leaves;
        // Swapped out, since a callback may query the world and so run Sync again, which must not
        // deliver these a second time.
        leaves.swap(leaves_);
        DeliverLeaves(std::move(leaves));
    }
}

void PhysicsWorld::SyncTransforms() {
    Sync(false);
}

void PhysicsWorld::WriteBack() {
    bool wrote = false;
    // Copies the pose of each awake, non-static body to its transform, leaving height and tilt
    // alone.
    for (BodyRec& rec : bodies_) {
        if (!rec.rb || !rec.body || space_.Kind(rec.body) == BodyKind::kStatic)
            continue;
        if (!space_.IsAwake(rec.body))
            continue;
        Transform& t = rec.rb->transform();
        Vec3 p = t.position();
        Vec2 at = space_.Position(rec.body);
        // The shortest turn from the transform to the body: 350 against 10 differs by 340, which
        // becomes -20.
        float turn = std::remainder(space_.Yaw(rec.body) - YawOf(t.rotation()), 360.0f);
        bool turned = std::fabs(turn) > 1e-4f;
        // Writing an unchanged pose would alter the transform's version for nothing.
        if (Near(at, Vec2(p.x, p.z)) && !turned)
            continue;
        // The turn is about the world's up axis and applied on the left, so any tilt in the old
        // rotation is kept.
        if (turned)
            t.SetPositionAndRotation({at.x, p.y, at.y},
                                     Quat::AngleAxis(turn, Vec3::Up()) * t.rotation());
        else
            t.SetPosition({at.x, p.y, at.y});
        // Marks the write as our own; otherwise the next Sync would teleport the body to the pose
        // it just reported.
        rec.version = t.version();
        // The colliders riding on the body moved with it, not against it.
        for (int ci : rec.colliders)
            colliders_[ci].version = colliders_[ci].collider->transform().version();
        wrote = true;
    }
    if (wrote) {
        // Heights stay, so attached shapes need nothing else. Anything else that moved was
        // synced before the step.
        seenVersion_ = Transform::anyVersion();
    }
}

// ---- trigger delivery ------------------------------------------------------------------------

Collider* PhysicsWorld::Live(ShapeHandle shape) const {
    // Stricter than Valid: a collider also drops out once it or its object is marked destroyed,
    // even while its shape still exists.
    if (!space_.IsValid(shape))
        return nullptr;
    auto* c = static_cast<Collider*>(space_.ShapeUser(shape));
    if (!c || c->IsDestroyed() || c->gameObject().IsDestroyed())
        return nullptr;
    return c;
}

GameObject* PhysicsWorld::BodyObject(const Collider& c) const {
    if (c.world_ != this)
        return nullptr;
    int body = colliders_[c.slot_].body;
    if (body < 0)
        return nullptr;
    GameObject* o = &bodies_[body].rb->gameObject();
    // Null when the body is on the collider's own object, so Notify does not tell that object
    // twice.
    return o == &c.gameObject() ? nullptr : o;
}

void PhysicsWorld::Notify(Collider& self, GameObject* bodyObject, Collider& other,
                          TriggerEvent::Kind kind) {
    // The collider's object hears first, then the object of the body it rides on. Inactive and
    // destroyed objects are skipped.
    GameObject* targets[2] = {&self.gameObject(), bodyObject};
    for (GameObject* o : targets) {
        if (!o || o->IsDestroyed() || !o->activeInHierarchy())
            continue;
        // A copy: a callback may add or destroy components.
        for (Component* comp : o->GetComponents<Component>()) {
            if (comp->IsDestroyed())
                continue;
            switch (kind) {
                case TriggerEvent::Kind::kEnter:
                    comp->OnTriggerEnter(other);
                    break;
                case TriggerEvent::Kind::kStay:
                    comp->OnTriggerStay(other);
                    break;
                case TriggerEvent::Kind::kExit:
                    comp->OnTriggerExit(other);
                    break;
            }
        }
    }
}

Collider* PhysicsWorld::Valid(ShapeHandle shape) const {
    // Accepts a collider already marked destroyed, because an exit may still have to name it.
    return space_.IsValid(shape) ? static_cast<Collider*>(space_.ShapeUser(shape)) : nullptr;
}

uint8_t PhysicsWorld::SideBit(ShapeHandle side, uint64_t key) {
    // PairKey keeps the smaller id on top, so in the pair (3, 7) shape 3 has bit 1 and shape 7 has
    // bit 2; told_ holds 3 once both have heard the enter.
    return side.id == uint32_t(key >> 32) ? 1 : 2;
}

// Each side of a pair hears stays and the exit only after it heard the enter; `told_` keeps
// who has. A side can miss an enter (its object was already destroyed, or the other side's
// callback ended the pair first), and then it misses the rest too.
void PhysicsWorld::Dispatch(std::vector<TriggerEvent> events) {
    for (const TriggerEvent& e : events) {
        const uint64_t key = PairKey(e.a, e.b);
        const ShapeHandle sides[2] = {e.a, e.b};
        for (int s = 0; s < 2; ++s) {
            // Looked up again for each side, as the first side's callback may have destroyed
            // either shape.
            Collider* self = Valid(sides[s]);
            Collider* other = Valid(sides[1 - s]);
            if (!self || !other)
                break;
            uint8_t bit = SideBit(sides[s], key);
            if (e.kind == TriggerEvent::Kind::kEnter) {
                if (!Live(sides[0]) || !Live(sides[1]))
                    break;
                // Recorded before the callback, so that if the callback ends the pair,
                // DeliverLeaves knows this side is owed an exit.
                told_[key] |= bit;
            } else {
                auto it = told_.find(key);
                if (it == told_.end() || !(it->second & bit))
                    continue;
                if (e.kind == TriggerEvent::Kind::kStay && (!Live(sides[0]) || !Live(sides[1])))
                    break;
                // Drops this side's bit before its callback: 3 becomes 2 after the first side,
                // then 0 after the second, which removes the entry.
                if (e.kind == TriggerEvent::Kind::kExit && !(it->second &= ~bit))
                    told_.erase(it);
            }
            // Callbacks may end the pair, or change told_, before the other side's turn.
            Notify(*self, BodyObject(*self), *other, e.kind);
        }
    }
}

void PhysicsWorld::DeliverLeaves(std::vector<Leave> leaves) {
    for (const Leave& l : leaves) {
        // The handle still names the pair although its shape is gone, and handles are not valid
        // again after reuse, so the key cannot mean a newer pair.
        uint64_t key = PairKey(l.selfShape, l.other);
        auto it = told_.find(key);
        if (it == told_.end())
            continue;
        uint8_t bits = it->second;
        // Erased before the callbacks, so that nothing they trigger can report this exit again.
        told_.erase(it);
        Collider* other = Valid(l.other);
        // The partner's shape is gone as well, for instance when both were dropped in one Sync;
        // then neither side hears this exit.
        if (!other)
            continue;
        if (bits & SideBit(l.other, key))
            Notify(*other, BodyObject(*other), *l.self, TriggerEvent::Kind::kExit);
        // The leaving side hears it too while its object stays active (a collider disabled or
        // destroyed on its own).
        if (bits & SideBit(l.selfShape, key) && Valid(l.other))
            Notify(*l.self, l.bodyObject, *other, TriggerEvent::Kind::kExit);
    }
}

// ---- the step and queries ---------------------------------------------------------------------

void PhysicsWorld::FixedStep(float dt) {
    Sync(true);
    space_.Step(dt);
    // Before Dispatch, so trigger callbacks see transforms as the step left them.
    WriteBack();
    Dispatch(space_.events());
}

void PhysicsWorld::OnComponentDestroyed(Component& component) {
    // Unregister ignores a component that is not registered with this world.
    if (auto* c = dynamic_cast<Collider*>(&component))
        Unregister(*c);
    if (auto* rb = dynamic_cast<Rigidbody*>(&component))
        Unregister(*rb);
}

QueryFilter PhysicsWorld::Filter(LayerMask mask, QueryTriggerInteraction triggers) const {
    QueryFilter f;
    f.layerMask = mask.value;
    // An explicit choice wins; the global setting counts only for kUseGlobal.
    f.hitTriggers =
        triggers == QueryTriggerInteraction::kCollide ||
        (triggers == QueryTriggerInteraction::kUseGlobal && Physics::queriesHitTriggers());
    return f;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance,
                                                 LayerMask mask, QueryTriggerInteraction triggers) {
    Sync(false);
    std::vector<ShapeHit> hits;
    space_.RaycastAll(origin, direction, maxDistance, Filter(mask, triggers), &hits);
    std::vector<RaycastHit> out;
    // Keeps the space's order, nearest first, and leaves out colliders that are being destroyed.
    for (const ShapeHit& h : hits)
        if (Collider* c = Live(h.shape))
            out.push_back({c, h.point, h.normal, h.distance});
    return out;
}

bool PhysicsWorld::Raycast(Vec3 origin, Vec3 direction, RaycastHit* hit, float maxDistance,
                           LayerMask mask, QueryTriggerInteraction triggers) {
    // Takes the first of all the hits, because the nearest shape may belong to a collider that
    // Live leaves out; the next one behind it then counts.
    std::vector<RaycastHit> hits = RaycastAll(origin, direction, maxDistance, mask, triggers);
    if (hits.empty())
        return false;
    if (hit)
        *hit = hits.front();
    return true;
}

std::vector<Collider*> PhysicsWorld::OverlapBox(Vec3 center, Vec3 halfExtents, Quat orientation,
                                                LayerMask mask, QueryTriggerInteraction triggers) {
    Sync(false);
    std::vector<ShapeHandle> shapes;
    // Only the yaw of `orientation` is used, as boxes in the space stand upright; any tilt is
    // ignored. BoxCastAll does the same.
    space_.OverlapBox(center, halfExtents, YawOf(orientation), Filter(mask, triggers), &shapes);
    std::vector<Collider*> out;
    for (ShapeHandle s : shapes)
        if (Collider* c = Live(s))
            out.push_back(c);
    return out;
}

std::vector<RaycastHit> PhysicsWorld::BoxCastAll(Vec3 center, Vec3 halfExtents, Vec3 direction,
                                                 Quat orientation, float maxDistance,
                                                 LayerMask mask, QueryTriggerInteraction triggers) {
    // May run exit callbacks before the cast, when the sync drops shapes that were in a trigger
    // pair.
    Sync(false);
    std::vector<ShapeHit> hits;
    space_.BoxCastAll(center, halfExtents, YawOf(orientation), direction, maxDistance,
                      Filter(mask, triggers), &hits);
    std::vector<RaycastHit> out;
    for (const ShapeHit& h : hits)
        if (Collider* c = Live(h.shape))
            out.push_back({c, h.point, h.normal, h.distance});
    return out;
}

}  // namespace vh
