// The battle as a player sees it, drawn offscreen in a real battle scene: the seven bonus
// pickups tell apart from above (with a close-up picture of them), and the chase camera at the
// start, with the tank backed against the boundary, shows the tank and the field ahead rather
// than the wall and what lies past it; the shield is a see-through bubble with a bright ring,
// the tank plain to see inside it. VARNHOLD_SCREENSHOT_DIR, when set, receives a copy of
// the pictures (docs/screenshots).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "battle/battle_builder.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/mesh_renderer.h"
#include "level/level_folder.h"
#include "test_files.h"
#include "tests/e2e/battle/looks_battle.h"
#include "tests/engine/render/gl_test_window.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

using testing::LooksBattle;
using testing::Save;
using testing::Shot;

// Mean difference (sum over r, g, b) between two square patches of `half` pixels round two
// screen points (y up).
double PatchDifference(const Picture& shot, Vec3 a, Vec3 b, int half) {
    double sum = 0;
    int n = 0;
    for (int dy = -half; dy <= half; ++dy)
        for (int dx = -half; dx <= half; ++dx) {
            Rgb8 p = shot.At(int(a.x) + dx, shot.height() - 1 - int(a.y) + dy);
            Rgb8 q = shot.At(int(b.x) + dx, shot.height() - 1 - int(b.y) + dy);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            ++n;
        }
    return sum / n;
}

TEST(BattleLooks, TheSevenBonusesTellApartFromAboveAndCloseUp) {
    VH_REQUIRE_GL_WINDOW(w);
    test::TempDir dir("vh_e2e_bonus_looks_");
    std::string level = (dir.path() / "field").string() + "/";
    CellMap cells;
    cells.Add({5, 12}, std::make_shared<ObjectData>(1, 0, 0));
    ASSERT_TRUE(LevelFolder::Save(level, cells, {}, {}));
    std::vector<GameObject*> bonuses;
    LooksBattle b(level, [&](Scene& s) {
        for (int t = 0; t < Bonus::kTypeCount; ++t)
            bonuses.push_back(
                BattleBuilder::SpawnBonus(s, {t - 3, 6}, static_cast<Bonus::Type>(t)));
    });
    b.UseCamera(1);
    b.Frames(30);  // past the pop of their appearance, all floating in step
    Picture top = Shot(w);
    Camera* camera = b.CurrentCamera();
    ASSERT_TRUE(camera->orthographic);
    std::vector<Vec3> at;
    for (GameObject* g : bonuses)
        at.push_back(camera->WorldToScreenPoint(g->transform().position()));
    // The badge's face is about 28 pixels across here: compare what lies on it.
    for (size_t i = 0; i < at.size(); ++i)
        for (size_t j = i + 1; j < at.size(); ++j)
            EXPECT_GT(PatchDifference(top, at[i], at[j], 11), 40)
                << "bonuses " << i << " and " << j << " look alike from above";

    // The close-up, from a camera of its own a little above the row.
    for (GameObject* c : b.battle.controller->gameCameras)
        c->SetActive(false);
    GameObject* close = b.app.activeScene()->CreateGameObject("Close-up Camera");
    close->transform().SetPosition({0, 5.0f, 0.9f});
    close->transform().LookAt({0, 0.6f, 6});
    Camera* lens = close->AddComponent<Camera>();
    lens->fieldOfView = 36;
    lens->backgroundColor = Color::Hex(0x9dbbd8);
    b.Frames(3);
    Save(dir.path(), Shot(w), "battle-bonuses.png");
    for (GameObject* c : b.battle.controller->gameCameras)
        c->SetActive(true);
    b.UseCamera(0);  // the choice is stored: leave the chase camera for the next battle
}

