// The battle: one frame (update and render) of the training ground at 1280 x 720 on the offscreen
// GL context with 4 tanks, 8 bullets in flight and an explosion, from each camera; and a headless
// battle of 180 game seconds with the spawn points' enemies driving, planning and firing, with its
// speed against real time and the resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "battle/battle_builder.h"
#include "battle/battle_runner.h"
#include "battle/battle_scene.h"
#include "battle/bullet.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "battle/object_pool_manager.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/collider.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/ui/canvas.h"
#include "shell/block_looks.h"

namespace {

const std::string kLevel = VARNHOLD_SOURCE_DIR "/assets/levels/training_ground/";

double MaxRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// Keeps eight enemy bullets flying across the empty row 12 and an explosion going.
void KeepBusy(int frame) {
    auto* pools = vh::ObjectPoolManager::Instance;
    int alive = 0;
    for (auto& g : pools->pools[1].instances)
        alive += g->activeInHierarchy() && g->GetComponent<vh::Bullet>()->isAlive;
    for (; alive < 8; ++alive) {
        vh::GameObject* b = pools->GetObject(vh::ObjectPoolManager::PoolType::EnemyBullet);
        float x = -6.0f + static_cast<float>((frame + alive * 3) % 12);
        b->transform().SetPositionAndRotation({x, 0.5f, 12}, vh::Quat::Euler(0, 90, 0));
        b->GetComponent<vh::Bullet>()->StartMove(2, false);
    }
    if (frame % 25 == 0)
        vh::FXController::ShowEffect(vh::ObjectPoolManager::PoolType::TankExplosion, {3, 0, 6});
}

void RunFrame(benchmark::State& state, int camera) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    vh::WindowOptions o;
    o.vsync = false;
    o.hidden = true;
    vh::Window window(o);
    if (!window.ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    vh::ManualClock clock;
    vh::Application app(&clock);
    app.RegisterScene("Game", [camera](vh::Scene& s) {
        vh::BattleOptions bo;
        bo.levelDirectory = kLevel;
        bo.useStoredUpgrade = false;
        const vh::BlockLooks& looks = vh::BlockLooks::Shared();
        bo.skins = {looks.brick, looks.metal, looks.forest, looks.water, looks.ice};
        vh::Battle battle = vh::BattleBuilder::Build(s, bo);
        vh::Canvas* canvas = vh::Canvas::Create(s, "Battle Canvas");
        vh::BattleScene::Dress(s, battle, canvas->transform(), {looks.grounds[0]});
        battle.controller->StartBattle();
        if (battle.controller->currentCameraID != camera)
            battle.controller->SwitchCamera();
    });
    app.LoadScene("Game");
    int n = 0;
    auto frame = [&] {
        KeepBusy(n++);
        clock.Advance(0.02);
        app.Step();
        window.renderer().EndFrame();
        window.Present();
        window.renderer().Finish();
    };
    for (int i = 0; i < 30; ++i)
        frame();
    timespec t0{}, t1{}, w0{}, w1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    clock_gettime(CLOCK_MONOTONIC, &w0);
    for (auto _ : state)
        frame();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    clock_gettime(CLOCK_MONOTONIC, &w1);
    // Every case reports the same counters; a frame plays one fixed step of game time.
    const double game = 0.02 * static_cast<double>(state.iterations());
    const double wall = (w1.tv_sec - w0.tv_sec) + (w1.tv_nsec - w0.tv_nsec) / 1e9;
    state.counters["all_threads_ms"] =
        ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / state.iterations();
    state.counters["game_seconds"] = game;
    state.counters["times_real_time"] = wall > 0 ? game / wall : 0;
    state.counters["max_rss_mb"] = MaxRssMb();
}

void BM_BattleFrameChase(benchmark::State& s) {
    RunFrame(s, 0);
}
void BM_BattleFrameTop(benchmark::State& s) {
    RunFrame(s, 1);
}

void BM_HeadlessBattle180(benchmark::State& state) {
    vh::BattleRunOptions o;
    o.folder = kLevel;
    o.maxSeconds = 180;
    // The enemies in play for the whole 180 s: the player's tank is shielded and the base takes
    // no hits (the tanks still plan their ways to it), so the battle lasts unless it is won.
    o.dress = [](vh::Scene&, vh::Battle& b) {
        b.player->EnableShield(1e6f);
        if (b.base)
            for (auto* c : b.base->GetComponentsInChildren<vh::Collider>(true))
                c->SetEnabled(false);
    };
    std::string error;
    // Up and down the lanes by the start, firing up through the bricks: the whole 180 s.
    std::istringstream in(
        "0 up fire\n600 right\n640 up fire\n1500 left\n1540 up fire\n3000 down\n"
        "3100 up fire\n");
    o.inputs = *vh::BattleInputs::Parse(in, "bench", &error);
    double seconds = 0, game = 0;
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    for (auto _ : state) {
        timespec t0{}, t1{};
        clock_gettime(CLOCK_MONOTONIC, &t0);
        vh::BattleResult r;
        vh::BattleRunner::Play(o, &r, &error);
        clock_gettime(CLOCK_MONOTONIC, &t1);
        seconds += (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
        game = r.gameSeconds;
        benchmark::DoNotOptimize(r.digest);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    state.counters["all_threads_ms"] =
        ((c1.tv_sec - c0.tv_sec) * 1e3 + (c1.tv_nsec - c0.tv_nsec) / 1e6) / state.iterations();
    state.counters["game_seconds"] = game;
    state.counters["times_real_time"] = game * state.iterations() / seconds;
    state.counters["max_rss_mb"] = MaxRssMb();
}

}  // namespace

BENCHMARK(BM_BattleFrameChase)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(150)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_BattleFrameTop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(150)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HeadlessBattle180)->Unit(benchmark::kMillisecond)->Iterations(3);
