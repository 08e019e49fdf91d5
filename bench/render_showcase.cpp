// The showcase frame at 1280 x 720 (both cameras, split screen) on the offscreen GL context:
// one application frame, drawn into the window, shown and finished on the GPU.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "engine/core/application.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "shell/showcase_scene.h"

namespace {

void RunShowcase(benchmark::State& state, vh::ShowcaseView view) {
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
    vh::ShowcaseScene::Register(app, view);
    app.LoadScene(vh::ShowcaseScene::kName);
    auto frame = [&] {
        clock.Advance(1.0 / 60);
        app.Step();
        window.renderer().EndFrame();
        window.Present();
        window.renderer().Finish();
    };
    for (int i = 0; i < 30; ++i)
        frame();  // warm up: uploads, shader compiles
    timespec t0{}, t1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    for (auto _ : state)
        frame();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    // Every thread's time, the rasterizer's included: the work a frame costs whatever the
    // number of cores.
    state.counters["all_threads_ms"] =
        ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / state.iterations();
}

void BM_ShowcaseFrameSplit(benchmark::State& s) {
    RunShowcase(s, vh::ShowcaseView::Split);
}
void BM_ShowcaseFrameChase(benchmark::State& s) {
    RunShowcase(s, vh::ShowcaseView::Chase);
}
void BM_ShowcaseFrameTop(benchmark::State& s) {
    RunShowcase(s, vh::ShowcaseView::Top);
}

}  // namespace

// Fixed iteration counts: each run opens a window and builds the scene, so letting the library
// search for a count would rebuild it many times.
BENCHMARK(BM_ShowcaseFrameSplit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(120)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ShowcaseFrameChase)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_ShowcaseFrameTop)->Unit(benchmark::kMillisecond)->Iterations(120);
