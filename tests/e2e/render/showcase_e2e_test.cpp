// The showcase drawn offscreen, checked by its pictures: through the library for each camera,
// and through the game binary's --screenshot option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/io/png.h"
#include "engine/render/camera.h"
#include "engine/render/gl_test_window.h"
#include "engine/render/graphics.h"
#include "engine/render/render_view.h"
#include "shell/showcase_scene.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

struct Avg {
    int r, g, b;
};

// The average colour of the 5 x 5 pixels round screen point (x, y) (origin lower left).
Avg Around(const Picture& shot, float x, float y) {
    int cx = int(x), cy = shot.height() - 1 - int(y);
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            int px = cx + dx, py = cy + dy;
            if (px < 0 || py < 0 || px >= shot.width() || py >= shot.height())
                continue;
            Rgb8 c = shot.At(px, py);
            r += c.r;
            g += c.g;
            b += c.b;
            ++n;
        }
    if (n == 0)
        return {0, 0, 0};
    return {r / n, g / n, b / n};
}

// Whether a colour reads as the look of a block kind.
bool Looks(char kind, Avg c) {
    switch (kind) {
        case 'B':
            return c.r > c.g + 35 && c.r > c.b + 35;  // red-brown
        case 'M':
            return std::abs(c.r - c.g) < 25 && c.b >= c.r - 10 && c.g > 100;  // steel
        case 'W':
            return c.b > c.r + 50 && c.b > c.g + 10;  // blue
        case 'F':
            return c.g > c.r + 15 && c.g > c.b + 15;  // green
        case 'I':
            return c.r > 150 && c.g > 180 && c.b > 190;  // pale
        default:
            return false;
    }
}

// Distinct colours after dropping the low 3 bits of each channel.
int Variety(const Picture& p) {
    std::set<int> seen;
    for (size_t i = 0; i + 2 < p.bytes().size(); i += 3 * 7)
        seen.insert((p.bytes()[i] >> 3) << 10 | (p.bytes()[i + 1] >> 3) << 5 |
                    (p.bytes()[i + 2] >> 3));
    return int(seen.size());
}

struct Showcase {
    ManualClock clock;
    Application app{&clock};
    explicit Showcase(ShowcaseView view) {
        ShowcaseScene::Register(app, view);
        app.LoadScene(ShowcaseScene::kName);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(1.0 / 60);
            app.Step();
            Graphics::renderer().EndFrame();
        }
    }
    Camera* CameraNamed(const char* name) {
        GameObject* g = app.activeScene()->Find(name);
        return g ? g->GetComponent<Camera>() : nullptr;
    }
};

// Cells well inside the field, away from the tanks' road and the first bursts.
const struct {
    int x, z;
} kProbeCells[] = {{-4, 11}, {4, 11}, {-4, 4},  {4, 4}, {-6, 9}, {0, 9}, {-1, 8}, {-6, 6},
                   {-3, 7},  {2, 6},  {-2, 10}, {0, 5}, {0, 7},  {6, 8}, {-6, 4}, {2, 5}};

TEST(ShowcaseE2E, TopCameraShowsEachBlockKindWhereTheFieldHasIt) {
    VH_REQUIRE_GL_WINDOW(w);
    Showcase s(ShowcaseView::Top);
    s.Frames(40);
    Picture shot = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    ASSERT_GT(Variety(shot), 200) << "the picture is nearly flat";
    Camera* top = s.CameraNamed("TopCamera");
    ASSERT_NE(top, nullptr);
    std::set<char> checked;
    for (auto c : kProbeCells) {
        char kind = ShowcaseScene::CellAt(c.x, c.z);
        if (kind == '.')
            continue;
        // A quarter cell off the centre: inside a brick rather than on the mortar between.
        Vec3 p = top->WorldToScreenPoint({c.x + 0.25f, ShowcaseScene::TopOf(kind), c.z + 0.125f});
        Avg a = Around(shot, p.x, p.y);
        EXPECT_TRUE(Looks(kind, a)) << "cell " << c.x << "," << c.z << " kind " << kind << " looks "
                                    << a.r << "," << a.g << "," << a.b;
        checked.insert(kind);
    }
    EXPECT_EQ(checked.size(), 5u) << "every block kind was probed";
    // The boundary ring: hazard yellow or its dark stripe, never the grass.
    int ringYellow = 0;
    for (int x = -7; x <= 7; ++x) {
        Vec3 p = top->WorldToScreenPoint({float(x), 1.0f, 14.0f});
        Avg a = Around(shot, p.x, p.y);
        if (a.r > a.b + 40)
            ++ringYellow;
        EXPECT_FALSE(a.g > a.r + 15 && a.g > a.b + 15) << "ring post " << x << " looks like grass";
    }
    EXPECT_GE(ringYellow, 3);
}

TEST(ShowcaseE2E, ChaseCameraLooksAtTheYellowTankUnderTheSky) {
    VH_REQUIRE_GL_WINDOW(w);
    Showcase s(ShowcaseView::Chase);
    s.Frames(40);
    Picture shot = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    ASSERT_GT(Variety(shot), 200);
    Camera* chase = s.CameraNamed("ChaseCamera");
    ASSERT_NE(chase, nullptr);
    GameObject* tank = s.app.activeScene()->Find("PlayerTank");
    ASSERT_NE(tank, nullptr);
    // The turret's top, seen from behind and above: warm yellow.
    Vec3 hull = chase->WorldToScreenPoint(tank->transform().TransformPoint({0, 0.6f, -0.05f}));
    Avg a = Around(shot, hull.x, hull.y);
    EXPECT_TRUE(a.r > 150 && a.g > 100 && a.b < 90) << a.r << "," << a.g << "," << a.b;
    // The top edge of the picture is sky (or fog over the far ground): light and bluish.
    Avg sky = Around(shot, w->width() / 2.0f, w->height() - 3.0f);
    EXPECT_TRUE(sky.b > 170 && sky.b >= sky.r) << sky.r << "," << sky.g << "," << sky.b;
    // The bottom edge is the field, not the sky.
    Avg low = Around(shot, w->width() / 2.0f, 3.0f);
    EXPECT_FALSE(low.b > 170 && low.b >= low.r && low.g > 170);
}

