// The shown battle's screen and cameras, built headless: the stored volume, the camera switch
// with its followers, the hold buttons and keys, the online level's editor button, the layout
// mode of the on-screen controls and the joystick.
#include "battle_fixture.h"

#include "battle/battle_scene.h"
#include "battle/game_end_menu.h"
#include "controls/controls_editor.h"
#include "controls/joystick.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/hold_button.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_system.h"
#include "ui/ui_menu.h"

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
    // A pointer pressed and lifted on the centre of control `name`, as a finger would.
    void Tap(const char* name) {
        auto* rt = Named<RectTransform>(name);
        ASSERT_NE(rt, nullptr) << name;
        UIRect r = rt->worldRect();
        Vec2 at = (r.min + r.max) * 0.5f;
        Input::InjectPointerDown(1, at);
        Step();
        Input::InjectPointerUp(1, at);
        Step();
    }
};

// The score is counted but shown nowhere: the battle's label and the end menu's keep the texts
// the scene gave them.
TEST_F(ScreenTest, TheScoreIsCountedButLeavesTheLabelsTextsAlone) {
    StartDressed();
    auto* label = Named<Text>("Score Label");
    ASSERT_NE(label, nullptr);
    const std::string shown = label->text();
    UIBuilder ui(scene());
    Canvas* canvas = Canvas::Create(scene(), "End Canvas");
    auto* menu = scene().CreateGameObject("End Menu")->AddComponent<GameEndMenu>();
    menu->scoreText = ui.Label(canvas->transform(), "End Score", "kept", {0, 0}, {100, 50}, 20);
    gc().GetBonus(Bonus::Type::Life);
    Step();
    EXPECT_EQ(gc().score, GameController::kBonusPoints);
    EXPECT_EQ(label->text(), shown);
    menu->Show(true);
    EXPECT_EQ(menu->scoreText->text(), "kept");
}

// The layout set in one battle's pause menu is the one the next battle starts with; the level
// editor keeps its own.
TEST_F(ScreenTest, ALayoutSavedInTheBattleIsRestoredByTheNextBattle) {
    StartDressed();
    auto* pad = Named<RectTransform>("Direction Pad");
    ASSERT_NE(pad, nullptr);
    const Vec2 built = pad->anchoredPosition;
    gc().SetPaused(true);
    Seconds(0.5);
    Tap("Controls Layout Button");
    ControlsEditor* ce = battle.screen->controlsEditor;
    ASSERT_NE(ce, nullptr);
    EXPECT_TRUE(ce->editing());
    EXPECT_FALSE(battle.screen->pauseMenu->isActive());
    // While the layout is edited the buttons do not act.
    EXPECT_FALSE(Named<HoldButton>("Up Button")->isActiveAndEnabled());
    // Grown, it still stays clear of the layout panel at the top (which would push it away).
    pad->anchoredPosition = {300, 60};
    ce->sizeSlider->SetValue(1.3f);
    Tap("Controls Save Button");
    EXPECT_FALSE(ce->editing());
    EXPECT_TRUE(battle.screen->pauseMenu->isActive());
    EXPECT_TRUE(Named<HoldButton>("Up Button")->isActiveAndEnabled());

    StartDressed();
    pad = Named<RectTransform>("Direction Pad");
    EXPECT_EQ(pad->anchoredPosition.x, 300);
    EXPECT_EQ(pad->anchoredPosition.y, 60);
    EXPECT_FLOAT_EQ(pad->transform().localScale().x, 1.3f);
    EXPECT_FLOAT_EQ(battle.screen->controlsEditor->sizeSlider->value(), 1.3f);
    // The moved buttons still drive.
    HoldButton* up = Named<HoldButton>("Up Button");
    up->isPressed = true;
    Seconds(0.5);
    up->isPressed = false;
    EXPECT_GT(player().transform().position().z, 1.2f);
    // The editor's layout is stored under its own tag and stays as it was.
    EXPECT_FALSE(SettingsStore::HasKey("editor_custom_controls"));
    EXPECT_NE(built.x, 300);
}

