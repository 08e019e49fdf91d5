#include "engine/physics/physics_space.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/physics/layers.h"
#include "engine/physics/prism_sweep.h"

namespace vh {
namespace {

using physics_detail::Prism;
using physics_detail::SweepPrisms;
using physics_detail::SweepResult;

// An id holds the record's index in its low 20 bits and its generation in the upper 12, which
// allows 1048576 records and generations up to 4095.
constexpr uint32_t kIndexBits = 20;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxGeneration = (1u << (32 - kIndexBits)) - 1;
// Queries count faces that touch (a ray along a seam between two blocks meets both); triggers
// need this much overlap, so a tank beside an ice cell is not on it.
constexpr float kQueryTolerance = 1e-4f;
// Overlaps are tested with this value negated, so shapes that merely touch do not count as
// overlapping.
constexpr float kTriggerPenetration = 1e-4f;
// Stands in for longer and infinite distances, so that the motion handed to the sweep stays
// finite.
constexpr float kMaxQueryDistance = 1e5f;
// Triggers live in a tree of their own whose boxes are this much larger than the shapes, so a
// bullet crossing a few cells a second is re-filed every few steps, not every step.
constexpr float kTriggerMargin = 0.5f;

// The index for a new record: a freed one when there is one (its record keeps its generation),
// else a new record at the end. False when the indices are used up.
template <class Rec>
bool TakeIndex(std::vector<Rec>& records, std::vector<uint32_t>& freeIndices, uint32_t* index) {
    // Freed indices are taken last in, first out. The reused record still holds its old field
    // values, so the caller has to set the ones it relies on.
    if (!freeIndices.empty()) {
        *index = freeIndices.back();
        freeIndices.pop_back();
        return true;
    }
    *index = static_cast<uint32_t>(records.size());
    // Checked before the record is added, so a refusal leaves the vector as it was.
    if (*index > kIndexMask)
        return false;
    records.emplace_back();
    return true;
}

// Box2D's trees go wrong on NaN or infinite boxes, so such values never reach it: a call
// that carries one is ignored (a new body starts at the origin instead).
bool Finite(float v) {
    return std::isfinite(v);
}
bool Finite(Vec2 v) {
    return Finite(v.x) && Finite(v.y);
}
bool Finite(Vec3 v) {
    return Finite(v.x) && Finite(v.y) && Finite(v.z);
}

// Index 5 in generation 2 gives 2 * 1048576 + 5 = 2097157; GetBody and GetShape take it apart
// again.
uint32_t MakeId(uint32_t index, uint32_t generation) {
    return index | generation << kIndexBits;
}
// Wraps from 4095 to 1 and skips 0, so the id of a real record is never 0.
uint32_t NextGeneration(uint32_t g) {
    return g >= kMaxGeneration ? 1 : g + 1;
}

// Box2D angles turn counter-clockwise in its x-y plane, which is from +z towards -x on ours.
float ToAngle(float yawDegrees) {
    // Yaw 90 becomes -pi/2, which turns Box2D's +y (our +z) onto +x, as a yaw of 90 should.
    return -yawDegrees * kDeg2Rad;
}
float ToYaw(float angle) {
    return -angle * kRad2Deg;
}
b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 FromB2(b2Vec2 v) {
    return {v.x, v.y};
}

// Box2D keeps the centre of mass moving as before when a fixture shifts it, which with any spin
// pushes the body; adding or removing a shape should not move it.
template <typename F>
void KeepingVelocity(b2Body* body, F&& change) {
    // Only the linear velocity is put back; Box2D leaves the spin alone when the mass changes.
    b2Vec2 v = body->GetLinearVelocity();
    change();
    body->SetLinearVelocity(v);
}

// Puts the smaller id in the upper half, so a pair has one key whichever shape comes first: ids 7
// and 3 both ways give 3 << 32 | 7. The key therefore does not tell which of the two is the
// trigger.
uint64_t PairKey(uint32_t a, uint32_t b) {
    if (a > b)
        std::swap(a, b);
    return uint64_t(a) << 32 | b;
}

// The corners of a box at `center` with half extents h turned by yaw.
void BoxPrism(Vec3 center, Vec3 half, float yaw, Prism* p) {
    b2Rot r(ToAngle(yaw));
    // The corners run in the same counter-clockwise order as those b2PolygonShape::SetAsBox makes,
    // so query boxes and stored shapes are wound alike.
    const float sx[4] = {-1, 1, 1, -1}, sz[4] = {-1, -1, 1, 1};
    p->count = 4;
    for (int i = 0; i < 4; ++i) {
        b2Vec2 v = b2Mul(r, b2Vec2(sx[i] * half.x, sz[i] * half.z));
        p->corners[i] = {center.x + v.x, center.z + v.y};
    }
    p->minY = center.y - half.y;
    p->maxY = center.y + half.y;
}

b2AABB Bounds(const Prism& p, float margin) {
    b2AABB box;
    // Starts inside out, so the first corner sets both bounds. A single corner, as a ray has,
    // gives a box of no size that only the margin widens.
    box.lowerBound.Set(std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    box.upperBound = -box.lowerBound;
    for (int i = 0; i < p.count; ++i) {
        box.lowerBound = b2Min(box.lowerBound, ToB2(p.corners[i]));
        box.upperBound = b2Max(box.upperBound, ToB2(p.corners[i]));
    }
    box.lowerBound -= b2Vec2(margin, margin);
    box.upperBound += b2Vec2(margin, margin);
    return box;
}

b2AABB Union(const b2AABB& a, const b2AABB& b) {
    b2AABB u;
    u.Combine(a, b);
    return u;
}

}  // namespace

struct PhysicsSpace::Impl : b2ContactFilter {
    // A solid shape is a Box2D fixture; a trigger makes no contacts, so it is only a proxy in
    // `triggerTree` (Box2D would re-file a moving sensor in its broad phase every step).
    struct Shape {
        // False while the record waits in freeShapes; GetShape then refuses it whatever the
        // generation.
        bool live = false;
        b2Fixture* fixture = nullptr;
        // The trigger's entry in triggerTree, or -1 for a solid shape or one not yet filed.
        int proxy = -1;
        b2Vec2 local[4];  // corners in the body's frame
        uint32_t generation = 1;
        uint32_t body = 0;
        int layer = 0;
        bool trigger = false;
        // World heights: Corners copies them without applying the body's pose, since that pose has
        // no height. A body that moves up or down needs SetShapeHeights for its shapes.
        float minY = 0, maxY = 0;
        void* user = nullptr;
        // Where this shape stands in `triggers`, so that DestroyShape can take it out without a
        // search; -1 for solids.
        int triggerSlot = -1;
    };
    // A moving body with only triggers needs nothing from Box2D's solver, which would still
    // make an island of it each step; such a "ghost" sits in Box2D as a static body without
    // fixtures that we move ourselves, and keeps its velocity and force here.
    struct Body {
        b2Body* body = nullptr;
        uint32_t generation = 1;
        void* user = nullptr;
        BodyKind kind = BodyKind::kStatic;
        int solids = 0;
        bool ghost = false;
        bool ghostAwake = true;
        b2Vec2 ghostVelocity{0, 0}, ghostForce{0, 0};
        float ghostAngular = 0;
        float mass = 1;
        bool hasTarget = false;
        b2Vec2 targetPosition;
        float targetAngle = 0;
        b2Transform before;   // the pose when the last step began
        b2Transform derived;  // the pose its trigger overlaps were last worked out at
        // Changed since the last step's trigger derivation (moved, reshaped, made, re-layered):
        // only pairs with such a body are tested again.
        bool dirty = false;
        int mobileSlot = -1;  // in `mobile` while not static
        std::vector<uint32_t> shapes;
    };
    struct Found {
        uint64_t key;
        float t;    // when along the step they met
        bool end;   // whether they still overlap at its end
        bool keep;  // whether they overlap as they stand, the way a still pair is tested
    };
    // A trigger as it is tested against the shapes near it.
    struct Probe {
        uint32_t index, id;
        Prism p0, p1;  // where the step began and ended
        bool still;
        b2AABB box;  // both poses
        b2Vec2 motion;
    };
    // A body's own velocity, put aside while Step drives the body to its target.
    struct Kept {
        Body* body;
        b2Vec2 velocity;
        float angular;
    };

