// The start of the game and its main menu:
// - BM_ProcessToFirstMenuFrame: the `varnhold` binary from a fresh data dir (a first start)
//   opened offscreen on the main menu for one drawn frame, timed from the spawn to the exit;
//   the shutdown after the frame is included, so this is an upper bound of the time to the
//   first frame.
// - BM_MenuFrame: one frame of the menu scene at 1280 x 720 on the offscreen GL context,
//   drawn (the UI included), presented and finished on the GPU; BM_EmptyFrame is the same
//   frame with nothing in it, for scale.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "engine/core/application.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/asset_dir.h"
#include "engine/loc/localization.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/ui/ui_system.h"
#include "shell/game_scenes.h"
#include "shell/window_ui.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void BM_ProcessToFirstMenuFrame(benchmark::State& state) {
    std::error_code ec;
    fs::path exe =
        fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "app" / "varnhold";
    if (!fs::exists(exe)) {
        state.SkipWithError("the varnhold binary is not built");
        return;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    fs::path data = fs::temp_directory_path() / ("vh_bench_start_" + std::to_string(getpid()));
    double childCpuMs = 0;
    for (auto _ : state) {
        fs::remove_all(data, ec);
        std::string dataArg = data.string();
        const char* argv[] = {exe.c_str(), "--data-dir",  dataArg.c_str(), "--frames",
                              "1",         "--log-level", "warning",       nullptr};
        auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
            0) {
            state.SkipWithError("cannot start the binary");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        auto t1 = std::chrono::steady_clock::now();
        childCpuMs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the game did not exit cleanly");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Every case of a program reports the same counters, or the CSV output stops the program.
    state.counters["all_threads_ms"] = childCpuMs / static_cast<double>(state.iterations());
    state.counters["ui_quads"] = 0;  // drawn in another process, not counted here
    fs::remove_all(data, ec);
}

void RunFrames(benchmark::State& state, const char* scene) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The menu tidies the data dir when it starts: a folder of its own, not the player's.
    std::error_code ec;
    fs::path data = fs::temp_directory_path() / ("vh_bench_menu_" + std::to_string(getpid()));
    vh::AppDir::Set(data);
    vh::AppDir::Ensure();
    vh::Localization::Clear();
    vh::Localization::LoadFolder(vh::AssetDir::File("loc"));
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
    vh::GameScenes::Register(app);
    app.RegisterScene("Empty", [](vh::Scene&) {});
    app.LoadScene(scene);
    vh::WindowUI ui(window, app);
    auto frame = [&] {
        clock.Advance(1.0 / 60);
        app.Step();
        // The menu scene has no camera: open the frame as the window's loop does.
        if (!window.renderer().frameOpen())
            window.renderer().BeginBlankFrame(window.width(), window.height());
        ui.Draw();
        window.renderer().EndFrame();
        window.Present();
        window.renderer().Finish();
    };
    for (int i = 0; i < 30; ++i)
        frame();  // warm up: uploads, glyphs, shader compiles
    timespec t0{}, t1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    for (auto _ : state)
        frame();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    state.counters["all_threads_ms"] =
        ((t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6) / state.iterations();
    // How many quads the UI drew: each is one draw call of the UI back end.
    vh::UISystem* uis = app.activeScene()->GetSystem<vh::UISystem>();
    state.counters["ui_quads"] = uis ? static_cast<double>(uis->lastDrawList().items().size()) : 0;
    vh::AppDir::Set({});
    fs::remove_all(data, ec);
}

void BM_MenuFrame(benchmark::State& s) {
    RunFrames(s, "Menu");
}
// The same frame with nothing in it (clear, present, finish): what any frame costs here.
void BM_EmptyFrame(benchmark::State& s) {
    RunFrames(s, "Empty");
}

}  // namespace

BENCHMARK(BM_ProcessToFirstMenuFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MenuFrame)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->Iterations(300);
