// The level editor's costs: one paint stroke over 50 cells on a 100 x 100 level that already
// holds a few thousand objects (the aim is under 1 ms a cell on one core), and the snapshot trip
// from the camera control of the save menu to the editor showing the new preview (the aim is
// under 0.5 s), headless with the real scenes. Every case reports the same counters:
// ms_per_cell (0 where the case paints nothing), ms_per_trip (0 where it makes no trip) and cells.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>

#include <filesystem>
#include <memory>

#include "editor/level_editor.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/ui/button.h"
#include "engine/ui/ui_system.h"
#include "level/block_templates.h"
#include "level/level_data_manager.h"
#include "shell/game_scenes.h"
#include "ui/scene_loader.h"
#include "ui/ui_menu.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

struct DataDir {
    DataDir() {
        path = fs::temp_directory_path() / ("vh_bench_editor_" + std::to_string(::getpid()));
        fs::create_directories(path);
        AppDir::Set(path);
        SettingsStore::Open(path / "settings.sqlite");
        SettingsStore::SetInt("first_enemy", 1);
        Log::SetLevel(LogLevel::Warning);
    }
    ~DataDir() {
        SettingsStore::Close();
        AppDir::Set({});
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A level filled in a checker of blocks over 100 x 50 cells: 2,500 objects the casts must
// pass over.
void Fill(LevelDataManager& m, int rows) {
    for (int z = 0; z < rows; ++z)
        for (int x = -49; x <= 50; ++x)
            if ((x + z) % 2 == 0 && !LevelEditor::isForbiddenCell({x, z}))
                m.SpawnObject({x, z}, std::make_shared<ObjectData>(((x * 7 + z) % 5 + 5) % 5, 0),
                              true, true);
}

// An editor over a level of 50 filled rows, with the draw tool and the first block chosen.
struct PaintingEditor {
    DataDir dir;
    Scene scene{"LevelEditor"};
    LevelDataManager* m = nullptr;
    LevelEditor* e = nullptr;

    PaintingEditor() {
        BlockTemplates::Register(ObjectContainer::Default());
        GameObject* root = scene.CreateGameObject("Level Editor");
        m = root->AddComponent<LevelDataManager>();
        m->sceneType = LevelDataManager::SceneType::LevelEditor;
        m->useStaticBatching = false;
        e = root->AddComponent<LevelEditor>();
        e->levelDataManager = m;
        for (int i = 0; i < 6; ++i)
            e->tools.push_back({"draw", nullptr, nullptr, nullptr, LevelEditor::ToolType::Draw});
        Fill(*m, 50);
        e->OnSelectionButtonClick(1, 0);
    }
};

void BM_PaintStroke50Cells(benchmark::State& state) {
    PaintingEditor w;
    Scene& scene = w.scene;
    LevelDataManager* m = w.m;
    LevelEditor* e = w.e;
    double seconds = 0;
    size_t painted = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        e->BeginStroke();
        for (int i = 0; i < 50; ++i)
            e->TouchCell({-25 + i, 70}, i > 0);  // an empty row above the filled ones
        e->EndStroke();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        painted = m->levelData.size();
        e->Undo();
        scene.ProcessDestroys();
        state.ResumeTiming();
    }
    const double strokes = static_cast<double>(state.iterations());
    state.counters["ms_per_cell"] = seconds * 1000 / strokes / 50;
    state.counters["ms_per_trip"] = 0;
    // The level as the stroke left it: 50 more than before.
    state.counters["cells"] = static_cast<double>(painted);
}
BENCHMARK(BM_PaintStroke50Cells)->Unit(benchmark::kMillisecond);

// Painting over a stroke of filled cells (replacing and cycling) costs the same order.
void BM_PaintStrokeOverFilledCells(benchmark::State& state) {
    PaintingEditor w;
    Scene& scene = w.scene;
    LevelDataManager* m = w.m;
    LevelEditor* e = w.e;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        e->BeginStroke();
        for (int i = 0; i < 50; ++i)
            e->TouchCell({-25 + i, 20 + (i % 2)}, i > 0);
        e->EndStroke();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        e->Undo();
        scene.ProcessDestroys();
        state.ResumeTiming();
    }
    state.counters["ms_per_cell"] = seconds * 1000 / static_cast<double>(state.iterations()) / 50;
    state.counters["ms_per_trip"] = 0;
    state.counters["cells"] = static_cast<double>(m->levelData.size());
}
BENCHMARK(BM_PaintStrokeOverFilledCells)->Unit(benchmark::kMillisecond);

// From the save menu's camera control to the editor back with the picture in its save menu:
// parking the level, building the snapshot scene, the capture, the JPEG, reopening the editor.
void BM_SnapshotTrip(benchmark::State& state) {
    DataDir dir;
    ManualClock clock;
    Application app(&clock);
    GameScenes::Register(app);
    app.AddFrameStartHook([&app] {
        if (Scene* sc = app.activeScene())
            sc->AddSystem<UISystem>().SetScreenSize({1280, 720});
    });
    UISystem::InstallFrameHook(app);
    auto step = [&] {
        clock.Advance(1.0 / 60);
        app.Step();
    };
    auto ready = [&](const char* name) {
        Scene* s = app.activeScene();
        return s && s->name() == name && SceneLoader::Instance &&
               !SceneLoader::Instance->loadingMenu->isActive();
    };
    app.LoadScene(SceneLoader::LEVEL_EDITOR);
    for (int i = 0; i < 600 && !(ready(SceneLoader::LEVEL_EDITOR) && LevelEditor::Instance); ++i)
        step();
    Fill(*LevelEditor::Instance->levelDataManager, 20);
    const size_t cells = LevelEditor::Instance->levelDataManager->levelData.size();
    double seconds = 0;
    int frames = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        LevelEditor::Instance->LoadSnapshotScene();
        int i = 0;
        for (; i < 600 && !ready(SceneLoader::SNAPSHOT); ++i)
            step();
        // The capture is the button's action.
        if (GameObject* g = app.activeScene()->Find("Snapshot Capture Button"))
            g->GetComponent<Button>()->Press();
        for (; i < 1200 && !(ready(SceneLoader::LEVEL_EDITOR) && LevelEditor::Instance &&
                             LevelEditor::Instance->levelPreview);
             ++i)
            step();
        frames += i;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ms_per_cell"] = 0;
    state.counters["ms_per_trip"] = seconds * 1000 / static_cast<double>(state.iterations());
    state.counters["cells"] = static_cast<double>(cells);
    state.SetLabel(std::to_string(frames / std::max<int64_t>(1, state.iterations())) +
                   " frames a trip");
}
BENCHMARK(BM_SnapshotTrip)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vh