    b2World world{b2Vec2(0, 0)};
    b2DynamicTree triggerTree;
    std::vector<Shape> shapes;
    std::vector<uint32_t> freeShapes;
    std::vector<Body> bodies;
    std::vector<uint32_t> freeBodies;
    std::vector<uint32_t> triggers;  // shape indices
    std::vector<uint64_t> pairs;     // trigger overlaps of the last step, sorted
    // The pairs of the last step that overlapped as they stood at its end, sorted: a pair of
    // two bodies that have not changed since is there still, untested.
    std::vector<uint64_t> overlaps;
    std::vector<uint32_t> mobile;       // bodies that are not static
    std::vector<uint32_t> dirtyBodies;  // bodies with `dirty` set (or destroyed since)
    bool allDirty = false;              // the layer matrix changed: every pair is tested
    bool fromScratch = false;           // every trigger is tested against everything, always
    std::vector<Found> found, enters;
    std::vector<uint64_t> stays, spare;
    std::vector<Kept> moved;
    uint32_t matrixVersion = Layers::matrixVersion();
    size_t liveBodies = 0, liveShapes = 0;

    Impl() {
        // Box2D keeps this pointer, so the Impl must stay at one address as long as the world is
        // used; it is held by unique_ptr for the whole life of the space.
        world.SetContactFilter(this);
        world.SetAllowSleeping(true);
        // Tanks cover a tenth of their size in a step and bullets are swept by DeriveTriggers,
        // so Box2D's time-of-impact pass would only cost time.
        world.SetContinuousPhysics(false);
    }

    // Relies on CreateShape and SetShapeBox having stored the shape's index as the fixture's user
    // data.
    static uint32_t IndexOf(b2Fixture* f) {
        return static_cast<uint32_t>(f->GetUserData().pointer);
    }

    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        // Trigger overlaps are found by DeriveTriggers, so sensors need no Box2D contacts.
        if (a->IsSensor() || b->IsSensor())
            return false;
        return Layers::Collide(shapes[IndexOf(a)].layer, shapes[IndexOf(b)].layer);
    }

    // Gives null for an empty handle, an index beyond the records, a free record and a record
    // reused since the handle was made. Do not keep the pointer across CreateBody, which can move
    // the records.
    Body* GetBody(BodyHandle h) {
        uint32_t i = h.id & kIndexMask;
        if (!h || i >= bodies.size())
            return nullptr;
        Body& b = bodies[i];
        return b.body && b.generation == h.id >> kIndexBits ? &b : nullptr;
    }
    const Body* GetBody(BodyHandle h) const { return const_cast<Impl*>(this)->GetBody(h); }
    Shape* GetShape(ShapeHandle h) {
        uint32_t i = h.id & kIndexMask;
        if (!h || i >= shapes.size())
            return nullptr;
        Shape& s = shapes[i];
        return s.live && s.generation == h.id >> kIndexBits ? &s : nullptr;
    }
    const Shape* GetShape(ShapeHandle h) const { return const_cast<Impl*>(this)->GetShape(h); }
    uint32_t ShapeId(uint32_t index) const { return MakeId(index, shapes[index].generation); }

    // Places the stored corners with the given pose, which lets DeriveTriggers ask for the start
    // of a step as well as its end.
    void Corners(const Shape& s, const b2Transform& xf, Prism* p) const {
        p->count = 4;
        for (int i = 0; i < 4; ++i)
            p->corners[i] = FromB2(b2Mul(xf, s.local[i]));
        p->minY = s.minY;
        p->maxY = s.maxY;
    }

    static b2BodyType B2Type(BodyKind kind) {
        return kind == BodyKind::kDynamic     ? b2_dynamicBody
               : kind == BodyKind::kKinematic ? b2_kinematicBody
                                              : b2_staticBody;
    }

    // Brings the Box2D body in line with `kind` and `solids`, and has to run after either changes.
    // A body that is not static becomes a ghost when its last solid shape goes and leaves that
    // state when the first one comes.
    void UpdateGhost(Body& b) {
        bool ghost = b.kind != BodyKind::kStatic && b.solids == 0;
        if (ghost == b.ghost) {
            // The ghost state can stay the same while the kind changes, as when a kinematic body
            // with a fixture becomes dynamic. SetType recomputes the mass from the fixtures, so
            // the wanted mass is applied again.
            if (!ghost && b.body->GetType() != B2Type(b.kind)) {
                b.body->SetType(B2Type(b.kind));
                ApplyMass(b);
            }
            return;
        }
        b.ghost = ghost;
        if (ghost) {
            // Read before SetType, because Box2D zeroes the velocities of a body that turns
            // static.
            b.ghostVelocity = b.body->GetLinearVelocity();
            b.ghostAngular = b.body->GetAngularVelocity();
            b.ghostAwake = b.body->IsAwake();
            b.ghostForce.SetZero();
            b.body->SetType(b2_staticBody);
        } else {
            b.body->SetType(B2Type(b.kind));
            ApplyMass(b);
            // Set after SetType, because Box2D ignores a velocity given to a static body.
            b.body->SetLinearVelocity(b.ghostVelocity);
            b.body->SetAngularVelocity(b.ghostAngular);
        }
    }