TEST(ShowcaseE2E, SplitScreenShowsBothCamerasAndBurstsGlow) {
    VH_REQUIRE_GL_WINDOW(w);
    Showcase s(ShowcaseView::Split);
    // The first burst goes off at 0.25 s over the first metal block, (-6, 0).
    s.Frames(20);
    RenderView* view = s.app.activeScene()->GetSystem<RenderView>();
    ASSERT_NE(view, nullptr);
    EXPECT_GT(view->liveParticles(), 0);
    EXPECT_EQ(view->lastStats().passes, 2);
    Picture shot = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    Camera* top = s.CameraNamed("TopCamera");
    Camera* chase = s.CameraNamed("ChaseCamera");
    ASSERT_TRUE(top && chase);
    EXPECT_GE(top->pixelRect().x, 640.0f);
    // The water pond in the middle of the field shows in the right half.
    Vec3 pond = top->WorldToScreenPoint({0, ShowcaseScene::TopOf('W'), 9});
    EXPECT_GT(pond.x, 640);
    EXPECT_TRUE(Looks('W', Around(shot, pond.x, pond.y)));
    // Sky at the top of the left half only.
    Avg leftSky = Around(shot, 320, w->height() - 3.0f);
    EXPECT_TRUE(leftSky.b > 170 && leftSky.b >= leftSky.r);
    // Over the burst, some pixels glow brighter and warmer than the metal under it.
    Vec3 burst = top->WorldToScreenPoint({-6, 1.0f, 0});
    int warm = 0;
    Picture around = Screen::Capture({burst.x - 30, burst.y - 30, 60, 60});
    for (int y = 0; y < around.height(); ++y)
        for (int x = 0; x < around.width(); ++x) {
            Rgb8 c = around.At(x, y);
            if (c.r > 200 && c.r > c.b + 60)
                ++warm;
        }
    EXPECT_GT(warm, 5);
}

TEST(ShowcaseE2E, TabCyclesSplitChaseAndTopViews) {
    Showcase s(ShowcaseView::Split);
    s.Frames(2);
    auto pressTab = [&] {
        Input::InjectKey(Key::Tab, true);
        Input::BeginFrame();
        s.Frames(1);
        Input::InjectKey(Key::Tab, false);
        Input::BeginFrame();
        s.Frames(1);
    };
    auto active = [&](const char* name) {
        GameObject* g = s.app.activeScene()->Find(name);
        return g && g->activeInHierarchy();
    };
    ASSERT_TRUE(active("ChaseCamera") && active("TopCamera"));
    EXPECT_EQ(Camera::main(), s.CameraNamed("ChaseCamera"));
    pressTab();
    EXPECT_TRUE(active("ChaseCamera"));
    EXPECT_FALSE(active("TopCamera"));
    EXPECT_EQ(s.CameraNamed("ChaseCamera")->rect, (Rect{0, 0, 1, 1}));
    pressTab();
    EXPECT_FALSE(active("ChaseCamera"));
    EXPECT_TRUE(active("TopCamera"));
    EXPECT_EQ(Camera::main(), s.CameraNamed("TopCamera"));
    pressTab();
    EXPECT_TRUE(active("ChaseCamera") && active("TopCamera"));
    EXPECT_EQ(s.CameraNamed("TopCamera")->rect, (Rect{0.5f, 0, 0.5f, 1}));
    Input::Reset();
}

TEST(ShowcaseE2E, GameBinaryWritesTheScreenshotAfterTheFrames) {
    VH_REQUIRE_GL_WINDOW(w);
    test::TempDir temp("vh_e2e_render_");
    const fs::path& dir = temp.path();
    fs::path shot = dir / "shots" / "top.png";
    fs::create_directories(shot.parent_path());  // the game makes no folders for it
    std::string cmd = std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '") +
                      VARNHOLD_BINARY_DIR + "/app/varnhold' --data-dir '" +
                      (dir / "data").string() +
                      "' --scene showcase --camera top --size 640x360 --frames 12 --screenshot '" +
                      shot.string() + "' > '" + (dir / "log.txt").string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    PngDecodeResult png = ReadPng(shot);
    ASSERT_TRUE(png.ok()) << png.error;
    ASSERT_EQ(png.picture.width(), 640);
    ASSERT_EQ(png.picture.height(), 360);
    EXPECT_GT(Variety(png.picture), 150);
    // Same camera as the library draws: the field's centre row of water at (0, 9).
    CameraView top;
    top.position = {0, 20, 6.5f};
    top.rotation = Quat::Euler(90, 0, 0);
    top.orthographic = true;
    top.orthographicSize = 8.6f;
    top.pixelRect = {0, 0, 640, 360};
    Vec3 pond = top.WorldToScreenPoint({0, ShowcaseScene::TopOf('W'), 9});
    EXPECT_TRUE(Looks('W', Around(png.picture, pond.x, pond.y)));
}

}  // namespace
}  // namespace vh
