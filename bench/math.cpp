// Quaternion and vector operations that every transform update runs.
#include <benchmark/benchmark.h>

#include "engine/core/math.h"

static void BM_QuatRotateVector(benchmark::State& state) {
    vh::Quat q = vh::Quat::Euler(10, 20, 30);
    vh::Vec3 v(1, 2, 3);
    for (auto _ : state) {
        v = q * v;
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_QuatRotateVector);
