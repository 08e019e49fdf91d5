#include "battle/ui_controller.h"

#include <algorithm>

#include "controls/controls_editor.h"
#include "engine/core/time.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "ui/game_prefs.h"
#include "ui/sound_managers.h"
#include "ui/ui_menu.h"

namespace vh {

BattleControls UIContoller::HeldControls() {
    if (poll)
        poll();
    BattleControls c;
    const ControlButtons& b = controlButtons;
    if (b.up.isPressed)
        c.bits |= BattleControls::kUp;
    if (b.down.isPressed)
        c.bits |= BattleControls::kDown;
    if (b.left.isPressed)
        c.bits |= BattleControls::kLeft;
    if (b.right.isPressed)
        c.bits |= BattleControls::kRight;
    if (b.fire.isPressed)
        c.bits |= BattleControls::kFire;
    return c;
}

void UIContoller::SetLives(int lives) {
    lives_ = lives;
    if (livesText)
        livesText->SetText(std::to_string(lives));
}

void UIContoller::SetEnemiesCount(int enemiesCount) {
    enemies_ = enemiesCount;
    if (enemiesText)
        enemiesText->SetText(std::to_string(enemiesCount));
}

void UIContoller::SetCameraTypeText(int cameraID) {
    cameraType_ = cameraID == 0 ? "3D" : "2D";
    if (cameraTypeText)
        cameraTypeText->SetText(cameraType_);
}

void UIContoller::SetVolume(float volume) {
    GamePrefs::ApplyVolume(volume);
}

void UIContoller::EnterControlsEditor() {
    UISoundManager::Click();
    if (pauseMenu)
        pauseMenu->HideImmediate();
    if (controlsEditor)
        controlsEditor->Init();
}

void UIContoller::ExitControlsEditor() {
    UISoundManager::Click();
    if (controlsEditor)
        controlsEditor->SaveAndExit();
    if (pauseMenu)
        pauseMenu->ShowImmediate();
}

void UIContoller::RestoreSavedControls() {
    if (controlsEditor)
        controlsEditor->RestoreSavedControls();
}

void UIContoller::Start() {
    if (volumeSlider)
        volumeSlider->SetValueWithoutNotify(GamePrefs::GetVolume());
}

void UIContoller::Fade(float to, float seconds) {
    from_ = alpha_;
    to_ = to;
    fadeTime_ = seconds;
    fadeAge_ = 0;
    if (seconds <= 0)
        alpha_ = to;
}

void UIContoller::Update() {
    if (alpha_ != to_) {
        fadeAge_ += Time::unscaledDeltaTime();
        float t = fadeTime_ > 0 ? std::clamp(fadeAge_ / fadeTime_, 0.0f, 1.0f) : 1.0f;
        alpha_ = from_ + (to_ - from_) * t;
    }
    if (blackScreen) {
        blackScreen->alpha = alpha_;
        blackScreen->blocksRaycasts = alpha_ > 0.01f;
    }
}

}  // namespace vh
