#pragma once
// SceneFrame: what every scene of the game has around its own content, built first by each scene
// builder: the UI system, the menu canvas, the loading panel with its progress bar (on top of
// everything), the notice box, the transfer loading screen and the toast, the click and the
// scene's music, the keyboard navigation and the scene loader. The builder then adds its own
// stages to `assembler`, which builds them over the first frames behind the loading panel.

#include <functional>
#include <string>

namespace vh {

class AudioSource;
class Canvas;
class GameObject;
class MenuNavigator;
class Scene;
class SceneAssembler;
class SceneLoader;
class UIAnimator;
class UIEditorNotification;
class UILoadingScreen;
class UINotification;
class UISoundManager;
class BaseMenu;

struct SceneFrame {
    GameObject* root = nullptr;  // "Scene Frame": loader, sound, navigation
    Canvas* canvas = nullptr;    // the scene's own screens
    Canvas* overlay = nullptr;   // notices, toasts, the transfer screen
    SceneLoader* loader = nullptr;
    BaseMenu* loadingPanel = nullptr;
    UILoadingScreen* loadingScreen = nullptr;
    UINotification* notice = nullptr;
    UIEditorNotification* toast = nullptr;
    UISoundManager* sound = nullptr;
    MenuNavigator* navigator = nullptr;
    UIAnimator* animator = nullptr;
    SceneAssembler* assembler = nullptr;
};

struct SceneFrameOptions {
    // The looping music clip ("" for none).
    std::string music;
    float musicVolume = 0.5f;
};

SceneFrame BuildSceneFrame(Scene& scene, const SceneFrameOptions& options = {});

// A source on `owner` playing sounds/<clip>.wav; a missing clip leaves it silent (logged once).
AudioSource* AddSoundSource(GameObject& owner, const std::string& clip, float volume = 1.0f,
                            bool loop = false);

}  // namespace vh