TEST(BattleLooks, TheChaseCameraAtTheStartShowsTheTankAndTheFieldAhead) {
    VH_REQUIRE_GL_WINDOW(w);
    test::TempDir dir("vh_e2e_chase_start_");
    LooksBattle b(VARNHOLD_SOURCE_DIR "/assets/levels/training_ground/", nullptr);
    b.UseCamera(0);
    b.Frames(10);
    Save(dir.path(), Shot(w), "chase-start.png");
    // What is not the field, the boundary and the ground past it, is marked magenta: in the
    // lower half of the view, where the tank stands, it takes a thin strip behind the tank and
    // a corner past the side wall (about a third; the wall filled four fifths of it before).
    Scene& s = *b.app.activeScene();
    for (MeshRenderer* r : s.FindObjectsOfType<MeshRenderer>()) {
        const std::string& name = r->gameObject().name();
        if (name == "Post" || name == "Ground")
            r->SetTint(Color(1, 0, 1, 1));
    }
    b.Frames(1);
    Picture shot = Shot(w);
    int marked = 0, all = 0;
    for (int y = shot.height() / 2; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2, ++all) {
            Rgb8 c = shot.At(x, y);
            int low = std::min(c.r, c.b);
            marked += low > 25 && c.g * 2 < low;
        }
    EXPECT_LT(double(marked) / all, 0.4) << "the lower half shows the boundary and past it";
    // The tank is in sight, whole, its gold hull where it stands.
    Camera* camera = b.CurrentCamera();
    ASSERT_FALSE(camera->orthographic);
    Vec3 tank = b.battle.player->transform().position();
    for (Vec3 corner : {tank + Vec3(-0.45f, 0, -0.45f), tank + Vec3(0.45f, 0.6f, 0.45f)}) {
        Vec3 v = camera->WorldToViewportPoint(corner);
        EXPECT_TRUE(v.x > 0 && v.x < 1 && v.y > 0 && v.y < 1) << v.x << ", " << v.y;
    }
    Vec3 hull = camera->WorldToScreenPoint(tank + Vec3(0.1f, 0.5f, 0));
    Rgb8 gold = shot.At(int(hull.x), shot.height() - 1 - int(hull.y));
    EXPECT_GT(gold.r - gold.b, 80) << "the player's gold hull";
    // And the far end of the field ahead.
    Vec3 far = camera->WorldToViewportPoint({0, 0, 13});
    EXPECT_TRUE(far.y > 0.5f && far.y < 1) << far.y;
}

// The shielded tank from either camera: its gold hull shows through the bubble, much as it
// looks without the shield, and the ring round the bubble is brighter than the field beside it.
TEST(BattleLooks, TheShieldIsASeeThroughBubbleWithTheTankInSight) {
    VH_REQUIRE_GL_WINDOW(w);
    test::TempDir dir("vh_e2e_shield_");
    LooksBattle b(VARNHOLD_SOURCE_DIR "/assets/levels/training_ground/", nullptr);
    PlayerController* player = b.battle.player;
    for (int camera : {0, 1}) {
        SCOPED_TRACE(camera == 0 ? "chase camera" : "top camera");
        b.UseCamera(camera);
        b.Frames(10);
        Camera* lens = b.CurrentCamera();
        Vec3 tank = player->transform().position();
        Vec3 hull = lens->WorldToScreenPoint(tank + Vec3(0.1f, 0.5f, 0));
        auto at = [](const Picture& p, Vec3 s) {
            return p.At(int(s.x), p.height() - 1 - int(s.y));
        };
        Rgb8 bare = at(Shot(w), hull);
        player->EnableShield(30);
        b.Frames(10);
        Picture shot = Shot(w);
        Save(dir.path(), shot, camera == 0 ? "battle-shield.png" : "battle-shield-top.png");
        Rgb8 shielded = at(shot, hull);
        EXPECT_GT(shielded.r - shielded.b, 50) << "the gold hull shows through the bubble";
        EXPECT_LT(std::abs(shielded.r - bare.r) + std::abs(shielded.g - bare.g) +
                      std::abs(shielded.b - bare.b),
                  160)
            << "the hull looks much as it does without the shield";
        // The ring's nearest point to the camera, and the field a little past the bubble.
        Vec3 towards = camera == 0 ? Vec3(0, 0, -1) : Vec3(1, 0, 0);
        Vec3 rim = lens->WorldToScreenPoint(tank + Vec3(0, 0.4f, 0) + towards * 0.55f);
        Vec3 past = lens->WorldToScreenPoint(tank + towards * 0.95f);
        auto bright = [](Rgb8 c) { return c.r + c.g + c.b; };
        int brightest = 0;
        for (int d = -3; d <= 3; ++d)
            brightest = std::max(brightest, bright(at(shot, rim + Vec3(0, float(d), 0))));
        EXPECT_GT(brightest, bright(at(shot, past)) + 120) << "a bright ring round the bubble";
        // Off again for the other camera.
        player->shieldEffect->SetActive(false);
    }
    b.UseCamera(0);
}

}  // namespace
}  // namespace vh
