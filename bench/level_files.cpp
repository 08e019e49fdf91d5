// Reading and writing the cell map file: a 100 x 100 level with 5000 occupied cells and a
// full 13 x 14 default field. Parse + map is nrbf::Read plus building the CellMap.
#include <benchmark/benchmark.h>

#include "level/level_file_codec.h"

namespace {

vh::CellMap Level(int width, int height, int cells) {
    vh::CellMap map;
    int n = 0;
    for (int z = 0; z < height && n < cells; ++z) {
        for (int x = 0; x < width && n < cells; ++x) {
            // Every other cell of a 100 x 100 field, every cell of a small one.
            if (cells < width * height && (x + z) % 2 != 0) continue;
            map.Add({x - width / 2, z}, std::make_shared<vh::ObjectData>(n % 6, 0, n % 9));
            ++n;
        }
    }
    return map;
}

void ReadLevel(benchmark::State& state, int width, int height, int cells) {
    std::vector<uint8_t> bytes = vh::LevelFileCodec::WriteCellMap(Level(width, height, cells));
    for (auto _ : state) {
        auto map = vh::LevelFileCodec::ReadCellMap(bytes);
        if (!map.ok || map.value.size() != static_cast<size_t>(cells)) state.SkipWithError("bad read");
        benchmark::DoNotOptimize(map);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

void WriteLevel(benchmark::State& state, int width, int height, int cells) {
    vh::CellMap map = Level(width, height, cells);
    size_t size = 0;
    for (auto _ : state) {
        auto bytes = vh::LevelFileCodec::WriteCellMap(map);
        benchmark::DoNotOptimize(bytes);
        size = bytes.size();
    }
    // The same counters as the reads: CSV output needs every case to have them.
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_ReadCellMap_100x100_5000(benchmark::State& s) { ReadLevel(s, 100, 100, 5000); }
void BM_ReadCellMap_13x14_Full(benchmark::State& s) { ReadLevel(s, 13, 14, 182); }
void BM_WriteCellMap_100x100_5000(benchmark::State& s) { WriteLevel(s, 100, 100, 5000); }
void BM_WriteCellMap_13x14_Full(benchmark::State& s) { WriteLevel(s, 13, 14, 182); }

BENCHMARK(BM_ReadCellMap_100x100_5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCellMap_13x14_Full)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteCellMap_100x100_5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteCellMap_13x14_Full)->Unit(benchmark::kMicrosecond);

}  // namespace
