// Making a level preview: bilinear halving of an 870 x 490 framed screen area and encoding the
// 435 x 245 result as JPEG at quality 75 (and decoding it, as the level list does). Each case
// reports the bytes it produces, so that every case has the same counters (as CSV needs).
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
    size_t bytes = 0;
    for (auto _ : state) {
        vh::Picture preview = framed.Rescaled(435, 245);
        bytes = preview.bytes().size();
        benchmark::DoNotOptimize(preview);
    }
    state.counters["bytes"] = double(bytes);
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
    size_t bytes = 0;
    for (auto _ : state) {
        auto decoded = vh::DecodeJpeg(jpeg);
        benchmark::DoNotOptimize(decoded);
        bytes = decoded.picture.bytes().size();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_DecodePreviewJpeg)->Unit(benchmark::kMicrosecond);

}  // namespace