    // Moves a ghost through one step as Box2D would: forces, damping, velocity or its target.
    void StepGhost(Body& b, float dt) {
        b2Vec2 p = b.body->GetPosition();
        float a = b.body->GetAngle();
        // With a target the ghost jumps straight to it and keeps its own velocity, just as a body
        // with solid shapes gets its velocity back after a targeted step.
        if (b.hasTarget) {
            p = b.targetPosition;
            a = b.targetAngle;
        } else {
            if (b.kind == BodyKind::kDynamic) {
                // Velocity first, position after, as in Box2D. With dt 0.02, mass 2 and force 100
                // the velocity grows by 1; the floor on the mass avoids a division by zero.
                b.ghostVelocity += (dt / std::max(b.mass, 1e-4f)) * b.ghostForce;
                // Box2D's own damping formula: with dt 0.02 and damping 5 the factor is 1 / 1.1,
                // so a speed of 11 drops to 10. It cannot turn the velocity round, however large
                // the damping.
                b.ghostVelocity *= 1.0f / (1.0f + dt * b.body->GetLinearDamping());
                b.ghostAngular *= 1.0f / (1.0f + dt * b.body->GetAngularDamping());
            }
            if (b.body->IsFixedRotation())
                b.ghostAngular = 0;
            // A ghost at rest leaves its Box2D body untouched, so its pose stays identical and
            // DeriveTriggers sees it as still.
            if (b.ghostVelocity.LengthSquared() == 0 && b.ghostAngular == 0)
                return;
            p += dt * b.ghostVelocity;
            a += dt * b.ghostAngular;
        }
        // A force lasts one step; the caller adds it again for a lasting push.
        b.ghostForce.SetZero();
        b.body->SetTransform(p, a);
    }

    // Gives a dynamic body the mass the caller set. Other types return at once; their mass stays
    // in `mass` and is applied when UpdateGhost makes the Box2D body dynamic.
    void ApplyMass(Body& b) {
        if (b.body->GetType() != b2_dynamicBody)
            return;
        // Box2D keeps the centre of mass moving as before when it shifts, which with any spin
        // gives the body a push; a shape added or removed should not move it.
        b2Vec2 velocity = b.body->GetLinearVelocity();
        // Works out mass, centre and inertia from the fixtures at density 1; the inertia is then
        // scaled with the mass. A 2 x 3 box has mass 6 here, so a wanted mass of 12 doubles its
        // inertia.
        b.body->ResetMassData();
        b2MassData md;
        b.body->GetMassData(&md);
        float mass = std::max(b.mass, 1e-4f);
        if (md.mass > 0 && md.I > 0) {
            md.I *= mass / md.mass;
        } else {
            // One way here is a body with fixed rotation and its mass centre at its origin: Box2D
            // reports no inertia for it, and ignores the value set here while the rotation is
            // fixed.
            md.center.SetZero();
            md.I = mass / 6.0f;  // a unit square's
        }
        md.mass = mass;
        b.body->SetMassData(&md);
        b.body->SetLinearVelocity(velocity);
    }

    const b2Transform& PoseOf(const Shape& s) const { return bodies[s.body].body->GetTransform(); }

