#pragma once
// SceneLoader: every switch between the game's four scenes goes through Load, which puts the
// full-screen loading panel up at once (opaque, taking every touch, so no second switch can be
// started from the screen) and replaces the current scene. The new scene is built in stages
// (SceneAssembler) behind its own loading panel, whose bar shows how many stages are done; the
// panel fades once the last one is in place.
//
// When a scene starts, its loader registers as Instance and sets the time scale to 1, so a scene
// entered from a paused battle runs.

#include <functional>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/routine.h"
#include "engine/core/single_instance.h"

namespace vh {

class BaseMenu;
class Image;
class Scene;

class SceneLoader : public Component, public SingleInstance<SceneLoader> {
  public:
    static constexpr const char* MENU_SCENE = "Menu";
    static constexpr const char* GAME_SCENE = "Game";
    static constexpr const char* LEVEL_EDITOR = "LevelEditor";
    static constexpr const char* SNAPSHOT = "Snapshot";

    BaseMenu* loadingMenu = nullptr;
    Image* progressImage = nullptr;  // filled 0 to 1

    // Shows the loading panel and loads `sceneName` in place of the current scene.
    void Load(const std::string& sceneName);
    // From Load until the scene is replaced (or an unknown name is refused).
    bool isLoading() const { return loading_; }

  protected:
    void Awake() override;

  private:
    Routine LoadRoutine(std::string sceneName);
    bool loading_ = false;
};

// LoadSceneByName: switches at once to the scene it names, without the loading panel.
class LoadSceneByName : public Component {
  public:
    std::string SceneName;
    void LoadLevel();
};

// One step of building a scene; `weight` is its share of the progress bar.
struct SceneStage {
    std::string name;
    std::function<void(Scene&)> build;
    float weight = 1.0f;
};

// SceneAssembler: runs a scene's remaining build stages over the first frames, reporting the
// share done to the scene's SceneLoader progress image, then hides its loading panel. Each frame
// it runs stages until `frameBudget` real seconds are spent (at least one stage), so a light scene
// is whole on its first frame and a heavy one keeps the window alive while it builds.
class SceneAssembler : public Component {
  public:
    std::vector<SceneStage> stages;
    float frameBudget = 0.012f;
    // Runs once every stage is in place, after the loading panel has begun to fade.
    std::function<void()> onAssembled;

    // 0 before the first stage, 1 when all are done.
    float progress() const;
    bool done() const { return next_ >= stages.size(); }

  protected:
    void Update() override;

  private:
    size_t next_ = 0;
    bool finished_ = false;
};

}  // namespace vh
