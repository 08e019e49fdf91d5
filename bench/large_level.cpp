// Large levels: the battle on fields of 13 x 14, 41 x 41 and 121 x 124 cells, each filled with
// bricks (and some forest, ice and metal) as a player paints a big level, made by the bench's
// own generator into a temporary folder. For each size, in one case:
//   load_ms            the headless battle from reading the folder to the built scene
//   teardown_ms        the headless scene's destruction after its last frame
//   ms_per_game_second headless play with the enemies spawning, driving and firing
//   times_real_time    the same as a speed against real time
//   chase_ms, top_ms   one shown frame (update and render) at 1280 x 720 on the offscreen GL
//                      context from each camera (0 when there is no GL context)
//   shown_rss_mb       resident memory while the shown battle runs
//   shown_heap_mb      of it, what the program's own allocations hold then (the rest is the
//                      GL driver, code and freed memory not handed back)
//   load_growth, step_growth
//                      how the load and the headless cost per game second grew from the size
//                      before, divided by how the cells grew (1 is linear; below 1 better)
//   build/test/bench/bench_large_level
//   VARNHOLD_BENCH_KEEP_LEVELS=1 build/test/bench/bench_large_level   (keeps the level folders
//                      in the temporary folder)
//   VARNHOLD_BENCH_HEADLESS_ONLY=1 ...   (no shown frames: their figures read 0)
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "battle/battle_builder.h"
#include "battle/battle_runner.h"
#include "battle/battle_scene.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/physics/collider.h"
#include "engine/platform/window.h"
#include "engine/render/gl_renderer.h"
#include "engine/ui/canvas.h"
#include "level/level_data_manager.h"
#include "level/level_folder.h"
#include "level/object_type.h"
#include "shell/block_looks.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{13, 14}, {41, 41}, {121, 124}};

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double RssMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// A field `width` cells across (centred on the base's column) and `height` rows, seven cells in
// ten filled: bricks mostly, forest, ice and a little metal, with two spawn points in the top
// row. The base, its barrier and the player's start stay free, and every fourth column is kept
// open so that the enemies always have a way down.
std::string MakeLevel(Size size, int* cellCount) {
    std::string dir = (std::filesystem::temp_directory_path() /
                       ("varnhold_large_" + std::to_string(size.width) + "x" +
                        std::to_string(size.height)))
                          .string() +
                      "/";
    vh::CellMap cells;
    uint32_t rng = 12345u + static_cast<uint32_t>(size.width * 1000 + size.height);
    auto next = [&rng] {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        return rng % 100u;
    };
    auto reserved = [](vh::LevelCell c) {
        if (c == vh::LevelCell(0, 0) || c == vh::LevelCell(-2, 0))
            return true;
        for (const auto& o : vh::LevelDataManager::DefaultBaseBarrier())
            if (o.position == c)
                return true;
        return false;
    };
    const int left = -size.width / 2, right = left + size.width - 1, top = size.height - 1;
    for (int z = 0; z <= top; ++z)
        for (int x = left; x <= right; ++x) {
            vh::LevelCell c(x, z);
            const uint32_t r = next();
            if (reserved(c) || (x - left) % 4 == 1 || z == top || r >= 90)
                continue;
            vh::ObjectType type = r < 66   ? vh::ObjectType::Brick
                                  : r < 76 ? vh::ObjectType::Forest
                                  : r < 84 ? vh::ObjectType::Ice
                                           : vh::ObjectType::Metal;
            cells.Set(c, std::make_shared<vh::ObjectData>(static_cast<int32_t>(type), 0, 0));
        }
    for (int x : {left + 1, right - 1})
        cells.Set({x, top},
                  std::make_shared<vh::ObjectData>(static_cast<int32_t>(vh::ObjectType::Enemy), 0, 0));
    // The field keeps its size: its corners are filled.
    for (int x : {left, right})
        cells.Set({x, top},
                  std::make_shared<vh::ObjectData>(static_cast<int32_t>(vh::ObjectType::Forest), 0, 0));
    *cellCount = static_cast<int>(cells.size());
    std::string error;
    if (!vh::LevelFolder::Save(dir, cells, {}, {}, &error))
        return {};
    return dir;
}

// The player's tank is shielded and the base takes no hits, so the battle runs its time.
void KeepAlive(vh::Battle& b) {
    b.player->EnableShield(1e6f);
    if (b.base)
        for (auto* c : b.base->GetComponentsInChildren<vh::Collider>(true))
            c->SetEnabled(false);
}

struct Headless {
    double loadMs = 0, playMs = 0, teardownMs = 0, gameSeconds = 0;
};