    // Calls f(shape index) for every solid shape whose box may overlap `box`.
    template <typename F>
    void QuerySolids(const b2AABB& box, const F& f) const {
        // Box2D compares enlarged boxes, so f also hears of shapes that are merely near and must
        // make the exact test itself.
        struct Callback : b2QueryCallback {
            const F* f;
            bool ReportFixture(b2Fixture* fixture) override {
                (*f)(IndexOf(fixture));
                // Returning false would end the search at the first shape.
                return true;
            }
        } cb;
        cb.f = &f;
        world.QueryAABB(&cb, box);
    }
    template <typename F>
    void QueryTriggers(const b2AABB& box, const F& f) const {
        // The same search in the trigger tree, whose proxies carry the shape index itself as their
        // user data.
        struct Callback {
            const b2DynamicTree* tree;
            const F* f;
            bool QueryCallback(int32 proxy) {
                (*f)(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tree->GetUserData(proxy))));
                return true;
            }
        } cb{&triggerTree, &f};
        triggerTree.Query(&cb, box);
    }

    // Re-files a trigger in its tree once it has left its enlarged box.
    void RefreshTrigger(uint32_t index) {
        Shape& s = shapes[index];
        Prism p;
        Corners(s, PoseOf(s), &p);
        // A trigger from x = 0 to 1 on a moving body is filed at least from -0.5 to 1.5, so it can
        // shift by up to 0.5 before the tree has to change.
        b2AABB tight = Bounds(p, 0);
        // Still triggers (ice, forest) keep tight boxes, so their neighbours' queries pass by.
        float margin = bodies[s.body].kind == BodyKind::kStatic ? 0.0f : kTriggerMargin;
        if (s.proxy < 0) {
            s.proxy = triggerTree.CreateProxy(Bounds(p, margin),
                                              reinterpret_cast<void*>(uintptr_t(index)));
        } else if (!triggerTree.GetFatAABB(s.proxy).Contains(tight)) {
            // The zero displacement keeps Box2D from stretching the box ahead along the motion.
            triggerTree.MoveProxy(s.proxy, Bounds(p, margin), b2Vec2(0, 0));
        }
    }
    void RefreshTriggers(const Body& b) {
        for (uint32_t i : b.shapes)
            if (shapes[i].trigger)
                RefreshTrigger(i);
    }

    bool Passes(const Shape& s, const QueryFilter& filter) const {
        if (s.trigger && !filter.hitTriggers)
            return false;
        // The range check comes first because shifting a 32-bit value by 32 or more, or by a
        // negative amount, is undefined. With mask 6 (binary 110), layers 1 and 2 pass.
        return s.layer >= 0 && s.layer < 32 && (filter.layerMask >> s.layer & 1u) != 0;
    }

    // Every shape that `a` meets moving by `motion`, nearest first. Shapes it starts inside are
    // left out; one it only touches at the start is hit at distance 0.
    void Cast(const Prism& a, Vec3 center, Vec3 motion, const QueryFilter& filter, bool ray,
              std::vector<ShapeHit>* hits) const {
        float length = motion.Magnitude();
        // Runs on each candidate the trees offer. The broad phase works in the plane only, so
        // shapes above or below the path get here too and are sorted out by SweepPrisms with the
        // heights.
        auto test = [&](uint32_t index) {
            const Shape& s = shapes[index];
            if (!Passes(s, filter))
                return;
            Prism b;
            Corners(s, PoseOf(s), &b);
            SweepResult r;
            if (!SweepPrisms(a, b, motion, kQueryTolerance, true, &r))
                return;
            if (r.startsInside) {
                // Repeats the test at the start with the tolerance turned round. If the prisms
                // overlap even then, the cast starts inside and the shape is left out; if not,
                // they only touch, and the hit counts at distance 0.
                if (SweepPrisms(a, b, Vec3::Zero(), -kQueryTolerance, true, nullptr))
                    return;
                r.t = 0;
            }
            ShapeHit hit;
            hit.shape = ShapeHandle{ShapeId(index)};
            // r.t is a fraction of the motion: 0.25 of a cast of length 8 is a distance of 2.
            hit.distance = r.t * length;
            hit.normal = r.normal;
            // A ray's point lies on its path. For a box the centre is moved from where it stopped
            // to the touching face: centre at x = 3, normal (-1, 0, 0) and extent 0.5 give x =
            // 3.5.
            hit.point = center + motion * r.t - (ray ? Vec3::Zero() : r.normal * r.aExtent);
            hits->push_back(hit);
        };

        // Only the corners are shifted, not the heights, as this prism serves just for the search
        // box in the plane.
        Prism end = a;
        for (int i = 0; i < end.count; ++i)
            end.corners[i] += Vec2(motion.x, motion.z);
        // A ray that moves less than 0.001 across the plane is close to a point there, and Box2D's
        // ray cast needs a segment with length. Such a ray takes the box search below.
        if (ray && motion.x * motion.x + motion.z * motion.z > 1e-6f) {
            // Long rays ask the broad phase along the segment instead of a big box.
            b2RayCastInput in;
            in.p1.Set(center.x, center.z);
            in.p2.Set(center.x + motion.x, center.z + motion.z);
            in.maxFraction = 1;
            struct Solids {
                const b2BroadPhase* bp;
                decltype(test)* f;
                float RayCastCallback(const b2RayCastInput& in, int32 proxy) {
                    auto* fp = static_cast<b2FixtureProxy*>(bp->GetUserData(proxy));
                    (*f)(IndexOf(fp->fixture));
                    // Returning the full fraction leaves the ray unclipped, so farther shapes are
                    // reported as well. A smaller value would shorten the ray, and 0 would end the
                    // cast.
                    return in.maxFraction;
                }
            };
            const b2BroadPhase& bp = world.GetContactManager().m_broadPhase;
            Solids solids{&bp, &test};
            bp.RayCast(&solids, in);
            // Passes would reject the triggers anyway; this saves walking their tree.
            if (filter.hitTriggers) {
                struct Triggers {
                    const b2DynamicTree* tree;
                    decltype(test)* f;
                    float RayCastCallback(const b2RayCastInput& in, int32 proxy) {
                        (*f)(static_cast<uint32_t>(
                            reinterpret_cast<uintptr_t>(tree->GetUserData(proxy))));
                        return in.maxFraction;
                    }
                } triggers{&triggerTree, &test};
                triggerTree.RayCast(&triggers, in);
            }
        } else {
            b2AABB box = Union(Bounds(a, kQueryTolerance), Bounds(end, kQueryTolerance));
            QuerySolids(box, test);
            if (filter.hitTriggers)
                QueryTriggers(box, test);
        }
        // Ties go by id, so the result does not depend on the order in which the trees were
        // walked.
        std::sort(hits->begin(), hits->end(), [](const ShapeHit& l, const ShapeHit& r) {
            return l.distance < r.distance || (l.distance == r.distance && l.shape.id < r.shape.id);
        });
    }

    void RemovePairs(uint32_t id, std::vector<TriggerEvent>* exits) {
        auto keep = std::remove_if(pairs.begin(), pairs.end(), [&](uint64_t key) {
            uint32_t lo = uint32_t(key >> 32), hi = uint32_t(key);
            if (lo != id && hi != id)
                return false;
            if (exits)
                exits->push_back(
                    {TriggerEvent::Kind::kExit, ShapeHandle{id}, ShapeHandle{lo == id ? hi : lo}});
            return true;
        });
        pairs.erase(keep, pairs.end());
        overlaps.erase(std::remove_if(overlaps.begin(), overlaps.end(),
                                      [&](uint64_t key) {
                                          return uint32_t(key >> 32) == id || uint32_t(key) == id;
                                      }),
                       overlaps.end());
    }

    // The one place where shapes are freed; DestroyBody uses it as well. It expects a live index,
    // as it makes no check.
    void DestroyShape(uint32_t index, std::vector<TriggerEvent>* exits) {
        Shape& s = shapes[index];
        // Must come before the generation is raised, since the pairs were stored under the present
        // id.
        RemovePairs(ShapeId(index), exits);
        if (s.trigger) {
            // Fills the gap with the last entry: removing shape 4 from {4, 9, 7} leaves {7, 9},
            // and shape 7 gets slot 0. If the shape is itself the last one, it is written over
            // itself and then popped.
            uint32_t last = triggers.back();
            triggers[s.triggerSlot] = last;
            shapes[last].triggerSlot = s.triggerSlot;
            triggers.pop_back();
        }
        Body& b = bodies[s.body];
        if (s.fixture)
            KeepingVelocity(b.body, [&] { b.body->DestroyFixture(s.fixture); });
        if (s.proxy >= 0)
            triggerTree.DestroyProxy(s.proxy);
        s.proxy = -1;
        s.live = false;
        b.shapes.erase(std::find(b.shapes.begin(), b.shapes.end(), index));
        if (!s.trigger)
            --b.solids;
        // Runs after the fixture is gone and `solids` is lowered, because this may have been the
        // last solid shape and the body then turns into a ghost.
        UpdateGhost(b);
        ApplyMass(b);
        s.fixture = nullptr;
        s.user = nullptr;
        s.triggerSlot = -1;
        // From here on, handles to this shape are refused, even after the record is reused.
        s.generation = NextGeneration(s.generation);
        freeShapes.push_back(index);
        --liveShapes;
    }

    // An exact comparison is enough: a body that was not moved still has the very same numbers.
    static bool Same(const b2Transform& a, const b2Transform& b) {
        return a.p.x == b.p.x && a.p.y == b.p.y && a.q.s == b.q.s && a.q.c == b.q.c;
    }
    // The boxes must overlap by more than the margin on both axes: 0..1 and 1..2 share an edge,
    // and 1 < 1 - 0.0001 fails, so they count as apart.
    static bool Overlap(const b2AABB& a, const b2AABB& b, float margin) {
        return a.lowerBound.x < b.upperBound.x - margin &&
               b.lowerBound.x < a.upperBound.x - margin &&
               a.lowerBound.y < b.upperBound.y - margin && b.lowerBound.y < a.upperBound.y - margin;
    }

    void MarkDirty(uint32_t index) {
        Body& b = bodies[index];
        if (b.dirty)
            return;
        b.dirty = true;
        dirtyBodies.push_back(index);
    }
    // Keeps `mobile` to the bodies that are not static.
    void UpdateMobile(uint32_t index) {
        Body& b = bodies[index];
        bool want = b.body && b.kind != BodyKind::kStatic;
        if (want == (b.mobileSlot >= 0))
            return;
        if (want) {
            b.mobileSlot = static_cast<int>(mobile.size());
            mobile.push_back(index);
        } else {
            uint32_t last = mobile.back();
            mobile[b.mobileSlot] = last;
            bodies[last].mobileSlot = b.mobileSlot;
            mobile.pop_back();
            b.mobileSlot = -1;
        }
    }

    // The box a shape is filed under in its tree: what a query must meet to find it.
    b2AABB FiledBox(const Shape& s) const {
        if (s.trigger)
            return triggerTree.GetFatAABB(s.proxy);
        // A fixture's proxy record starts with its box, which is all the fixture shows of it.
        const auto* proxy = reinterpret_cast<const b2FixtureProxy*>(&s.fixture->GetAABB(0));
        return world.GetContactManager().m_broadPhase.GetFatAABB(proxy->proxyId);
    }

    void MakeProbe(uint32_t ti, Probe* p) const {
        const Shape& t = shapes[ti];
        const Body& tb = bodies[t.body];
        const b2Transform& now = tb.body->GetTransform();
        p->index = ti;
        p->id = ShapeId(ti);
        Corners(t, tb.before, &p->p0);
        Corners(t, now, &p->p1);
        p->still = Same(tb.before, now);
        p->box = Union(Bounds(p->p0, 0), Bounds(p->p1, 0));
        p->motion = now.p - tb.before.p;
    }

    // Tests one trigger against one shape over the step, noting the pair in `found` when they
    // met. A pair of two triggers is tested from both sides, each side its own test.
    void TestPair(const Probe& p, uint32_t ci) {
        const uint32_t ti = p.index;
        const Shape& t = shapes[ti];
        const Shape& c = shapes[ci];
        if (ci == ti || c.body == t.body || !Layers::Collide(t.layer, c.layer))
            return;
        const Body& cb = bodies[c.body];
        const b2Transform& cnow = cb.body->GetTransform();
        Prism c0, c1;
        Corners(c, cb.before, &c0);
        bool cStill = Same(cb.before, cnow);
        if (cStill)
            c1 = c0;
        else
            Corners(c, cnow, &c1);
        b2AABB cBox = Bounds(c0, 0);
        if (!cStill)
            cBox = Union(cBox, Bounds(c1, 0));
        if (!Overlap(p.box, cBox, kTriggerPenetration))
            return;
        b2Vec2 d = p.motion - (cnow.p - cb.before.p);
        SweepResult r;
        bool swept = SweepPrisms(p.p0, c0, {d.x, 0, d.y}, -kTriggerPenetration, false, &r);
        // Turning is not swept; the end pose counts on its own.
        bool still = p.still && cStill;
        bool end = still ? swept
                         : SweepPrisms(p.p1, c1, Vec3::Zero(), -kTriggerPenetration, false, nullptr);
        if (!swept && !end)
            return;
        // Were both to stand where they are now, the next step would test them so.
        bool keep = end && (still || Overlap(Bounds(p.p1, 0), Bounds(c1, 0), kTriggerPenetration));
        found.push_back({PairKey(p.id, ShapeId(ci)), swept ? std::max(r.t, 0.0f) : 1, end, keep});
    }

    // A trigger against every shape its path may have met.
    void TestTrigger(uint32_t ti) {
        Probe p;
        MakeProbe(ti, &p);
        auto test = [&](uint32_t ci) { TestPair(p, ci); };
        QuerySolids(p.box, test);
        QueryTriggers(p.box, test);
    }

    // The unchanged triggers against shape `ci` of a changed body, each as the trigger's own
    // query would have met it: its box against the shape's filed box.
    void TestAgainstStillTriggers(uint32_t ci) {
        const b2AABB filed = FiledBox(shapes[ci]);
        QueryTriggers(filed, [&](uint32_t ti) {
            if (bodies[shapes[ti].body].dirty)
                return;  // tested from its own side
            Probe p;
            MakeProbe(ti, &p);
            if (b2TestOverlap(filed, p.box))
                TestPair(p, ci);
        });
    }

    // A pair can begin or end only where one of its bodies changed, so only those are tested;
    // the pairs between unchanged bodies carry on as they were. `fromScratch` tests everything,
    // which must come to the same.
    void DeriveTriggers(std::vector<TriggerEvent>* events) {
        found.clear();
        for (uint32_t i : mobile) {
            const Body& b = bodies[i];
            const b2Transform& now = b.body->GetTransform();
            if (!Same(b.before, now) || !Same(now, b.derived))
                MarkDirty(i);
        }
        if (fromScratch || allDirty) {
            for (uint32_t ti : triggers)
                TestTrigger(ti);
        } else {
            for (uint32_t bi : dirtyBodies) {
                if (!bodies[bi].body)
                    continue;
                for (uint32_t si : bodies[bi].shapes) {
                    if (shapes[si].trigger)
                        TestTrigger(si);
                    TestAgainstStillTriggers(si);
                }
            }
            for (uint64_t key : overlaps) {
                uint32_t a = uint32_t(key >> 32) & kIndexMask, b = uint32_t(key) & kIndexMask;
                if (!bodies[shapes[a].body].dirty && !bodies[shapes[b].body].dirty)
                    found.push_back({key, 0, true, true});
            }
        }
        for (uint32_t bi : dirtyBodies) {
            Body& b = bodies[bi];
            b.dirty = false;
            if (b.body)
                b.derived = b.body->GetTransform();
        }
        dirtyBodies.clear();
        allDirty = false;

        std::sort(found.begin(), found.end(), [](const Found& l, const Found& r) {
            return l.key < r.key || (l.key == r.key && l.t < r.t);
        });
        size_t kept = 0;
        for (size_t k = 0; k < found.size(); ++k) {
            if (kept > 0 && found[kept - 1].key == found[k].key) {
                found[kept - 1].end = found[kept - 1].end || found[k].end;
                found[kept - 1].keep = found[kept - 1].keep || found[k].keep;
            } else {
                found[kept++] = found[k];
            }
        }
        found.resize(kept);
        overlaps.clear();
        for (const Found& f : found)
            if (f.keep)
                overlaps.push_back(f.key);

        auto event = [](TriggerEvent::Kind kind, uint64_t key) {
            return TriggerEvent{kind, ShapeHandle{uint32_t(key >> 32)}, ShapeHandle{uint32_t(key)}};
        };
        enters.clear();
        stays.clear();
        std::vector<uint64_t>& next = spare;
        next.clear();
        size_t i = 0, j = 0;
        while (i < pairs.size() || j < found.size()) {
            if (j == found.size() || (i < pairs.size() && pairs[i] < found[j].key)) {
                events->push_back(event(TriggerEvent::Kind::kExit, pairs[i++]));
            } else if (i == pairs.size() || found[j].key < pairs[i]) {
                next.push_back(found[j].key);
                enters.push_back(found[j++]);
            } else {
                // A pair met along the step but apart at its end was left during it.
                if (found[j].end) {
                    stays.push_back(pairs[i]);
                    next.push_back(pairs[i]);
                } else
                    events->push_back(event(TriggerEvent::Kind::kExit, pairs[i]));
                ++i;
                ++j;
            }
        }
        std::stable_sort(enters.begin(), enters.end(),
                         [](const Found& l, const Found& r) { return l.t < r.t; });
        for (const Found& f : enters)
            events->push_back(event(TriggerEvent::Kind::kEnter, f.key));
        for (uint64_t key : stays)
            events->push_back(event(TriggerEvent::Kind::kStay, key));
        std::sort(next.begin(), next.end());
        pairs.swap(next);
    }
};

