// Making a level preview: bilinear halving of an 870 x 490 framed screen area and encoding the
// 435 x 245 result as JPEG at quality 75 (and decoding it, as the level list does).
#include <benchmark/benchmark.h>

#include <cmath>

#include "engine/io/jpeg.h"
#include "engine/io/picture.h"

namespace {

vh::Picture Level(int w, int h) {
    vh::Picture p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int cell = (x / (w / 15)) * 7 + (y / (h / 16)) * 3;
            uint8_t base = uint8_t(60 + (cell * 37) % 150);
            p.Set(x, y, {base, uint8_t(base / 2 + 40 * std::sin(x * 0.3)), uint8_t(255 - base)});
        }
    return p;
}

void BM_RescaleFramedToPreview(benchmark::State& state) {
    vh::Picture framed = Level(870, 490);
    for (auto _ : state)
        benchmark::DoNotOptimize(framed.Rescaled(435, 245));
}
BENCHMARK(BM_RescaleFramedToPreview)->Unit(benchmark::kMicrosecond);

void BM_EncodePreviewJpeg(benchmark::State& state) {
    vh::Picture preview = Level(435, 245);
    size_t bytes = 0;
    for (auto _ : state)
        bytes = vh::EncodeJpeg(preview, 75).size();
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePreviewJpeg)->Unit(benchmark::kMicrosecond);

void BM_DecodePreviewJpeg(benchmark::State& state) {
    std::vector<uint8_t> jpeg = vh::EncodeJpeg(Level(435, 245), 75);
    for (auto _ : state)
        benchmark::DoNotOptimize(vh::DecodeJpeg(jpeg));
}
BENCHMARK(BM_DecodePreviewJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace
