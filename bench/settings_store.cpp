// Cost of the settings store's calls: every set is a committed, synced write.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/io/settings_file.h"

namespace {

namespace fs = std::filesystem;

fs::path TempStore() {
    std::string pattern = (fs::temp_directory_path() / "varnhold_bench_XXXXXX").string();
    return fs::path(mkdtemp(pattern.data())) / "settings.sqlite";
}

void BM_SetFloat(benchmark::State& state) {
    fs::path file = TempStore();
    {
        vh::SettingsFile store(file);
        float v = 0.0f;
        for (auto _ : state)
            benchmark::DoNotOptimize(store.SetFloat("volume", v += 0.001f));
    }
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_SetFloat);

void BM_GetString(benchmark::State& state) {
    fs::path file = TempStore();
    {
        vh::SettingsFile store(file);
        for (int i = 0; i < 200; ++i)
            store.SetString("key_" + std::to_string(i), "value");
        for (auto _ : state)
            benchmark::DoNotOptimize(store.GetString("key_117"));
    }
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_GetString);

void BM_OpenExisting(benchmark::State& state) {
    fs::path file = TempStore();
    { vh::SettingsFile(file).SetInt("language", 1); }
    for (auto _ : state) {
        vh::SettingsFile store(file);
        benchmark::DoNotOptimize(store.GetInt("language"));
    }
    fs::remove_all(file.parent_path());
}
BENCHMARK(BM_OpenExisting);

}  // namespace