PhysicsSpace::PhysicsSpace() : impl_(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can delete an Impl only where that type is complete.
PhysicsSpace::~PhysicsSpace() = default;

BodyHandle PhysicsSpace::CreateBody(const BodyDef& def) {
    uint32_t index;
    if (!TakeIndex(impl_->bodies, impl_->freeBodies, &index))
        return {};
    Impl::Body& b = impl_->bodies[index];
    b2BodyDef bd;
    bd.type = Impl::B2Type(def.kind);
    bool finite = Finite(def.position) && Finite(def.yaw);
    bd.position = finite ? ToB2(def.position) : b2Vec2(0, 0);
    bd.angle = finite ? ToAngle(def.yaw) : 0.0f;
    bd.fixedRotation = def.fixedRotation;
    bd.linearDamping = def.linearDrag;
    bd.angularDamping = def.angularDrag;
    bd.userData.pointer = index;
    b.body = impl_->world.CreateBody(&bd);
    b.user = def.user;
    b.kind = def.kind;
    b.solids = 0;
    b.ghost = false;
    b.mass = def.mass;
    b.hasTarget = false;
    b.before = b.derived = b.body->GetTransform();
    impl_->UpdateGhost(b);
    impl_->ApplyMass(b);
    impl_->UpdateMobile(index);
    impl_->MarkDirty(index);
    ++impl_->liveBodies;
    return BodyHandle{MakeId(index, b.generation)};
}

void PhysicsSpace::DestroyBody(BodyHandle body, std::vector<TriggerEvent>* exits) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b)
        return;
    while (!b->shapes.empty())
        impl_->DestroyShape(b->shapes.back(), exits);
    impl_->world.DestroyBody(b->body);
    b->body = nullptr;
    b->user = nullptr;
    impl_->UpdateMobile(body.id & kIndexMask);
    b->generation = NextGeneration(b->generation);
    impl_->freeBodies.push_back(body.id & kIndexMask);
    --impl_->liveBodies;
}

