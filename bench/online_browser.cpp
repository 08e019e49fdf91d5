// The online level browser against the embedded backend on loopback, with 1 000 records stored:
// opening it to the first page bound (the newest list asked for, answered and shown), and one
// frame of the menu scene while its list is scrolled fast and previews arrive (headless: layout,
// rebinding and preview decoding, without the GL draw).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "backend/backend.h"
#include "bench/bench_backend.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/jpeg.h"
#include "engine/io/settings_store.h"
#include "engine/ui/button.h"
#include "engine/ui/recycling_list.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_system.h"
#include "online/cds_auth.h"
#include "online/cds_content_database.h"
#include "online/cds_main.h"
#include "online/cds_online.h"
#include "online/cds_storage.h"
#include "shell/game_scenes.h"
#include "ui/search_levels_menu.h"

namespace {

using namespace vh;
using namespace vh::online;
namespace fs = std::filesystem;

struct World {
    fs::path dir;
    ManualClock clock;
    std::unique_ptr<backend::Backend> backend;
    std::unique_ptr<OnlineConnection> online;
    std::unique_ptr<Application> app;
    bool ok = false;

    World() {
        Log::SetLevel(LogLevel::Warning);
        backend = bench::StartBackend("vh-bench-browser", &dir);
        if (!backend)
            return;
        AppDir::Set(dir);
        SettingsStore::Open(dir / "settings.sqlite");
        online = std::make_unique<OnlineConnection>();
        online->Start(dir, BackendConfig::ForServer(backend->baseUrl()));
        app = std::make_unique<Application>(&clock);
        GameScenes::Register(*app);
        Application* a = app.get();
        app->AddFrameStartHook([a] {
            if (Scene* sc = a->activeScene())
                sc->AddSystem<UISystem>().SetScreenSize({1280, 720});
            CDSService::Instance->Pump();
        });
        UISystem::InstallFrameHook(*app);
        app->LoadScene(SceneLoader::MENU_SCENE);
        Until([] { return CDSAuth::Instance != nullptr && SearchLevelsMenu::Instance; });
        CDSAuth::Instance->emailActivationEnabled = false;
        CDSAuth::Instance->RegisterWithEmail("bench@example.com", "secret-1", "Bench");
        Until([] { return !CDSAuth::Instance->getUserID().empty(); });
        Seed();
        SearchLevelsMenu::Instance->ShowImmediate();
        ok = !CDSAuth::Instance->getUserID().empty();
    }
    ~World() {
        app.reset();
        online.reset();
        backend.reset();
        SettingsStore::Close();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    template <class Pred>
    void Until(Pred done) {
        for (int i = 0; i < 5000 && !done(); ++i) {
            CDSService::Instance->WaitForWork(2);
            clock.Advance(1.0 / 60);
            app->Step();
        }
    }
    // 1 000 records, each with a small preview in the file store.
    void Seed() {
        CDSMain* main = CDSMain::Instance;
        std::string uid = CDSAuth::Instance->getUserID();
        Picture picture(160, 120);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x)
                picture.Set(x, y, Rgb8{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 90});
        auto jpeg = EncodeJpeg(picture, 75);
        fs::path preview = dir / "Preview.jpg";
        std::ofstream(preview, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()),
                   static_cast<std::streamsize>(jpeg.size()));
        std::string previewPath = "Levels/" + uid + "/shared/Preview.jpg";
        bool uploaded = false;
        RoutineId id = main->StartRoutine(main->modules.storage->UploadFileTask(
            "Levels/" + uid + "/shared", preview.string(), nullptr, &uploaded));
        Until([&] { return !main->IsRoutineRunning(id); });
        nlohmann::json records = nlohmann::json::object();
        for (int i = 1; i <= 1000; ++i) {
            CDSContent c;
            c.indexNumber = i;
            c.contentName = "Level " + std::to_string(i);
            c.contentID = uid + "_" + c.contentName;
            c.creatorID = uid;
            c.creatorName = "Bench";
            c.filePathes.push_back("Levels/" + uid + "/" + c.contentID + "/level_data.txt");
            c.previewPath = previewPath;
            c.rating = i % 17;
            c.ratingCount = i % 5;
            records[c.contentID] = c.ToJson();
        }
        bool written = false;
        RoutineId wid = main->StartRoutine(main->modules.contentDatabase->updateChildrenValueTask(
            "content/List", records, &written));
        Until([&] { return !main->IsRoutineRunning(wid); });
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_OpenBrowserTo1000Records(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok)
        return state.SkipWithError("no backend");
    SearchLevelsMenu* menu = SearchLevelsMenu::Instance;
    for (auto _ : state) {
        state.PauseTiming();
        menu->OnSearchFinished({});
        state.ResumeTiming();
        menu->NewLevelsButtonClickEvent();
        w.Until([&] { return menu->getLevelsCount() > 0; });
        w.clock.Advance(1.0 / 60);
        w.app->Step();  // the first page bound
    }
    if (menu->getLevelsCount() != CDSContentDatabase::MAX_RESULTS)
        state.SkipWithError("the first page is not a full page");
    state.counters["records"] = 1000;
}
BENCHMARK(BM_OpenBrowserTo1000Records)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameWhileScrollingFast(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok)
        return state.SkipWithError("no backend");
    SearchLevelsMenu* menu = SearchLevelsMenu::Instance;
    if (menu->getLevelsCount() == 0) {
        menu->NewLevelsButtonClickEvent();
        w.Until([&] { return menu->getLevelsCount() > 0; });
    }
    ScrollRect* view = menu->levelsScrollView->scrollRect;
    float y = 1;
    int frame = 0;
    for (auto _ : state) {
        // A fling for 20 frames, then still for 20: previews load during the rest.
        if (frame++ % 40 < 20) {
            y -= 0.02f;
            if (y < 0)
                y = 1;
            view->SetVerticalNormalizedPosition(y);
        }
        CDSService::Instance->Pump();
        w.clock.Advance(1.0 / 60);
        w.app->Step();
    }
    state.counters["records"] = 1000;
}
BENCHMARK(BM_FrameWhileScrollingFast)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
