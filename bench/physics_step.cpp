// One fixed physics step of a crowded battle: 1000 static blocks, 300 dynamic tanks driving
// about, 200 kinematic bullet triggers flying through them; first the simulation alone, then as
// components in a scene. The target is at most 1 ms a step on one core.
//
// Every case reports the same counters (the CSV output needs that): the bodies or objects, the
// colliders, and the trigger events a step produced.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/box_collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_space.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

namespace {

using namespace vh;

struct Battle {
    static constexpr int kSide = 64;
    PhysicsSpace space;
    std::vector<BodyHandle> tanks, bullets;
    std::vector<Vec2> tankDir, bulletDir;

    explicit Battle(int tankCount = 300, int bulletCount = 200, int staticTriggers = 0) {
        int statics = 0;
        std::vector<Vec2> free;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x) {
                bool wall = x == 0 || z == 0 || x == kSide - 1 || z == kSide - 1;
                if (statics < 1000 && (wall || (x * 7 + z * 13) % 5 == 0)) {
                    AddBox(BodyKind::kStatic, {float(x), float(z)}, 0.5f, false);
                    ++statics;
                } else {
                    free.push_back({float(x), float(z)});
                }
            }
        const Vec2 dirs[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (int i = 0; i < tankCount; ++i) {
            tanks.push_back(AddBox(BodyKind::kDynamic, free[i * 7 % free.size()], 0.4f, false));
            tankDir.push_back(dirs[i % 4]);
        }
        for (int i = 0; i < bulletCount; ++i) {
            bullets.push_back(
                AddBox(BodyKind::kKinematic, free[(i * 11 + 3) % free.size()], 0.1f, true));
            bulletDir.push_back(dirs[(i + 1) % 4]);
        }
        // Ice and forest: triggers that never move, spread over the free cells.
        for (int i = 0; i < staticTriggers; ++i)
            AddBox(BodyKind::kStatic, free[(i * 13 + 5) % free.size()], 0.5f, true);
    }

    BodyHandle AddBox(BodyKind kind, Vec2 pos, float half, bool trigger) {
        BodyDef bd;
        bd.kind = kind;
        bd.position = pos;
        bd.fixedRotation = true;
        BodyHandle b = space.CreateBody(bd);
        ShapeDef sd;
        sd.halfExtents = {half, half};
        sd.maxY = 1;
        sd.isTrigger = trigger;
        space.CreateShape(b, sd);
        return b;
    }