bool PhysicsSpace::IsValid(BodyHandle body) const {
    return impl_->GetBody(body) != nullptr;
}

ShapeHandle PhysicsSpace::CreateShape(BodyHandle body, const ShapeDef& def) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b || !(def.halfExtents.x > 0) || !(def.halfExtents.y > 0) || !Finite(def.halfExtents) ||
        !Finite(def.center) || !Finite(def.yaw) || !Finite(def.minY) || !Finite(def.maxY))
        return {};
    uint32_t index;
    if (!TakeIndex(impl_->shapes, impl_->freeShapes, &index))
        return {};
    Impl::Shape& s = impl_->shapes[index];
    b2PolygonShape box;
    box.SetAsBox(def.halfExtents.x, def.halfExtents.y, ToB2(def.center), ToAngle(def.yaw));
    std::copy(box.m_vertices, box.m_vertices + 4, s.local);
    s.live = true;
    s.fixture = nullptr;
    s.proxy = -1;
    s.body = body.id & kIndexMask;
    s.layer = def.layer;
    s.trigger = def.isTrigger;
    s.minY = std::min(def.minY, def.maxY);
    s.maxY = std::max(def.minY, def.maxY);
    s.user = def.user;
    b->shapes.push_back(index);
    if (s.trigger) {
        s.triggerSlot = static_cast<int>(impl_->triggers.size());
        impl_->triggers.push_back(index);
        impl_->RefreshTrigger(index);
    } else {
        b2FixtureDef fd;
        fd.shape = &box;
        fd.density = 1;
        fd.friction = 0;  // bodies slide along walls; there is no ground to rub on
        fd.restitution = 0;
        fd.userData.pointer = index;
        KeepingVelocity(b->body, [&] { s.fixture = b->body->CreateFixture(&fd); });
        ++b->solids;
    }
    impl_->UpdateGhost(*b);
    impl_->ApplyMass(*b);
    impl_->MarkDirty(body.id & kIndexMask);
    ++impl_->liveShapes;
    return ShapeHandle{impl_->ShapeId(index)};
}

void PhysicsSpace::DestroyShape(ShapeHandle shape, std::vector<TriggerEvent>* exits) {
    if (impl_->GetShape(shape))
        impl_->DestroyShape(shape.id & kIndexMask, exits);
}

bool PhysicsSpace::IsValid(ShapeHandle shape) const {
    return impl_->GetShape(shape) != nullptr;
}

BodyHandle PhysicsSpace::ShapeBody(ShapeHandle shape) const {
    const Impl::Shape* s = impl_->GetShape(shape);
    return s ? BodyHandle{MakeId(s->body, impl_->bodies[s->body].generation)} : BodyHandle{};
}
void* PhysicsSpace::ShapeUser(ShapeHandle shape) const {
    const Impl::Shape* s = impl_->GetShape(shape);
    return s ? s->user : nullptr;
}
void* PhysicsSpace::BodyUser(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    return b ? b->user : nullptr;
}
bool PhysicsSpace::IsTrigger(ShapeHandle shape) const {
    const Impl::Shape* s = impl_->GetShape(shape);
    return s && s->trigger;
}
int PhysicsSpace::ShapeLayer(ShapeHandle shape) const {
    const Impl::Shape* s = impl_->GetShape(shape);
    return s ? s->layer : -1;
}
void PhysicsSpace::SetShapeLayer(ShapeHandle shape, int layer) {
    Impl::Shape* s = impl_->GetShape(shape);
    if (!s || s->layer == layer)
        return;
    s->layer = layer;
    impl_->MarkDirty(s->body);
    if (s->fixture)
        s->fixture->Refilter();
}
void PhysicsSpace::SetShapeHeights(ShapeHandle shape, float minY, float maxY) {
    if (!Finite(minY) || !Finite(maxY))
        return;
    if (Impl::Shape* s = impl_->GetShape(shape)) {
        s->minY = std::min(minY, maxY);
        s->maxY = std::max(minY, maxY);
        impl_->MarkDirty(s->body);
    }
}
void PhysicsSpace::SetShapeBox(ShapeHandle shape, Vec2 center, Vec2 halfExtents, float yaw) {
    Impl::Shape* s = impl_->GetShape(shape);
    if (!s || !(halfExtents.x > 0) || !(halfExtents.y > 0) || !Finite(halfExtents) ||
        !Finite(center) || !Finite(yaw))
        return;
    b2PolygonShape box;
    box.SetAsBox(halfExtents.x, halfExtents.y, ToB2(center), ToAngle(yaw));
    std::copy(box.m_vertices, box.m_vertices + 4, s->local);
    uint32_t index = shape.id & kIndexMask;
    impl_->MarkDirty(s->body);
    if (s->trigger) {
        impl_->RefreshTrigger(index);
        return;
    }
    Impl::Body& b = impl_->bodies[s->body];
    b2Vec2 velocity = b.body->GetLinearVelocity();
    b.body->DestroyFixture(s->fixture);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.density = 1;
    fd.friction = 0;
    fd.restitution = 0;
    fd.userData.pointer = index;
    s->fixture = b.body->CreateFixture(&fd);
    impl_->ApplyMass(b);
    b.body->SetLinearVelocity(velocity);
}

