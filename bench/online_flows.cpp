// The online flows against the embedded backend on loopback, wall time per flow: a list of 100
// records, and the upload and the download of a 5 000-cell level with its preview. The frame
// loop runs as fast as the answers come (the waits are for the network, not for frames).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "backend/backend.h"
#include "bench/bench_backend.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/io/jpeg.h"
#include "engine/io/picture.h"
#include "level/level_folder.h"
#include "online/cds_auth.h"
#include "online/cds_initialization.h"
#include "online/cds_main.h"
#include "online/cds_online.h"
#include "online/cds_storage.h"
#include "online/cds_users_database.h"

namespace {

using namespace vh;
using namespace vh::online;
namespace fs = std::filesystem;

struct World {
    fs::path dir;
    ManualClock clock;
    std::unique_ptr<Application> app;
    std::unique_ptr<backend::Backend> backend;
    std::unique_ptr<CDSService> service;
    CDSModules m;
    std::string folder;
    bool ok = false;

    World() {
        Log::SetLevel(LogLevel::Warning);
        backend = bench::StartBackend("vh-bench-online", &dir);
        if (!backend)
            return;
        app = std::make_unique<Application>(&clock);
        app->RegisterScene("Menu", [](Scene&) {});
        app->LoadScene("Menu");
        service =
            std::make_unique<CDSService>(BackendConfig::ForServer(backend->baseUrl()), fs::path());
        m = AddOnlineModules(*app->activeScene()->CreateGameObject("Online"), service.get());
        m.initialization->checkOnStart = false;
        m.auth->emailActivationEnabled = false;
        Run(m.auth, m.auth->RegisterWithEmailFlow("bench@example.com", "secret-1", "Bench"));
        if (m.auth->getUserID().empty())
            return;
        folder = MakeLevel();
        ok = !folder.empty();
    }
    ~World() {
        service.reset();
        app.reset();
        backend.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void Run(Component* owner, Routine flow) {
        RoutineId id = owner->StartRoutine(std::move(flow));
        while (owner->IsRoutineRunning(id)) {
            service->WaitForWork(5);
            clock.Advance(0.016);
            app->Step();
        }
    }

    // A 100 x 100 field with 5 000 occupied cells, its spawn parameters and a preview.
    std::string MakeLevel() {
        CellMap cells;
        int n = 0;
        for (int z = 0; z < 100; ++z)
            for (int x = 0; x < 100; ++x)
                if ((x + z) % 2 == 0) {
                    cells.Add({x - 50, z}, std::make_shared<ObjectData>(n % 6, 0, n % 9));
                    ++n;
                }
        ParameterMap params;
        AdditionalDataMap extra;
        std::string path = (dir / "levels" / "Bench").string();
        if (!LevelFolder::Save(path, cells, params, extra))
            return "";
        Picture picture(512, 512);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                picture.Set(x, y,
                            Rgb8{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                 static_cast<uint8_t>(x ^ y)});
        auto jpeg = EncodeJpeg(picture, 75);
        std::ofstream(path + "/Preview.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()),
                   static_cast<std::streamsize>(jpeg.size()));
        return path + "/";
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_ListOf100Records(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok)
        return state.SkipWithError("no backend");
    std::string uid = w.m.auth->getUserID();
    nlohmann::json records = nlohmann::json::object();
    for (int i = 1; i <= 100; ++i) {
        CDSContent c;
        c.indexNumber = i;
        c.contentName = "Level " + std::to_string(i);
        c.contentID = uid + "_" + c.contentName;
        c.creatorID = uid;
        c.creatorName = "Bench";
        for (const char* f : {"level_data.txt", "ObjectParams.txt", "Prefs.txt"})
            c.filePathes.push_back("Levels/" + uid + "/" + c.contentID + "/" + f);
        c.previewPath = "Levels/" + uid + "/" + c.contentID + "/Preview.jpg";
        c.rating = i % 17;
        c.ratingCount = i % 5;
        c.rank = i % 7 - 3;
        records[c.contentID] = c.ToJson();
    }
    w.Run(w.m.content, w.m.content->updateChildrenValueTask("content/List", records));
    size_t got = 0;
    for (auto _ : state) {
        w.Run(w.m.main, w.m.main->GetContentListFlow(
                            SearchOptions::NewContent, 100, "",
                            [&](const std::vector<CDSContent>& l) { got = l.size(); }));
    }
    if (got != 100)
        state.SkipWithError("the list is not 100 records");
    // Every case reports the same counters: the bytes a round moves, here the list's JSON.
    state.counters["bytes"] = static_cast<double>(records.dump().size());
    w.Run(w.m.content, w.m.content->deleteValueTask("content/List"));
}
BENCHMARK(BM_ListOf100Records)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Upload5000CellLevel(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok)
        return state.SkipWithError("no backend");
    bool finished = false;
    CDSCallbackListener<const std::string&> done(w.m.main->onContentUploadFinished.get(),
                                                 [&](const std::string&) { finished = true; });
    int64_t bytes = 0;
    for (const auto& e : fs::directory_iterator(w.folder))
        bytes += static_cast<int64_t>(e.file_size());
    for (auto _ : state) {
        state.PauseTiming();
        // Each round is a new level: no stored id, and the daily count reset.
        fs::remove(w.folder + "online_id");
        w.Run(w.m.users, w.m.users->SetTodayUploadsCount(0));
        finished = false;
        state.ResumeTiming();
        w.Run(w.m.main, w.m.main->UploadContentFlow(
                            w.folder, "Bench" + std::to_string(state.iterations()), "Preview"));
        if (!finished)
            state.SkipWithError(w.m.main->lastFailure.c_str());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Upload5000CellLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download5000CellLevel(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.ok)
        return state.SkipWithError("no backend");
    fs::remove(w.folder + "online_id");
    w.Run(w.m.users, w.m.users->SetTodayUploadsCount(0));
    w.Run(w.m.main, w.m.main->UploadContentFlow(w.folder, "Fetched", "Preview"));
    std::optional<CDSContent> level;
    w.Run(w.m.main, w.m.main->GetContentListFlow(SearchOptions::None, 0, "Fetched",
                                                 [&](const std::vector<CDSContent>& l) {
                                                     if (!l.empty())
                                                         level = l[0];
                                                 }));
    if (!level)
        return state.SkipWithError("no level to fetch");
    std::string into = (w.dir / "TempData" / "TempLevel").string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(into);
        bool done = false;
        state.ResumeTiming();
        w.Run(w.m.main, w.m.main->DownloadContentFlow(*level, into, [&] { done = true; }));
        if (!done)
            state.SkipWithError(w.m.main->lastFailure.c_str());
        // The browser fetches the preview on its own, into its cache.
        bool preview = false;
        w.Run(w.m.storage, w.m.storage->DownloadFileTask(level->previewPath, into + "/Preview.jpg",
                                                         nullptr, &preview));
        if (!preview)
            state.SkipWithError("no preview");
    }
    int64_t bytes = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(into, ec))
        bytes += static_cast<int64_t>(e.file_size());
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Download5000CellLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
