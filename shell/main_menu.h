#pragma once
// MainMenu: the first screen of the menu scene. It leads to the online level browser and to the
// player's own levels, opens and closes the settings panel (language, volume, and on the desktop
// fullscreen and shadows) and quits.
//
// When the menu scene starts it picks the language on the first run (Russian for a Russian,
// Ukrainian or Belarusian system, English for every other), applies the stored language and
// volume, removes the temporary level folder and prepares the preview cache.

#include <functional>
#include <string>

#include "engine/core/single_instance.h"
#include "ui/ui_menu.h"

namespace vh {

class Dropdown;
class Slider;
class Toggle;

class MainMenu : public BaseMenu, public SingleInstance<MainMenu> {
  public:
    BaseMenu* settingsMenu = nullptr;
    UIMenu* searchLevelsMenu = nullptr;
    UIMenu* ownLevelsMenu = nullptr;
    Dropdown* languageDropdown = nullptr;  // English, Russian
    Slider* volumeSlider = nullptr;        // 0 to 1
    Toggle* fullscreenToggle = nullptr;
    Toggle* shadowsToggle = nullptr;
    // Touch play: the battle's joystick in place of its direction buttons.
    Toggle* joystickToggle = nullptr;
    // The device's language as an ISO 639 code; the system's unless a test sets another.
    std::function<std::string()> systemLanguage;

    void ShowOnlineLevels();
    void ShowOwnLevels();
    void SetSettingsVisible(bool isVisible);
    // 0 English, 1 Russian; any other value keeps the language. The value is stored in any case.
    void SetLanguage(int languageID);
    void SetVolume(float volume);
    void SetFullscreen(bool on);
    void SetShadows(bool on);
    void ExitGame();

    // The language a first run picks for a system language code: 1 for ru, uk and be, else 0.
    static int FirstRunLanguage(const std::string& systemCode);

  protected:
    void Awake() override;
    void Start() override;
    // The fullscreen box follows the window (F11 switches it while the panel is open).
    void Update() override;
};

}  // namespace vh