// Writes the world corners on the ground plane, x and z, and returns how many; for a dead handle
// it returns 0 and leaves `out` alone.
int PhysicsSpace::ShapeCorners(ShapeHandle shape, Vec2 out[4]) const {
    const Impl::Shape* s = impl_->GetShape(shape);
    if (!s)
        return 0;
    Prism p;
    impl_->Corners(*s, impl_->PoseOf(*s), &p);
    std::copy(p.corners, p.corners + p.count, out);
    return p.count;
}

void PhysicsSpace::SetPose(BodyHandle body, Vec2 position, float yaw) {
    if (!Finite(position) || !Finite(yaw))
        return;
    if (Impl::Body* b = impl_->GetBody(body)) {
        b->body->SetTransform(ToB2(position), ToAngle(yaw));
        b->hasTarget = false;
        impl_->RefreshTriggers(*b);
        impl_->MarkDirty(body.id & kIndexMask);
    }
}
Vec2 PhysicsSpace::Position(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    return b ? FromB2(b->body->GetPosition()) : Vec2();
}
float PhysicsSpace::Yaw(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    return b ? ToYaw(b->body->GetAngle()) : 0.0f;
}
void PhysicsSpace::MoveTo(BodyHandle body, Vec2 position, float yaw) {
    if (!Finite(position) || !Finite(yaw))
        return;
    if (Impl::Body* b = impl_->GetBody(body)) {
        if (b->kind == BodyKind::kStatic) {
            SetPose(body, position, yaw);
            return;
        }
        b->hasTarget = true;
        b->targetPosition = ToB2(position);
        b->targetAngle = ToAngle(yaw);
    }
}

BodyKind PhysicsSpace::Kind(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    return b ? b->kind : BodyKind::kStatic;
}
void PhysicsSpace::SetKind(BodyHandle body, BodyKind kind) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b || b->kind == kind)
        return;
    b->kind = kind;
    impl_->UpdateGhost(*b);
    impl_->UpdateMobile(body.id & kIndexMask);
    impl_->MarkDirty(body.id & kIndexMask);
}
Vec2 PhysicsSpace::Velocity(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    if (!b)
        return Vec2();
    return FromB2(b->ghost ? b->ghostVelocity : b->body->GetLinearVelocity());
}
void PhysicsSpace::SetVelocity(BodyHandle body, Vec2 velocity) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b || !Finite(velocity))
        return;
    if (!b->ghost) {
        b->body->SetLinearVelocity(ToB2(velocity));
    } else if (b->kind != BodyKind::kStatic) {
        b->ghostVelocity = ToB2(velocity);
        if (velocity.SqrMagnitude() > 0)
            b->ghostAwake = true;
    }
}
float PhysicsSpace::AngularVelocity(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    if (!b)
        return 0.0f;
    return ToYaw(b->ghost ? b->ghostAngular : b->body->GetAngularVelocity());
}
void PhysicsSpace::SetAngularVelocity(BodyHandle body, float degreesPerSecond) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b || !Finite(degreesPerSecond))
        return;
    if (!b->ghost) {
        b->body->SetAngularVelocity(ToAngle(degreesPerSecond));
    } else {
        b->ghostAngular = ToAngle(degreesPerSecond);
        if (degreesPerSecond != 0)
            b->ghostAwake = true;
    }
}
void PhysicsSpace::AddForce(BodyHandle body, Vec2 force, bool impulse) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b || b->kind != BodyKind::kDynamic || !Finite(force))
        return;
    if (b->ghost) {
        if (impulse)
            b->ghostVelocity += (1.0f / std::max(b->mass, 1e-4f)) * ToB2(force);
        else
            b->ghostForce += ToB2(force);
        b->ghostAwake = true;
    } else if (impulse) {
        b->body->ApplyLinearImpulseToCenter(ToB2(force), true);
    } else {
        b->body->ApplyForceToCenter(ToB2(force), true);
    }
}
void PhysicsSpace::SetMass(BodyHandle body, float mass) {
    if (Impl::Body* b = impl_->GetBody(body)) {
        b->mass = mass;
        impl_->ApplyMass(*b);
    }
}
void PhysicsSpace::SetDrag(BodyHandle body, float linear, float angular) {
    if (Impl::Body* b = impl_->GetBody(body)) {
        b->body->SetLinearDamping(std::max(0.0f, linear));
        b->body->SetAngularDamping(std::max(0.0f, angular));
    }
}
void PhysicsSpace::SetFixedRotation(BodyHandle body, bool fixed) {
    if (Impl::Body* b = impl_->GetBody(body)) {
        b->body->SetFixedRotation(fixed);
        impl_->ApplyMass(*b);
    }
}
void PhysicsSpace::SetAwake(BodyHandle body, bool awake) {
    Impl::Body* b = impl_->GetBody(body);
    if (!b)
        return;
    if (!b->ghost) {
        b->body->SetAwake(awake);
    } else if (b->kind != BodyKind::kStatic) {
        b->ghostAwake = awake;
        if (!awake) {  // as Box2D does: a sleeping body stands still
            b->ghostVelocity.SetZero();
            b->ghostAngular = 0;
            b->ghostForce.SetZero();
        }
    }
}
bool PhysicsSpace::IsAwake(BodyHandle body) const {
    const Impl::Body* b = impl_->GetBody(body);
    if (!b)
        return false;
    return b->ghost ? b->ghostAwake : b->body->IsAwake();
}

