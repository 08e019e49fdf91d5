#include "ui/game_prefs.h"

#include <climits>
#include <cmath>
#include <filesystem>

#include "engine/audio/audio_system.h"
#include "engine/core/log.h"
#include "engine/io/settings_store.h"
#include "level/io_helper.h"

namespace vh {
namespace {

void Drop(const char* key, const char* why) {
    Log::Warning("Setting \"", key, "\" ", why, "; using its default");
    SettingsStore::DeleteKey(key);
}

// A folder name of the levels directory, not a way out of it.
bool IsPlainFolderName(std::string_view name) {
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

int GamePrefs::ReadInt(const char* key, int lo, int hi, int fallback) {
    if (!SettingsStore::HasKey(key))
        return fallback;
    int v = SettingsStore::GetInt(key, INT_MIN);
    if (v == INT_MIN) {
        Drop(key, "is not a whole number");
        return fallback;
    }
    if (v < lo || v > hi) {
        Drop(key, ("holds " + std::to_string(v) + ", outside " + std::to_string(lo) + " to " +
                   std::to_string(hi))
                      .c_str());
        return fallback;
    }
    return v;
}

void GamePrefs::SetLevelType(LevelType type) {
    SettingsStore::SetInt(levelTypePrefKey, static_cast<int>(type));
}
GamePrefs::LevelType GamePrefs::GetCurrentLevelType() {
    return static_cast<LevelType>(ReadInt(levelTypePrefKey, 0, 1, 0));
}
void GamePrefs::SetLevelList(LevelList list) {
    SettingsStore::SetInt(levelListPrefKey, static_cast<int>(list));
}
GamePrefs::LevelList GamePrefs::GetLevelList() {
    int fallback = GetCurrentLevelType() == LevelType::Online ? 1 : 0;
    auto list = static_cast<LevelList>(ReadInt(levelListPrefKey, 0, 2, fallback));
    // A local level comes from no online list, whatever an older run left stored.
    if (GetCurrentLevelType() == LevelType::Local)
        return LevelList::Own;
    return list == LevelList::Own ? LevelList::Browser : list;
}
void GamePrefs::SetCameraType(CameraType type) {
    SettingsStore::SetInt(cameraTypePrefKey, static_cast<int>(type));
}
GamePrefs::CameraType GamePrefs::GetCurrentCameraType() {
    return static_cast<CameraType>(ReadInt(cameraTypePrefKey, 0, 1, 0));
}

std::string GamePrefs::GetLevelName() {
    if (!SettingsStore::HasKey(levelNamePrefKey))
        return "";
    std::string name = SettingsStore::GetString(levelNamePrefKey, "\n");
    if (name == "\n") {
        Drop(levelNamePrefKey, "is not a text");
        return "";
    }
    if (name.empty())
        return "";
    if (!IsPlainFolderName(name)) {
        Drop(levelNamePrefKey, "is not a plain folder name");
        return "";
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(IOHelper::levelsDirectory() + name, ec)) {
        Drop(levelNamePrefKey, "names a level folder that does not exist");
        return "";
    }
    return name;
}

void GamePrefs::SetLevelName(std::string_view name) {
    SettingsStore::SetString(levelNamePrefKey, name);
}

float GamePrefs::GetVolume() {
    if (!SettingsStore::HasKey(volumePrefKey))
        return 1.0f;
    float v = SettingsStore::GetFloat(volumePrefKey, NAN);
    if (std::isnan(v)) {
        Drop(volumePrefKey, "is not a number");
        return 1.0f;
    }
    if (!(v >= 0.0f && v <= 1.0f)) {
        Drop(volumePrefKey, "lies outside 0 to 1");
        return 1.0f;
    }
    return v;
}

void GamePrefs::ApplyVolume(float volume) {
    if (std::isnan(volume))
        return;
    volume = volume < 0 ? 0 : (volume > 1 ? 1 : volume);
    AudioListener::SetVolume(volume);
    SettingsStore::SetFloat(volumePrefKey, volume);
}

int GamePrefs::GetLanguage() {
    return ReadInt(languagePrefKey, -1, 1, -1);
}
int GamePrefs::GetAccountWindow() {
    return ReadInt(accountWindowPrefKey, 0, 1, 1);
}
int GamePrefs::GetReviewSessions() {
    return ReadInt(reviewSessionsPrefKey, -1, INT_MAX - 1, 0);
}
int GamePrefs::GetNpa() {
    return ReadInt(npaPrefKey, 0, 1, 0);
}
bool GamePrefs::GetFullscreen() {
    return ReadInt(fullscreenPrefKey, 0, 1, 0) == 1;
}
bool GamePrefs::GetShadows() {
    return ReadInt(shadowsPrefKey, 0, 1, 1) == 1;
}
void GamePrefs::SetFullscreen(bool on) {
    SettingsStore::SetInt(fullscreenPrefKey, on ? 1 : 0);
}
void GamePrefs::SetShadows(bool on) {
    SettingsStore::SetInt(shadowsPrefKey, on ? 1 : 0);
}
GamePrefs::ControlsType GamePrefs::GetControlsType() {
    return static_cast<ControlsType>(ReadInt(controlsPrefKey, 1, 2, 1));
}
void GamePrefs::SetControlsType(ControlsType type) {
    SettingsStore::SetInt(controlsPrefKey, static_cast<int>(type));
}

}  // namespace vh