// A stored layout that cannot be used leaves the battle's own layout, with one warning.
TEST_F(ScreenTest, AHostileStoredLayoutGivesTheDefaultLayout) {
    struct Case {
        const char* what;
        std::function<void()> store;
    };
    const Case cases[] = {
        {"nothing spoiled", nullptr},
        {"text for a position", [] { SettingsStore::SetString("battle_control_pos0x", "abc"); }},
        {"a whole number for a scale", [] { SettingsStore::SetInt("battle_control_scale2y", 1); }},
        {"off the screen",
         [] {
             IOHelper::SetVectorPref("battle_control_pos0", {9000, 40, 0});
         }},
        {"below the screen",
         [] {
             IOHelper::SetVectorPref("battle_control_pos2", {-30, -800, 0});
         }},
        {"a huge scale",
         [] {
             IOHelper::SetVectorPref("battle_control_scale1", {60, 60, 60});
         }},
        {"not finite", [] { SettingsStore::SetFloat("battle_control_pos1y", INFINITY); }},
        {"a huge size", [] { SettingsStore::SetFloat("battle_control_scale", 80); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingsStore::DeleteAll();
        // A good layout moved each control a little; one value of it is then spoiled.
        SettingsStore::SetInt("battle_custom_controls", 1);
        const float x[] = {200, 200, -200};  // the fire button hangs from the right edge
        for (int i = 0; i < 3; ++i) {
            IOHelper::SetVectorPref("battle_control_pos" + std::to_string(i), {x[i], 200, 0});
            IOHelper::SetVectorPref("battle_control_scale" + std::to_string(i), {1.2f, 1.2f, 1});
        }
        SettingsStore::SetFloat("battle_control_scale", 1.2f);
        if (c.store)
            c.store();
        LogCapture log;
        StartDressed();
        auto* pad = Named<RectTransform>("Direction Pad");
        auto* fire = Named<RectTransform>("Fire Button");
        const bool used = !c.store;
        EXPECT_EQ(pad->anchoredPosition.x, used ? 200 : 20);
        EXPECT_EQ(pad->anchoredPosition.y, used ? 200 : 20);
        EXPECT_EQ(fire->anchoredPosition.x, used ? -200 : -30);
        EXPECT_FLOAT_EQ(pad->transform().localScale().x, used ? 1.2f : 1);
        EXPECT_FLOAT_EQ(fire->transform().localScale().y, used ? 1.2f : 1);
        EXPECT_FLOAT_EQ(battle.screen->controlsEditor->sizeSlider->value(), used ? 1.2f : 1);
        EXPECT_EQ(log.Count("layout of the on-screen controls"), used ? 0 : 1);
    }
}

TEST_F(ScreenTest, TheLevelEditorExitCannotBePressedForAnOnlineLevel) {
    for (bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "local");
        onlineLevel = online;
        StartDressed();
        ASSERT_NE(battle.screen->levelEditorButton, nullptr);
        EXPECT_EQ(battle.screen->levelEditorButton->interactable, !online);
        gc().SetPaused(true);
        Seconds(0.5);
        bool left = false;
        battle.screen->levelEditorButton->onClick.AddListener([&left] { left = true; });
        Tap("Level Editor Button");
        EXPECT_EQ(left, !online);
    }
}

// Under the joystick setting the joystick replaces the direction pad and steers the tank by
// its strongest axis; fire stays a button.
TEST_F(ScreenTest, TheJoystickSteersTheTankByItsStrongestAxis) {
    GamePrefs::SetControlsType(GamePrefs::ControlsType::Joystick);
    StartDressed();
    Joystick* stick = battle.screen->joystick;
    ASSERT_NE(stick, nullptr);
    EXPECT_TRUE(stick->gameObject().activeInHierarchy());
    GameObject& pad = battle.screen->controlsEditor->editableElements[0]->gameObject();
    EXPECT_EQ(pad.name(), "Direction Pad");
    EXPECT_FALSE(pad.activeSelf());
    EXPECT_TRUE(scene().Find("Fire Button")->activeInHierarchy());
    struct Case {
        Vec2 thumb;
        uint32_t held;
    };
    const Case cases[] = {
        {{0, 40}, BattleControls::kUp},
        {{10, -35}, BattleControls::kDown},
        {{-40, 20}, BattleControls::kLeft},
        {{33, -30}, BattleControls::kRight},
        {{12, 12}, 0},  // the dead zone
    };
    for (const Case& c : cases) {
        stick->MoveThumb(c.thumb);
        EXPECT_EQ(battle.screen->HeldControls().bits, c.held) << c.thumb.x << ", " << c.thumb.y;
    }
    stick->MoveThumb({0, 40});
    Seconds(0.5);
    stick->MoveThumb({0, 0});
    Step();
    EXPECT_GT(player().transform().position().z, 1.2f);
    GamePrefs::SetControlsType(GamePrefs::ControlsType::Buttons);
    StartDressed();
    EXPECT_FALSE(battle.screen->joystick->gameObject().activeInHierarchy());
    EXPECT_TRUE(battle.screen->controlsEditor->editableElements[0]->gameObject().activeSelf());
}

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
