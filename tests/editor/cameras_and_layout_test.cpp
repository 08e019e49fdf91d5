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
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "test_files.h"
#include "tests/engine/ui/ui_fixture.h"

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

// In the layout mode a control dragged onto the panel (its save button, say) ends beside it,
// clear of it and on the screen; so does one the size slider grows into it.
TEST_F(CamerasAndLayout, AControlDraggedOntoTheLayoutPanelEndsClearOfIt) {
    test::UIFrames f;
    UIBuilder ui = f.builder();
    auto* fire = ui.Image(f.root(), "Fire", {450, -200}, {150, 150}, Color::White())
                     ->gameObject()
                     .GetComponent<RectTransform>();
    ControlsEditor* editor = ControlsEditor::Build(
        ui, f.root(), "test_", {fire},
        [&ui](Transform& parent, const std::string& name, const std::string&, Vec2 at, Vec2 size,
              bool) { return ui.Button(parent, name, "-", at, size); },
        [] {});
    f.Step();
    editor->Init();
    f.Step();
    const UIRect screen{{0, 0}, {1280, 720}};
    auto clear = [&] {
        const UIRect own = fire->worldRect(), panel = editor->panelCard->worldRect();
        return own.Intersect(panel).Empty() && own.min.x >= screen.min.x - 0.5f &&
               own.max.x <= screen.max.x + 0.5f && own.min.y >= screen.min.y - 0.5f &&
               own.max.y <= screen.max.y + 0.5f;
    };
    ASSERT_TRUE(clear());
    Transform* save = f.root().Find("Controls Editor Menu/Controls Editor Card/Controls Save Button");
    ASSERT_NE(save, nullptr);
    for (Vec2 to : {test::UIFrames::Centre(save->gameObject().GetComponent<RectTransform>()),
                    editor->panelCard->worldRect().center(), Vec2{640, 700}}) {
        f.Drag(test::UIFrames::Centre(fire), to, 8);
        EXPECT_TRUE(clear()) << "dragged to " << to.x << ", " << to.y;
    }
    // Just under the panel, then grown: pushed clear again.
    const UIRect panel = editor->panelCard->worldRect();
    fire->SetPosition({panel.center().x, panel.min.y - 80});
    ASSERT_TRUE(clear());
    editor->SetScale(1.6f);
    EXPECT_TRUE(clear());
}

}  // namespace
}  // namespace vh
