// Resident memory of a battle over many game minutes (15 unless VARNHOLD_MEMORY_MINUTES says
// otherwise): a headless battle, then a shown one at 1280 x 720 on the offscreen GL context with
// its screen drawn, every frame run as fast as it goes (no pacing to real time). VmRSS is read
// from /proc/self/status at the start and after every game minute, and printed on stderr.
// The player drives the training ground's lanes and fires; a battle that ends before the time is
// up is followed by the next one in the same window.
//   build/test/bench/bench_battle_memory               (about 7 minutes: 15 game minutes)
//   VARNHOLD_MEMORY_MINUTES=2 build/test/bench/bench_battle_memory
// Counters: rss_start_mb (after the first frame), rss_peak_mb, rss_end_mb, growth_mb (the end
// against the first game minute, after the caches have filled), game_minutes, battles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle_runner.h"
#include "battle/battle_scene.h"
#include "engine/core/application.h"
#include "engine/core/scene.h"
#include "engine/io/asset_dir.h"
#include "engine/loc/localization.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/ui/canvas.h"
#include "shell/block_looks.h"
#include "shell/window_ui.h"

namespace {

const std::string kLevel = VARNHOLD_SOURCE_DIR "/assets/levels/training_ground/";
constexpr int kStepsPerMinute = 50 * 60;

double StatusMb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtod(line.c_str() + prefix.size(), nullptr) / 1024.0;
    return 0;
}

double GameMinutes() {
    const char* v = std::getenv("VARNHOLD_MEMORY_MINUTES");
    double m = v ? std::strtod(v, nullptr) : 15.0;
    return m > 0 ? m : 15.0;
}

// Up and down the lanes by the start, firing up through the bricks, again and again.
vh::BattleInputs Drive(int64_t steps) {
    std::ostringstream text;
    const int pattern[][2] = {{0, 0},    {600, 1},  {640, 0}, {1500, 2},
                              {1540, 0}, {3000, 3}, {3100, 0}};
    const char* controls[] = {"up fire", "right", "left", "down"};
    for (int64_t base = 0; base < steps; base += 3600)
        for (auto [at, c] : pattern)
            text << base + at << " " << controls[c] << "\n";
    std::istringstream in(text.str());
    std::string error;
    return *vh::BattleInputs::Parse(in, "bench", &error);
}

struct Samples {
    explicit Samples(const char* name) : what(name) {}
    const char* what;
    std::vector<double> rss;  // at the start, then after every game minute
    int battles = 0;
    // Printed as they come: a long run shows how it goes.
    void Take() {
        rss.push_back(StatusMb("VmRSS"));
        std::fprintf(stderr, "%s: game minute %zu: VmRSS %.1f MB\n", what, rss.size() - 1,
                     rss.back());
    }
    void Report(benchmark::State& state) const {
        const double start = rss.empty() ? 0 : rss.front();
        const double end = rss.empty() ? 0 : rss.back();
        const double settled = rss.size() > 1 ? rss[1] : start;
        state.counters["rss_start_mb"] = start;
        state.counters["rss_peak_mb"] = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
        state.counters["rss_end_mb"] = end;
        state.counters["growth_mb"] = end - settled;
        state.counters["game_minutes"] = (static_cast<double>(rss.size()) - 1.0);
        state.counters["battles"] = battles;
    }
};

// Plays battles one after another until `steps` fixed steps have run, sampling every game
// minute; `shown` adds the window's hooks to each battle.
void Play(int64_t steps, Samples& samples,
          const std::function<void(vh::BattleRunOptions&)>& shown) {
    int64_t done = 0;
    while (done < steps) {
        vh::BattleRunOptions o;
        o.folder = kLevel;
        o.seed = static_cast<uint64_t>(samples.battles + 1);
        o.maxSeconds = static_cast<double>(steps - done) / 50.0;
        o.inputs = Drive(steps - done);
        if (shown)
            shown(o);
        auto draw = o.afterFrame;
        const int64_t offset = done;
        o.afterFrame = [&samples, draw, offset](vh::Application& app, int64_t step) {
            bool go = draw ? draw(app, step) : true;
            if (offset + step == 1 || (offset + step) % kStepsPerMinute == 0)
                samples.Take();
            return go;
        };
        vh::BattleResult r;
        std::string error;
        if (!vh::BattleRunner::Play(o, &r, &error) || r.steps == 0)
            break;
        done += r.steps;
        ++samples.battles;
    }
}

void BM_HeadlessBattleMemory(benchmark::State& state) {
    Samples samples("headless");
    for (auto _ : state)
        Play(static_cast<int64_t>(GameMinutes() * kStepsPerMinute), samples, {});
    samples.Report(state);
}

void BM_ShownBattleMemory(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    vh::WindowOptions wo;
    wo.vsync = false;
    wo.hidden = true;
    vh::Window window(wo);
    if (!window.ok()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    vh::Localization::LoadFolder(vh::AssetDir::File("loc"));
    std::unique_ptr<vh::WindowUI> ui;
    const vh::BlockLooks& looks = vh::BlockLooks::Shared();
    auto shown = [&](vh::BattleRunOptions& o) {
        o.onApplication = [&](vh::Application& app) {
            ui = std::make_unique<vh::WindowUI>(window, app);
        };
        o.beforeTeardown = [&] { ui.reset(); };
        o.skins = {looks.brick, looks.metal, looks.forest, looks.water, looks.ice};
        o.dress = [&](vh::Scene& s, vh::Battle& b) {
            vh::Canvas* canvas = vh::Canvas::Create(s, "Battle Canvas");
            vh::BattleScene::Dress(s, b, canvas->transform(), {looks.grounds[0]});
        };
        o.afterFrame = [&](vh::Application&, int64_t) {
            ui->Draw();
            window.renderer().EndFrame();
            window.Present();
            return true;
        };
    };
    Samples samples("shown");
    for (auto _ : state)
        Play(static_cast<int64_t>(GameMinutes() * kStepsPerMinute), samples, shown);
    samples.Report(state);
}

}  // namespace

// Headless first, so that its figures do not hold the GL driver's memory.
BENCHMARK(BM_HeadlessBattleMemory)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ShownBattleMemory)->Unit(benchmark::kSecond)->Iterations(1);
