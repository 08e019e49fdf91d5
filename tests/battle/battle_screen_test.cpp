// The shown battle's screen and cameras, built headless: the stored volume, the camera switch
// with its followers, the hold buttons and keys, the online level's editor button.
#include "battle_fixture.h"

#include "battle/battle_scene.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/slider.h"
#include "engine/ui/ui_system.h"

namespace vh::test {
namespace {

class ScreenTest : public BattleTest {
  protected:
    void StartDressed() {
        SaveLevel("open", {});
        Start("open", [this](Scene& s) {
            Canvas* canvas = Canvas::Create(s, "Battle Canvas");
            BattleScene::Dress(s, battle, canvas->transform());
            player().controls = nullptr;  // the screen's buttons and keys drive
        });
        UISystem::InstallFrameHook(*app_);
        Input::Reset();
    }
    template <class T>
    T* Named(const char* name) {
        GameObject* g = scene().Find(name);
        return g ? g->GetComponent<T>() : nullptr;
    }
};

TEST_F(ScreenTest, TheStoredVolumeSetsTheSliderOfTheNextBattle) {
    GamePrefs::ApplyVolume(0.3f);
    StartDressed();
    ASSERT_NE(battle.screen->volumeSlider, nullptr);
    EXPECT_FLOAT_EQ(battle.screen->volumeSlider->value(), 0.3f);
    battle.screen->volumeSlider->SetValue(0.6f);
    EXPECT_FLOAT_EQ(GamePrefs::GetVolume(), 0.6f);
}

TEST_F(ScreenTest, TheCameraSwitchActivatesOneCameraAndItsFollower) {
    StartDressed();
    ASSERT_EQ(gc().gameCameras.size(), 2u);
    EXPECT_TRUE(gc().gameCameras[0]->activeSelf());
    EXPECT_FALSE(gc().gameCameras[1]->activeSelf());
    Input::InjectKey(Key::C, true);
    Step();
    Input::InjectKey(Key::C, false);
    Step();
    EXPECT_EQ(gc().currentCameraID, 1);
    EXPECT_FALSE(gc().gameCameras[0]->activeSelf());
    EXPECT_TRUE(gc().gameCameras[1]->activeSelf());
    EXPECT_EQ(battle.screen->cameraType(), "2D");
}

TEST_F(ScreenTest, KeysAndHoldButtonsDriveTheTank) {
    StartDressed();
    Input::InjectKey(Key::W, true);
    Seconds(0.5);
    Input::InjectKey(Key::W, false);
    Step();
    EXPECT_GT(player().transform().position().z, 1.2f);
    HoldButton* left = Named<HoldButton>("Left Button");
    ASSERT_NE(left, nullptr);
    left->isPressed = true;
    Seconds(0.5);
    left->isPressed = false;
    EXPECT_LT(player().transform().position().x, -3.2f);
    Input::InjectKey(Key::Escape, true);
    Step();
    Input::InjectKey(Key::Escape, false);
    Step();
    EXPECT_TRUE(gc().isPaused());
}

}  // namespace
}  // namespace vh::test
