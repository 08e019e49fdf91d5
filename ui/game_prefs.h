#pragma once
// GamePrefs: the small state that passes from scene to scene and from run to run, kept in the
// settings store: which level the game scene loads, the battle camera, the volume, the language
// and the other keys the shell and its menus own.
//
// Reads never trust the store: a value of the wrong type, out of its range, not a number, or (for
// "level_name") not naming an existing level folder gives the key's default. The bad value is
// logged once and removed from the store, so every later read gets the default quietly. A key
// that is absent gives its default without a word.

#include <string>
#include <string_view>

namespace vh {

class GamePrefs {
  public:
    enum class LevelType : int { Local = 0, Online = 1 };
    enum class CameraType : int { ThreeD = 0, TwoD = 1 };
    // How the battle's tank is steered on a touch screen: the four direction buttons, or a
    // joystick in their place.
    enum class ControlsType : int { Buttons = 1, Joystick = 2 };
    // The list a played level was picked from, for the end menu's way back.
    enum class LevelList : int { Own = 0, Browser = 1, Downloaded = 2 };

    static constexpr const char* levelTypePrefKey = "level_type";
    static constexpr const char* cameraTypePrefKey = "camera_type";
    static constexpr const char* levelNamePrefKey = "level_name";
    static constexpr const char* levelListPrefKey = "level_list";
    static constexpr const char* volumePrefKey = "volume";
    static constexpr const char* languagePrefKey = "language";
    static constexpr const char* accountWindowPrefKey = "account_window";
    static constexpr const char* reviewSessionsPrefKey = "review_sessions";
    static constexpr const char* npaPrefKey = "npa";
    // Desktop display settings: 1 fullscreen, 0 a window; 1 shadows drawn, 0 not.
    static constexpr const char* fullscreenPrefKey = "fullscreen";
    static constexpr const char* shadowsPrefKey = "shadows";
    static constexpr const char* controlsPrefKey = "controls";

    static void SetLevelType(LevelType type);
    static LevelType GetCurrentLevelType();
    static void SetCameraType(CameraType type);
    static CameraType GetCurrentCameraType();
    static void SetLevelList(LevelList list);
    // Absent: the own levels for a local level, the browser for an online one.
    static LevelList GetLevelList();

    // "" means a new, unsaved level.
    static std::string GetLevelName();
    static void SetLevelName(std::string_view name);

    // 0 (silent) to 1; 1 when absent.
    static float GetVolume();
    // Sets the master volume and stores it (values outside 0..1 are clamped, NaN ignored).
    static void ApplyVolume(float volume);

    // -1 not chosen yet, 0 English, 1 Russian.
    static int GetLanguage();
    static int GetAccountWindow();
    // 0 and up: completed levels counted toward the review prompt; -1 once it was shown.
    static int GetReviewSessions();
    static int GetNpa();
    static bool GetFullscreen();
    static bool GetShadows();
    static void SetFullscreen(bool on);
    static void SetShadows(bool on);
    // Buttons when absent or unusable.
    static ControlsType GetControlsType();
    static void SetControlsType(ControlsType type);

  private:
    // The stored int when it lies in [lo, hi]; otherwise the default (a bad value is logged and
    // dropped).
    static int ReadInt(const char* key, int lo, int hi, int fallback);
};

}  // namespace vh
