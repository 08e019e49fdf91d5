// One frame of UI work on a busy screen of 500 widgets (buttons, labels, images, toggles and
// sliders in 25 laid-out rows of 20): rebuilding the layouts, painting the draw list and finding
// what is under a few pointer positions. Text is rasterised once and then reused from the font
// cache, as it is from frame to frame in the game. Every case reports the screen's draw items,
// so that all have the same counters (as the CSV output needs).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/core/application.h"
#include "engine/core/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/font_cache.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_draw_list.h"
#include "engine/ui/ui_system.h"

namespace {

constexpr int kRows = 25;
constexpr int kPerRow = 20;

struct Screen500 {
    vh::ManualClock clock;
    vh::Application app{&clock};
    vh::UISystem* ui = nullptr;

    Screen500() {
        app.RegisterScene("Bench", [](vh::Scene& s) {
            s.AddSystem<vh::UISystem>().SetScreenSize({1920, 1080});
            vh::UIBuilder b(s);
            vh::Canvas* canvas = b.Canvas("Canvas");
            vh::RectTransform* column = b.Stretch(canvas->transform(), "Column");
            auto* v = column->gameObject().AddComponent<vh::VerticalLayoutGroup>();
            v->spacing = 4;
            v->childControlWidth = true;
            for (int r = 0; r < kRows; ++r) {
                std::string row = "Row " + std::to_string(r);
                vh::RectTransform* line = b.Element(column->transform(), row, {0, 0}, {1280, 24});
                auto* h = line->gameObject().AddComponent<vh::HorizontalLayoutGroup>();
                h->spacing = 2;
                for (int c = 0; c < kPerRow; ++c) {
                    std::string name = row + " Cell " + std::to_string(c);
                    vh::Transform& t = line->transform();
                    switch (c % 5) {
                        case 0:
                            b.Button(t, name, "OK " + std::to_string(c), {0, 0}, {60, 24});
                            break;
                        case 1:
                            b.Label(t, name, "Label " + std::to_string(r), {0, 0}, {60, 24}, 14);
                            break;
                        case 2:
                            b.Image(t, name, {0, 0}, {60, 24}, vh::Color::Hex(0x336699));
                            break;
                        case 3:
                            b.Toggle(t, name, "On", {0, 0}, {60, 24}, c % 2 == 0);
                            break;
                        case 4:
                            b.Slider(t, name, {0, 0}, {60, 12}, 0, 10, true);
                            break;
                    }
                }
            }
        });
        app.LoadScene("Bench");
        ui = app.activeScene()->GetSystem<vh::UISystem>();
        // The first frame rasterises every text; the benchmark measures the frames after it.
        vh::UIDrawList list;
        ui->Paint(list);
        vh::FontCache::EndFrame();
    }
};

const vh::Vec2 kPoints[] = {{10, 1070}, {960, 540}, {1500, 300}, {300, 900}, {1919, 0}};

void BM_UILayoutPaintAndHits(benchmark::State& state) {
    Screen500 s;
    vh::UIDrawList list;
    size_t hits = 0;
    for (auto _ : state) {
        s.ui->UpdateLayouts();
        s.ui->Paint(list);
        vh::FontCache::EndFrame();
        for (vh::Vec2 p : kPoints)
            hits += s.ui->RaycastAll(p).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["draw_items"] = static_cast<double>(list.items().size());
}
BENCHMARK(BM_UILayoutPaintAndHits)->Unit(benchmark::kMicrosecond);

// The items one frame of the screen paints, counted outside the timed loop.
double DrawItems(Screen500& s) {
    vh::UIDrawList list;
    s.ui->UpdateLayouts();
    s.ui->Paint(list);
    vh::FontCache::EndFrame();
    return static_cast<double>(list.items().size());
}

void BM_UILayouts(benchmark::State& state) {
    Screen500 s;
    for (auto _ : state)
        s.ui->UpdateLayouts();
    state.counters["draw_items"] = DrawItems(s);
}
BENCHMARK(BM_UILayouts)->Unit(benchmark::kMicrosecond);

void BM_UIPaint(benchmark::State& state) {
    Screen500 s;
    vh::UIDrawList list;
    for (auto _ : state) {
        s.ui->Paint(list);
        vh::FontCache::EndFrame();
    }
    state.counters["draw_items"] = static_cast<double>(list.items().size());
}
BENCHMARK(BM_UIPaint)->Unit(benchmark::kMicrosecond);

void BM_UIRaycastAll(benchmark::State& state) {
    Screen500 s;
    s.ui->UpdateLayouts();
    size_t hits = 0;
    for (auto _ : state)
        for (vh::Vec2 p : kPoints)
            hits += s.ui->RaycastAll(p).size();
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * 5);
    state.counters["draw_items"] = DrawItems(s);
}
BENCHMARK(BM_UIRaycastAll)->Unit(benchmark::kMicrosecond);

}  // namespace
