// Enemy tanks, bonuses and the spawn flash drawn offscreen in a real battle scene: from above,
// each enemy model wears its own colour and none the player's gold; pictures from both cameras.
// VARNHOLD_SCREENSHOT_DIR, when set, receives a copy of the pictures (docs/screenshots).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "battle/advanced_enemy_ai.h"
#include "battle/battle_builder.h"
#include "battle/battle_scene.h"
#include "battle/game_controller.h"
#include "battle/object_pool_manager.h"
#include "battle/player_controller.h"
#include "engine/core/application.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/io/png.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/ui/canvas.h"
#include "level/level_folder.h"
#include "shell/block_looks.h"
#include "test_files.h"
#include "tests/e2e/battle/looks_battle.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};

Rgb Around(const Picture& shot, Vec3 screen) {
    int cx = int(screen.x), cy = shot.height() - 1 - int(screen.y);
    int r = 0, g = 0, b = 0, n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int px = cx + dx, py = cy + dy;
            if (px < 0 || py < 0 || px >= shot.width() || py >= shot.height())
                continue;
            Rgb8 c = shot.At(px, py);
            r += c.r, g += c.g, b += c.b, ++n;
        }
    return n ? Rgb{r / n, g / n, b / n} : Rgb{0, 0, 0};
}

int Apart(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

TEST(EnemyLooks, EachModelHasItsColourFromAboveAndPicturesFromBothCameras) {
    VH_REQUIRE_GL_WINDOW(w);
    fs::path dir = test::MakeTempDir("vh_e2e_enemies_");
    std::string level = (dir / "field").string() + "/";
    CellMap cells;
    for (auto [x, z, c] : {std::tuple{-4, 9, 1}, {4, 9, 0}, {0, 11, 2}, {-2, 11, 3}})
        cells.Add({x, z}, std::make_shared<ObjectData>(c, 0, 0));
    ASSERT_TRUE(LevelFolder::Save(level, cells, {}, {}));

    std::vector<AdvancedEnemyAI*> tanks;
    testing::LooksBattle b(level, [&](Scene& s) {
        int x = -4;
        for (int lives : {1, 2, 3, 6}) {
            AdvancedEnemyAI* e =
                BattleBuilder::MakeEnemyTank(s, Vec3(float(x), 0, 6), lives);
            e->Init(lives, 0, 350, 1e9f, 1e9f, false);
            e->hasBonus = lives == 6;
            tanks.push_back(e);
            x += 3;
        }
        for (int t = 0; t < Bonus::kTypeCount; ++t)
            BattleBuilder::SpawnBonus(s, {t - 3, 3}, static_cast<Bonus::Type>(t));
    });
    b.UseCamera(0);
    Battle& battle = b.battle;
    Application& app = b.app;
    for (AdvancedEnemyAI* e : tanks) {
        e->SetPaused(true);
        e->moveDirection = Vec3(0, 0, -1);  // all facing down the field, towards the camera
    }
    auto frames = [&](int n) { b.Frames(n); };
    frames(20);
    // A spawn flash going on at the top of the field.
    GameObject* flash = Templates::Get("SpawnFlash").Instantiate(*app.activeScene());
    flash->GetComponent<Effect>()->Play(Vec3(2, 0.6f, 11));
    frames(8);
    auto save = [&](const Picture& p, const char* name) {
        ASSERT_TRUE(WritePng(dir / name, p));
        if (const char* out = std::getenv("VARNHOLD_SCREENSHOT_DIR"))
            fs::copy_file(dir / name, fs::path(out) / name, fs::copy_options::overwrite_existing);
    };
    Picture chase = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    save(chase, "battle-enemies-chase.png");

    battle.controller->SwitchCamera();
    frames(10);
    flash->SetActive(true);
    flash->GetComponent<Effect>()->Play(Vec3(2, 0.6f, 11));
    frames(8);
    Picture top = Screen::Capture({0, 0, float(w->width()), float(w->height())});
    save(top, "battle-enemies-top.png");

    Camera* camera = battle.controller->getCurrentCamera()->GetComponent<Camera>();
    ASSERT_NE(camera, nullptr);
    // The hull beside the turret, seen from above.
    auto hull = [&](Vec3 at) { return Around(top, camera->WorldToScreenPoint(at + Vec3(0.12f, 0.38f, 0.3f))); };
    std::vector<Rgb> colours;
    for (AdvancedEnemyAI* e : tanks)
        colours.push_back(hull(e->transform().position()));
    Rgb gold = hull(battle.player->transform().position());
    for (size_t i = 0; i < colours.size(); ++i) {
        EXPECT_GT(Apart(colours[i], gold), 90) << "enemy " << i << " against the player's tank";
        for (size_t j = i + 1; j < colours.size(); ++j)
            EXPECT_GT(Apart(colours[i], colours[j]), 60) << "enemies " << i << " and " << j;
    }
    Rgb flashColour = Around(top, camera->WorldToScreenPoint(Vec3(2, 0.6f, 11)));
    EXPECT_GT(flashColour.r + flashColour.g + flashColour.b, 600) << "the spawn flash is bright";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vh
