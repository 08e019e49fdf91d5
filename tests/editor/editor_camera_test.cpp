// The editor camera's joystick, headless: a real scene with UI elements and the real settings
// store in a temporary data dir.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/le_camera.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class EditorCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("vh_editor_camera_");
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

TEST_F(EditorCamera, TheJoystickPansOnlyPastATenthOfItsReach) {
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

}  // namespace
}  // namespace vh
