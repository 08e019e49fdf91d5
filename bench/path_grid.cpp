// Path queries and grid building of the enemies' path grid: the default 13 x 14 field and a
// large player-built 100 x 100 level with 30 % walls and 20 % costly cells. Every case reports
// the points of the path it finds, so that all have the same counters (as CSV needs).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ai/ai_pathfinder.h"
#include "engine/core/log.h"

namespace {

struct Level {
    std::vector<vh::Vec2> walls, forests;
};

// Random walls and costly cells over columns 0..size-1, rows 0..size-1, keeping the two corners
// free; the first seed whose corners connect is used, so the query measures a full path.
Level RandomLevel(int size, uint32_t seed) {
    for (;; ++seed) {
        std::mt19937 rng(seed);
        Level level;
        for (int x = 0; x < size; ++x) {
            for (int z = 0; z < size; ++z) {
                if ((x == 0 && z == 0) || (x == size - 1 && z == size - 1))
                    continue;
                int r = static_cast<int>(rng() % 100);
                if (r < 30) {
                    level.walls.emplace_back(float(x), float(z));
                } else if (r < 50) {
                    level.forests.emplace_back(float(x), float(z));
                }
            }
        }
        vh::AIPathfinder probe;
        for (auto c : level.walls)
            probe.AddWall(c);
        for (auto c : level.forests)
            probe.AddForest(c);
        probe.Init(size, size, 0, 0);
        if (probe.getPath({0, 0.5f, 0}, {float(size - 1), 0.5f, float(size - 1)}))
            return level;
    }
}

void Quiet() {
    vh::Log::SetLevel(vh::LogLevel::Warning);  // keep "MAP:" lines out of the figures
}

void BM_GetPathDefaultField(benchmark::State& state) {
    Quiet();
    vh::AIPathfinder p;
    p.Init(13, 14, -6, 0);
    std::vector<vh::Vec3> path;
    for (auto _ : state) {
        bool found = p.getPath({-6, 0.5f, 0}, {6, 0.5f, 13}, path);
        benchmark::DoNotOptimize(found);
    }
    state.counters["points"] = static_cast<double>(path.size());
}
BENCHMARK(BM_GetPathDefaultField);

void BM_GetPathDefaultFieldFreshList(benchmark::State& state) {
    Quiet();
    vh::AIPathfinder p;
    p.Init(13, 14, -6, 0);
    size_t points = 0;
    for (auto _ : state) {
        auto path = p.getPath({-6, 0.5f, 0}, {6, 0.5f, 13});
        benchmark::DoNotOptimize(path);
        points = path ? path->size() : 0;
    }
    state.counters["points"] = static_cast<double>(points);
}
BENCHMARK(BM_GetPathDefaultFieldFreshList);

void BM_GetPathLarge(benchmark::State& state) {
    Quiet();
    Level level = RandomLevel(100, 1);
    vh::AIPathfinder p;
    for (auto c : level.walls)
        p.AddWall(c);
    for (auto c : level.forests)
        p.AddForest(c);
    p.Init(100, 100, 0, 0);
    std::vector<vh::Vec3> path;
    for (auto _ : state) {
        bool found = p.getPath({0, 0.5f, 0}, {99, 0.5f, 99}, path);
        benchmark::DoNotOptimize(found);
    }
    state.counters["points"] = static_cast<double>(path.size());
}
BENCHMARK(BM_GetPathLarge)->Unit(benchmark::kMicrosecond);

// The whole grid is searched when the goal is shut in: the worst case of a query.
void BM_GetPathLargeUnreachable(benchmark::State& state) {
    Quiet();
    Level level = RandomLevel(100, 1);
    vh::AIPathfinder p;
    for (auto c : level.walls)
        p.AddWall(c);
    for (auto c : level.forests)
        p.AddForest(c);
    p.AddWall({98, 99});
    p.AddWall({99, 98});
    p.Init(100, 100, 0, 0);
    std::vector<vh::Vec3> path;
    for (auto _ : state) {
        bool found = p.getPath({0, 0.5f, 0}, {99, 0.5f, 99}, path);
        benchmark::DoNotOptimize(found);
    }
    state.counters["points"] = static_cast<double>(path.size());
}
BENCHMARK(BM_GetPathLargeUnreachable)->Unit(benchmark::kMicrosecond);

void BM_InitLarge(benchmark::State& state) {
    Quiet();
    Level level = RandomLevel(100, 1);
    for (auto _ : state) {
        vh::AIPathfinder p;
        for (auto c : level.walls)
            p.AddWall(c);
        for (auto c : level.forests)
            p.AddForest(c);
        p.Init(100, 100, 0, 0);
        benchmark::DoNotOptimize(p.map());
    }
    state.counters["points"] = 0;  // no path is searched
}
BENCHMARK(BM_InitLarge)->Unit(benchmark::kMicrosecond);

}  // namespace
