#include "shell/main_menu.h"

#include "engine/audio/audio_system.h"
#include "engine/core/application.h"
#include "engine/core/log.h"
#include "engine/io/settings_store.h"
#include "engine/loc/localization.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/slider.h"
#include "engine/ui/toggle.h"
#include "level/io_helper.h"
#include "shell/display_settings.h"
#include "ui/game_prefs.h"
#include "ui/sound_managers.h"

namespace vh {

void MainMenu::Awake() {
    BaseMenu::Awake();
    systemLanguage = [] { return SystemLanguage(); };
}

int MainMenu::FirstRunLanguage(const std::string& code) {
    return code == "ru" || code == "uk" || code == "be" ? 1 : 0;
}

void MainMenu::Start() {
    if (GamePrefs::GetLanguage() < 0 &&
        FirstRunLanguage(systemLanguage ? systemLanguage() : "") == 1)
        SettingsStore::SetInt(GamePrefs::languagePrefKey, 1);
    int language = GamePrefs::GetLanguage();
    if (language < 0)
        language = 0;
    SetLanguage(language);
    float volume = GamePrefs::GetVolume();
    AudioListener::SetVolume(volume);
    if (languageDropdown)
        languageDropdown->SetValueWithoutNotify(language);
    if (volumeSlider)
        volumeSlider->SetValueWithoutNotify(volume);
    if (fullscreenToggle)
        fullscreenToggle->SetIsOnWithoutNotify(DisplaySettings::IsFullscreen());
    if (shadowsToggle)
        shadowsToggle->SetIsOnWithoutNotify(GamePrefs::GetShadows());
    if (joystickToggle)
        joystickToggle->SetIsOnWithoutNotify(GamePrefs::GetControlsType() ==
                                             GamePrefs::ControlsType::Joystick);
    Log::Info("Main menu: language ", Localization::GetLanguage(), ", volume ", volume);
    IOHelper::RemoveTempData();
    IOHelper::InitCacheDirectory();
}

void MainMenu::Update() {
    if (fullscreenToggle && fullscreenToggle->isOn() != DisplaySettings::IsFullscreen())
        fullscreenToggle->SetIsOnWithoutNotify(DisplaySettings::IsFullscreen());
}

void MainMenu::ShowOnlineLevels() {
    UISoundManager::Click();
    if (searchLevelsMenu)
        searchLevelsMenu->Show();
    Hide();
}

void MainMenu::ShowOwnLevels() {
    UISoundManager::Click();
    if (ownLevelsMenu)
        ownLevelsMenu->Show();
    Hide();
}

void MainMenu::SetSettingsVisible(bool isVisible) {
    UISoundManager::Click();
    if (!settingsMenu)
        return;
    if (isVisible) {
        if (fullscreenToggle)
            fullscreenToggle->SetIsOnWithoutNotify(DisplaySettings::IsFullscreen());
        settingsMenu->Show();
    } else {
        settingsMenu->Hide();
    }
}

void MainMenu::SetLanguage(int languageID) {
    if (languageID == 1)
        Localization::SetLanguage("Russian");
    else if (languageID == 0)
        Localization::SetLanguage("English");
    SettingsStore::SetInt(GamePrefs::languagePrefKey, languageID);
}

void MainMenu::SetVolume(float volume) {
    GamePrefs::ApplyVolume(volume);
}

void MainMenu::SetFullscreen(bool on) {
    DisplaySettings::SetFullscreen(on);
}

void MainMenu::SetShadows(bool on) {
    DisplaySettings::SetShadows(on);
}

void MainMenu::ExitGame() {
    Log::Info("Quit from the main menu");
    if (Application* app = Application::Main())
        app->Quit();
}

}  // namespace vh
