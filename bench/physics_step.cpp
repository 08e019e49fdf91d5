// One fixed physics step of a crowded battle: 1000 static blocks, 300 dynamic tanks driving
// about, 200 kinematic bullet triggers flying through them. The target is at most 1 ms a step on
// one core.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/physics/physics_space.h"

namespace {

using namespace vh;

struct Battle {
    static constexpr int kSide = 64;
    PhysicsSpace space;
    std::vector<BodyHandle> tanks, bullets;
    std::vector<Vec2> tankDir, bulletDir;

    explicit Battle(int tankCount = 300, int bulletCount = 200) {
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
            if ((n + int(i)) % 50 == 0) tankDir[i] = Vec2(-tankDir[i].y, tankDir[i].x);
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
    Battle battle(int(state.range(0)), int(state.range(1)));
    int n = 0;
    for (int i = 0; i < 100; ++i) battle.Step(n++);  // settle into steady traffic
    size_t events = 0;
    for (auto _ : state) {
        battle.Step(n++);
        events += battle.space.events().size();
    }
    state.counters["trigger_events_per_step"] =
        benchmark::Counter(double(events) / double(state.iterations()));
}
BENCHMARK(BM_SpaceStep)->Args({300, 200})->Args({300, 0})->Args({0, 200})->Unit(benchmark::kMicrosecond);

}  // namespace
