// The editor camera's joystick and the controls layout editor, headless: a real scene with UI
// elements and the real settings store in a temporary data dir.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/controls_editor.h"
#include "editor/le_camera.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/render/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/ui_builder.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class CamerasAndLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_editor_layout_");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
    }
    void TearDown() override {
        SettingsStore::Close();
        AppDir::Set({});
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(CamerasAndLayout, TheJoystickPansOnlyPastATenthOfItsReach) {
    Scene scene("LevelEditor");
    GameObject* stick = scene.CreateGameObject("Stick");
    stick->AddComponent<RectTransform>();
    auto* joystick = stick->AddComponent<LE_Joystick>();
    GameObject* knob = scene.CreateGameObject("Knob", &stick->transform());
    joystick->thumb = knob->AddComponent<RectTransform>();
    joystick->radius = 40;
    joystick->thumb->anchoredPosition = {80, 0};  // beyond the reach: counts as full
    EXPECT_NEAR(joystick->offset().x, 1.0f, 1e-6f);
    GameObject* camObject = scene.CreateGameObject("Camera");
    camObject->AddComponent<Camera>();
    auto* cam = camObject->AddComponent<LE_CameraOrtographic>();
    cam->mobileJoystick = joystick;
    cam->InitCamera();
    cam->CameraDrag();
    EXPECT_NEAR(camObject->transform().position().x, 1.0f, 1e-6f);
    joystick->thumb->anchoredPosition = {2, 0};
    EXPECT_NEAR(joystick->offset().x, 0.05f, 1e-6f);
    cam->CameraDrag();
    EXPECT_NEAR(camObject->transform().position().x, 1.0f, 1e-6f);
    // Off while the settings menu is up.
    joystick->thumb->anchoredPosition = {0, 40};
    cam->panningEnabled = false;
    cam->CameraDrag();
    EXPECT_NEAR(camObject->transform().position().z, 0.0f, 1e-6f);
    // Hidden and idle when the scene does not want it.
    cam->useJoystickForMobile = false;
    cam->panningEnabled = true;
    cam->InitCamera();
    EXPECT_FALSE(stick->activeSelf());
    cam->CameraDrag();
    EXPECT_NEAR(camObject->transform().position().z, 0.0f, 1e-6f);
}

// First run, a saved layout, a restart and a reset; two scenes' tags keep apart.
TEST_F(CamerasAndLayout, TheLayoutIsStoredPerSceneAndRestoredOnTheNextStart) {
    struct Run {
        std::unique_ptr<Scene> scene = std::make_unique<Scene>("LevelEditor");
        ControlsEditor* editor = nullptr;
        RectTransform* stick = nullptr;
        Slider* slider = nullptr;
        explicit Run(const std::string& tag) {
            UIBuilder ui(*scene);
            auto* canvas = ui.Canvas("Canvas");
            stick = ui.Element(canvas->transform(), "Stick", {100, 50}, {150, 150});
            slider = ui.Slider(canvas->transform(), "Size", {0, 0}, {200, 20}, 0.5f, 2, false);
            editor = scene->CreateGameObject("Controls Editor")->AddComponent<ControlsEditor>();
            editor->prefsTag = tag;
            editor->editableElements = {stick};
            editor->sizeSlider = slider;
            scene->RunStarts();
        }
    };
    {
        Run first("editor_");
        EXPECT_EQ(SettingsStore::GetInt("editor_def_controls"), 1);
        EXPECT_FALSE(SettingsStore::HasKey("editor_custom_controls"));
        first.editor->RestoreSavedControls();  // nothing saved yet
        EXPECT_EQ(first.stick->anchoredPosition.x, 100);
        first.editor->Init();
        first.stick->anchoredPosition = {-300, 80};
        first.editor->SetScale(1.5f);
        first.editor->SaveAndExit();
    }
    {
        Run second("editor_");
        second.editor->RestoreSavedControls();
        EXPECT_EQ(second.stick->anchoredPosition.x, -300);
        EXPECT_EQ(second.stick->anchoredPosition.y, 80);
        EXPECT_FLOAT_EQ(second.stick->transform().localScale().x, 1.5f);
        EXPECT_FLOAT_EQ(second.slider->value(), 1.5f);
        second.editor->Reset();
        second.editor->SaveAndExit();
        EXPECT_EQ(second.stick->anchoredPosition.x, 100);
        EXPECT_FLOAT_EQ(SettingsStore::GetFloat("editor_control_scale"), 1.0f);
    }
    {
        Run other("game_");
        other.editor->RestoreSavedControls();
        EXPECT_EQ(other.stick->anchoredPosition.x, 100);
        EXPECT_FALSE(SettingsStore::HasKey("game_custom_controls"));
    }
}

}  // namespace
}  // namespace vh