    void Step(int n) {
        for (size_t i = 0; i < tanks.size(); ++i) {
            if ((n + int(i)) % 50 == 0)
                tankDir[i] = Vec2(-tankDir[i].y, tankDir[i].x);
            space.SetVelocity(tanks[i], tankDir[i] * 6.0f);
        }
        for (size_t i = 0; i < bullets.size(); ++i) {
            Vec2 p = space.Position(bullets[i]) + bulletDir[i] * 0.16f;
            if (p.x < 1 || p.y < 1 || p.x > kSide - 2 || p.y > kSide - 2)
                space.SetPose(bullets[i], {kSide * 0.5f, kSide * 0.5f}, 0);
            else
                space.MoveTo(bullets[i], p, 0);
        }
        space.Step(0.02f);
    }
};

void BM_SpaceStep(benchmark::State& state) {
    Battle battle(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    int n = 0;
    for (int i = 0; i < 100; ++i)
        battle.Step(n++);  // settle into steady traffic
    size_t events = 0;
    for (auto _ : state) {
        battle.Step(n++);
        events += battle.space.events().size();
    }
    state.counters["objects"] = double(battle.space.bodyCount());
    state.counters["colliders"] = double(battle.space.shapeCount());
    state.counters["trigger_events_per_step"] = double(events) / double(state.iterations());
}
// Arguments: tanks, moving bullets, triggers that stand still (ice, forest).
BENCHMARK(BM_SpaceStep)
    ->Args({300, 200, 0})
    ->Args({300, 0, 0})
    ->Args({0, 200, 0})
    ->Args({300, 200, 200})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The same battle as components in a scene: 2000 objects updating every fixed step (300 tanks
// setting their velocity, 200 bullets moving kinematically, 1000 static blocks and 500 other
// objects), timed as one whole fixed step: every FixedUpdate, the sync from transforms, the
// Box2D step, the write-back and the trigger reports.
namespace {

class Driver : public Component {
  public:
    enum class Role { kTank, kBullet, kIdle };
    Role role = Role::kIdle;
    Vec3 dir;
    int n = 0;
    int reports = 0;
    void FixedUpdate() override {
        ++n;
        if (role == Role::kTank) {
            if (n % 50 == 0)
                dir = Vec3(-dir.z, 0, dir.x);
            body->SetVelocity(dir * 6.0f);
        } else if (role == Role::kBullet) {
            Vec3 p = transform().position() + dir * 0.16f;
            if (p.x < 1 || p.z < 1 || p.x > Battle::kSide - 2 || p.z > Battle::kSide - 2)
                transform().SetPosition({Battle::kSide * 0.5f, 0.5f, Battle::kSide * 0.5f});
            else
                body->MovePosition(p);
        }
    }
    void OnTriggerEnter(Collider&) override { ++reports; }
    Rigidbody* body = nullptr;
};

struct SceneBattle {
    Scene scene{"Bench"};
    SceneBattle() {
        const int side = Battle::kSide;
        std::vector<Vec3> free;
        int statics = 0;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x) {
                bool wall = x == 0 || z == 0 || x == side - 1 || z == side - 1;
                if (statics < 1000 && (wall || (x * 7 + z * 13) % 5 == 0)) {
                    Make(Driver::Role::kIdle, {float(x), 0.5f, float(z)}, 1.0f, false, false);
                    ++statics;
                } else {
                    free.push_back({float(x), 0.5f, float(z)});
                }
            }
        const Vec3 dirs[4] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int i = 0; i < 300; ++i)
            Make(Driver::Role::kTank, free[i * 7 % free.size()], 0.8f, false, true)->dir =
                dirs[i % 4];
        for (int i = 0; i < 200; ++i)
            Make(Driver::Role::kBullet, free[(i * 11 + 3) % free.size()], 0.2f, true, true)->dir =
                dirs[(i + 1) % 4];
        for (int i = 0; i < 500; ++i)
            scene.CreateGameObject("idle")->AddComponent<Driver>();
    }
    Driver* Make(Driver::Role role, Vec3 at, float size, bool trigger, bool body) {
        GameObject* o = scene.CreateGameObject("thing");
        o->transform().SetPosition(at);
        auto* c = o->AddComponent<BoxCollider>();
        c->SetSize({size, 1, size});
        c->SetIsTrigger(trigger);
        auto* d = o->AddComponent<Driver>();
        d->role = role;
        if (body) {
            d->body = o->AddComponent<Rigidbody>();
            d->body->SetFreezeRotation(true);
            d->body->SetIsKinematic(role == Driver::Role::kBullet);
        }
        return d;
    }
};

void BM_SceneFixedStep(benchmark::State& state) {
    SceneBattle battle;
    for (int i = 0; i < 100; ++i)
        battle.scene.RunFixedStep(0.02f);
    PhysicsWorld& world = PhysicsWorld::Of(battle.scene);
    size_t events = 0;
    for (auto _ : state) {
        battle.scene.RunFixedStep(0.02f);
        events += world.space().events().size();
    }
    state.counters["objects"] = battle.scene.objectCount();
    state.counters["colliders"] = double(world.colliderCount());
    state.counters["trigger_events_per_step"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_SceneFixedStep)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A short probe ray as an enemy tank casts it, in a world where something moved since the last
// query (the world then checks every collider's transform version first), and where nothing did.
void BM_ProbeRay(benchmark::State& state) {
    SceneBattle battle;
    battle.scene.RunFixedStep(0.02f);
    GameObject* mover = battle.scene.CreateGameObject("mover");
    bool moved = state.range(0) != 0;
    float x = 0;
    int hits = 0;
    for (auto _ : state) {
        if (moved)
            mover->transform().SetPosition({x += 0.001f, 0, 0});
        RaycastHit hit;
        hits += Physics::Raycast({10.2f, 0.5f, 10.3f}, {1, 0, 0}, &hit, 0.55f, LayerMask::All())
                    ? 1
                    : 0;
    }
    benchmark::DoNotOptimize(hits);
    state.counters["objects"] = battle.scene.objectCount();
    state.counters["colliders"] = double(PhysicsWorld::Of(battle.scene).colliderCount());
    state.counters["trigger_events_per_step"] = 0;  // rays only: no step runs
}
BENCHMARK(BM_ProbeRay)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