void PhysicsSpace::Step(float dt) {
    events_.clear();
    if (!(dt > 0))
        return;
    Impl& w = *impl_;
    if (w.matrixVersion != Layers::matrixVersion()) {
        w.matrixVersion = Layers::matrixVersion();
        for (b2Body* b = w.world.GetBodyList(); b; b = b->GetNext())
            for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
                f->Refilter();
        w.allDirty = true;
    }
    // Static bodies stay where they are unless teleported, which marks them changed; only the
    // others move in a step.
    for (uint32_t i : w.dirtyBodies) {
        Impl::Body& b = w.bodies[i];
        if (!b.body)
            continue;
        b.before = b.body->GetTransform();
        if (b.kind == BodyKind::kStatic)
            b.hasTarget = false;  // made static after a move was asked: it stays
    }
    std::vector<Impl::Kept>& moved = w.moved;
    moved.clear();
    for (uint32_t i : w.mobile) {
        Impl::Body& b = w.bodies[i];
        b.before = b.body->GetTransform();
        if (!b.hasTarget || b.ghost)
            continue;
        // A move becomes the velocity that reaches the target in this step, so the body pushes
        // what stands in its way; its own velocity comes back afterwards.
        moved.push_back({&b, b.body->GetLinearVelocity(), b.body->GetAngularVelocity()});
        float turn = b.targetAngle - b.body->GetAngle();
        turn = std::remainder(turn, 2 * b2_pi);
        b.body->SetAwake(true);
        b.body->SetLinearVelocity((1.0f / dt) * (b.targetPosition - b.body->GetPosition()));
        b.body->SetAngularVelocity(turn / dt);
    }
    // Few solver iterations: nothing stacks on a field seen from above, contacts are tanks
    // against walls and each other.
    w.world.Step(dt, 4, 2);
    for (Impl::Kept& k : moved) {
        b2Body* body = k.body->body;
        // Integration lands within rounding of the target; snapping only when it did not spares
        // the broad phase a second move of every bullet.
        if (body->GetType() == b2_kinematicBody &&
            (b2DistanceSquared(body->GetPosition(), k.body->targetPosition) > 1e-10f ||
             std::fabs(body->GetAngle() - k.body->targetAngle) > 1e-5f))
            body->SetTransform(k.body->targetPosition, k.body->targetAngle);
        body->SetLinearVelocity(k.velocity);
        body->SetAngularVelocity(k.angular);
        k.body->hasTarget = false;
    }
    for (uint32_t i : w.mobile) {
        Impl::Body& b = w.bodies[i];
        if (b.ghost && (b.ghostAwake || b.hasTarget)) {
            w.StepGhost(b, dt);
            b.hasTarget = false;
        }
        w.RefreshTriggers(b);
    }
    w.DeriveTriggers(&events_);
}

void PhysicsSpace::SetTriggersFromScratch(bool on) {
    impl_->fromScratch = on;
}

// Tells whether the pair was kept by the last step, in either order of the arguments. It does not
// test the present poses, so a move since then does not show.
bool PhysicsSpace::Touching(ShapeHandle a, ShapeHandle b) const {
    if (!IsValid(a) || !IsValid(b))
        return false;
    return std::binary_search(impl_->pairs.begin(), impl_->pairs.end(), PairKey(a.id, b.id));
}

void PhysicsSpace::RaycastAll(Vec3 origin, Vec3 direction, float maxDistance, QueryFilter filter,
                              std::vector<ShapeHit>* hits) const {
    hits->clear();
    Vec3 dir = direction.Normalized();
    // The zero test refuses a missing direction, and !(maxDistance >= 0) refuses NaN as well as
    // negative distances. Infinity passes and is capped below.
    if (dir.SqrMagnitude() == 0 || !(maxDistance >= 0) || !Finite(origin) || !Finite(dir))
        return;
    // A ray is swept as a prism with a single corner and no height.
    Prism point;
    point.count = 1;
    point.corners[0] = {origin.x, origin.z};
    point.minY = point.maxY = origin.y;
    impl_->Cast(point, origin, dir * std::min(maxDistance, kMaxQueryDistance), filter, true, hits);
}

bool PhysicsSpace::Raycast(Vec3 origin, Vec3 direction, float maxDistance, QueryFilter filter,
                           ShapeHit* hit) const {
    std::vector<ShapeHit> hits;
    // Collects all hits and takes the nearest, so it saves no work over RaycastAll.
    RaycastAll(origin, direction, maxDistance, filter, &hits);
    if (hits.empty())
        return false;
    if (hit)
        *hit = hits.front();
    return true;
}

void PhysicsSpace::OverlapBox(Vec3 center, Vec3 halfExtents, float yaw, QueryFilter filter,
                              std::vector<ShapeHandle>* shapes) const {
    shapes->clear();
    if (!Finite(center) || !Finite(halfExtents) || !Finite(yaw))
        return;
    Prism a;
    BoxPrism(center, halfExtents, yaw, &a);
    auto test = [&](uint32_t index) {
        const Impl::Shape& s = impl_->shapes[index];
        if (!impl_->Passes(s, filter))
            return;
        Prism b;
        impl_->Corners(s, impl_->PoseOf(s), &b);
        // No motion, so this is a plain overlap test; the positive tolerance makes faces that only
        // touch count.
        if (SweepPrisms(a, b, Vec3::Zero(), kQueryTolerance, true, nullptr))
            shapes->push_back(ShapeHandle{impl_->ShapeId(index)});
    };
    // Widened by the same tolerance as the exact test, so touching shapes are among the
    // candidates.
    b2AABB box = Bounds(a, kQueryTolerance);
    impl_->QuerySolids(box, test);
    if (filter.hitTriggers)
        impl_->QueryTriggers(box, test);
    // Sorted by id so that the order does not depend on the two trees.
    std::sort(shapes->begin(), shapes->end(),
              [](ShapeHandle l, ShapeHandle r) { return l.id < r.id; });
}

void PhysicsSpace::BoxCastAll(Vec3 center, Vec3 halfExtents, float yaw, Vec3 direction,
                              float maxDistance, QueryFilter filter,
                              std::vector<ShapeHit>* hits) const {
    hits->clear();
    Vec3 dir = direction.Normalized();
    if (dir.SqrMagnitude() == 0 || !(maxDistance >= 0) || !Finite(center) || !Finite(halfExtents) ||
        !Finite(yaw) || !Finite(dir))
        return;
    Prism a;
    BoxPrism(center, halfExtents, yaw, &a);
    // Cast starts from the box's centre, and `false` makes it move the hit point to the touching
    // face.
    impl_->Cast(a, center, dir * std::min(maxDistance, kMaxQueryDistance), filter, false, hits);
}

bool PhysicsSpace::BoxCast(Vec3 center, Vec3 halfExtents, float yaw, Vec3 direction,
                           float maxDistance, QueryFilter filter, ShapeHit* hit) const {
    std::vector<ShapeHit> hits;
    BoxCastAll(center, halfExtents, yaw, direction, maxDistance, filter, &hits);
    if (hits.empty())
        return false;
    if (hit)
        *hit = hits.front();
    return true;
}

size_t PhysicsSpace::bodyCount() const {
    // Counted apart because the record vectors also hold freed entries.
    return impl_->liveBodies;
}
size_t PhysicsSpace::shapeCount() const {
    return impl_->liveShapes;
}

}  // namespace vh