Headless PlayHeadless(const std::string& folder, double seconds) {
    Headless h;
    vh::BattleRunOptions o;
    o.folder = folder;
    o.maxSeconds = seconds;
    Clock::time_point start = Clock::now(), built{}, last{};
    o.dress = [&](vh::Scene&, vh::Battle& b) {
        KeepAlive(b);
        built = Clock::now();
    };
    o.beforeTeardown = [&] { last = Clock::now(); };
    std::string error;
    std::istringstream in("0 up fire\n300 right\n340 up fire\n700 left\n740 up fire\n");
    o.inputs = *vh::BattleInputs::Parse(in, "bench", &error);
    vh::BattleResult r;
    vh::BattleRunner::Play(o, &r, &error);
    const Clock::time_point end = Clock::now();
    h.loadMs = Ms(start, built);
    h.playMs = Ms(built, last);
    h.teardownMs = Ms(last, end);
    h.gameSeconds = r.gameSeconds;
    return h;
}

struct Shown {
    double frameMs[2] = {0, 0};
    double rssMb = 0, heapMb = 0;
};

double HeapMb() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

bool ShowFrames(const std::string& folder, int camera, Shown* out) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    vh::WindowOptions wo;
    wo.vsync = false;
    wo.hidden = true;
    wo.width = 1280;
    wo.height = 720;
    vh::Window window(wo);
    if (!window.ok())
        return false;
    vh::ManualClock clock;
    vh::Application app(&clock);
    app.RegisterScene("Game", [&](vh::Scene& s) {
        vh::BattleOptions bo;
        bo.levelDirectory = folder;
        bo.useStoredUpgrade = false;
        const vh::BlockLooks& looks = vh::BlockLooks::Shared();
        bo.skins = {looks.brick, looks.metal, looks.forest, looks.water, looks.ice};
        vh::Battle battle = vh::BattleBuilder::Build(s, bo);
        if (!battle)
            return;
        KeepAlive(battle);
        vh::Canvas* canvas = vh::Canvas::Create(s, "Battle Canvas");
        vh::BattleScene::Dress(s, battle, canvas->transform(), {looks.grounds[0]});
        battle.controller->StartBattle();
        if (battle.controller->currentCameraID != camera)
            battle.controller->SwitchCamera();
    });
    app.LoadScene("Game");
    auto frame = [&] {
        clock.Advance(0.02);
        app.Step();
        window.renderer().EndFrame();
        window.Present();
        window.renderer().Finish();
    };
    for (int i = 0; i < 30; ++i)
        frame();  // uploads, shader compiles, the first enemies
    constexpr int kFrames = 60;
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i)
        frame();
    out->frameMs[camera] = Ms(t0, Clock::now()) / kFrames;
    out->rssMb = std::max(out->rssMb, RssMb());
    out->heapMb = std::max(out->heapMb, HeapMb());
    return true;
}

struct Figures {
    int cells = 0;
    double loadMs = 0, msPerGameSecond = 0;
};
Figures g_previous;

void BM_LargeLevel(benchmark::State& state) {
    const Size size = kSizes[state.range(0)];
    int cells = 0;
    const std::string folder = MakeLevel(size, &cells);
    if (folder.empty()) {
        state.SkipWithError("the level could not be written");
        return;
    }
    vh::Random::Seed(1);
    Headless h;
    Shown shown;
    for (auto _ : state) {
        h = PlayHeadless(folder, 20);
        if (!std::getenv("VARNHOLD_BENCH_HEADLESS_ONLY")) {
            ShowFrames(folder, 0, &shown);
            ShowFrames(folder, 1, &shown);
        }
    }
    const double perSecond = h.gameSeconds > 0 ? h.playMs / h.gameSeconds : 0;
    state.counters["cells"] = cells;
    state.counters["load_ms"] = h.loadMs;
    state.counters["teardown_ms"] = h.teardownMs;
    state.counters["ms_per_game_second"] = perSecond;
    state.counters["times_real_time"] = perSecond > 0 ? 1000.0 / perSecond : 0;
    state.counters["chase_ms"] = shown.frameMs[0];
    state.counters["top_ms"] = shown.frameMs[1];
    state.counters["shown_rss_mb"] = shown.rssMb;
    state.counters["shown_heap_mb"] = shown.heapMb;
    double loadGrowth = 1, stepGrowth = 1;
    if (g_previous.cells > 0 && cells > g_previous.cells && g_previous.loadMs > 0 &&
        g_previous.msPerGameSecond > 0) {
        const double cellGrowth = static_cast<double>(cells) / g_previous.cells;
        loadGrowth = h.loadMs / g_previous.loadMs / cellGrowth;
        stepGrowth = perSecond / g_previous.msPerGameSecond / cellGrowth;
    }
    state.counters["load_growth"] = loadGrowth;
    state.counters["step_growth"] = stepGrowth;
    g_previous = {cells, h.loadMs, perSecond};
    if (!std::getenv("VARNHOLD_BENCH_KEEP_LEVELS"))
        std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_LargeLevel)
    ->ArgName("size")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
