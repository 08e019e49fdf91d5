// One frame of the engine loop with many components updating: the cost the frame loop itself
// adds on top of game code (hook dispatch, start queue, routine pass, end-of-frame sweep).
#include <benchmark/benchmark.h>

#include "engine/core/application.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"

namespace {

// Moves its object a little each frame, like the simplest game behaviour would.
class Drifter : public vh::Component {
  protected:
    void Update() override {
        vh::Transform& t = transform();
        t.SetLocalPosition(t.localPosition() + vh::Vec3(0.001f, 0, 0));
    }
};

class Idle : public vh::Component {};

template <class C>
void Frame(benchmark::State& state) {
    vh::ManualClock clock;
    vh::Application app(&clock);
    app.RegisterScene("Bench", [&](vh::Scene& s) {
        for (int i = 0; i < state.range(0); ++i)
            s.CreateGameObject("Object")->AddComponent<C>();
    });
    app.LoadScene("Bench");
    for (auto _ : state) {
        clock.Advance(1.0 / 60);
        app.Step();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FrameMovingComponents(benchmark::State& state) {
    Frame<Drifter>(state);
}
void BM_FrameIdleComponents(benchmark::State& state) {
    Frame<Idle>(state);
}

// Creating and destroying objects every frame, as bullets and effects do.
void BM_FrameSpawnAndDestroy(benchmark::State& state) {
    vh::ManualClock clock;
    vh::Application app(&clock);
    app.RegisterScene("Bench", [](vh::Scene&) {});
    app.LoadScene("Bench");
    vh::Scene& s = *app.activeScene();
    for (int i = 0; i < 2000; ++i)
        s.CreateGameObject("Static")->AddComponent<Idle>();
    for (auto _ : state) {
        for (int i = 0; i < state.range(0); ++i) {
            vh::GameObject* o = s.CreateGameObject("Bullet");
            o->AddComponent<Drifter>();
            s.Destroy(o);
        }
        clock.Advance(1.0 / 60);
        app.Step();
    }
}

// Routines that resume every frame, and as many that wait for seconds: the routine pass.
class Ticker : public vh::Component {
  protected:
    void Start() override {
        StartRoutine(EveryFrame());
        StartRoutine(Sleeper());
    }

  private:
    vh::Routine EveryFrame() {
        for (;;)
            co_await vh::NextFrame{};
    }
    vh::Routine Sleeper() {
        for (;;)
            co_await vh::WaitForSeconds{1000};
    }
};

void BM_FrameRoutines(benchmark::State& state) {
    Frame<Ticker>(state);
}

}  // namespace

BENCHMARK(BM_FrameRoutines)->Arg(1000);
BENCHMARK(BM_FrameMovingComponents)->Arg(2000);
BENCHMARK(BM_FrameIdleComponents)->Arg(2000);
BENCHMARK(BM_FrameSpawnAndDestroy)->Arg(50);
