#pragma once
// UIContoller: the battle screen as the battle logic sees it: the labels (lives, enemies left,
// score, camera kind), the five hold buttons, the black layer faded around a respawn, the
// master volume and the menus shown over the battle. Every widget is optional, so a battle runs
// headless with nothing but this component. The fades run on real time.

#include <functional>
#include <string>

#include "battle/control_button.h"
#include "engine/core/component.h"
#include "engine/core/single_instance.h"

namespace vh {

class Button;
class CanvasGroup;
class ControlsEditor;
class Joystick;
class Slider;
class Text;
class UIMenu;

class UIContoller : public Component, public SingleInstance<UIContoller> {
  public:
    struct ControlButtons {
        ControlButton left, right, up, down, fire;
    };

    UIMenu* ingameMenu = nullptr;
    UIMenu* pauseMenu = nullptr;
    UIMenu* continueMenu = nullptr;
    // The end menu (win or loss); shown by the battle controller.
    std::function<void(bool isWinner)> showEndMenu;
    std::function<void()> hideEndMenuImmediate;
    float endMenuFadeSpeed = 0.2f;
    Text* livesText = nullptr;
    Text* enemiesText = nullptr;
    Text* scoreText = nullptr;  // left with the text the scene gives it: the score is not shown
    Text* cameraTypeText = nullptr;
    CanvasGroup* blackScreen = nullptr;
    Slider* volumeSlider = nullptr;
    ControlButtons controlButtons;
    // Refreshes controlButtons from the widgets, keys and pad (the shown battle sets it).
    std::function<void()> poll;
    // The exit to the level editor on the pause menu; it cannot be pressed for online levels.
    Button* levelEditorButton = nullptr;
    // The layout mode of the on-screen controls, opened from the pause menu.
    ControlsEditor* controlsEditor = nullptr;
    // Shown in place of the direction buttons under the joystick setting.
    Joystick* joystick = nullptr;

    // The hold buttons pressed now (after a poll), as the battle reads its controls.
    BattleControls HeldControls();

    void SetLives(int lives);
    void SetEnemiesCount(int enemiesCount);
    void SetCameraTypeText(int cameraID);
    void BlackIn(float fadeTime) { Fade(1, fadeTime); }
    void BlackOut(float fadeTime) { Fade(0, fadeTime); }
    // Master volume, stored under "volume".
    void SetVolume(float volume);
    // The pause menu makes way for the layout mode of the on-screen controls, and comes back
    // when the layout is saved.
    void EnterControlsEditor();
    void ExitControlsEditor();
    // Puts the on-screen controls where the player last arranged them (at the battle's start).
    void RestoreSavedControls();

    int lives() const { return lives_; }
    int enemies() const { return enemies_; }
    float blackAlpha() const { return alpha_; }
    const std::string& cameraType() const { return cameraType_; }

  protected:
    void Start() override;
    void Update() override;

  private:
    void Fade(float to, float seconds);
    int lives_ = 0;
    int enemies_ = 0;
    std::string cameraType_ = "3D";
    float alpha_ = 0, from_ = 0, to_ = 0, fadeTime_ = 0, fadeAge_ = 0;
};

}  // namespace vh
