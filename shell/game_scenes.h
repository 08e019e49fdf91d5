#pragma once
// GameScenes: the game's four scenes, "Menu", "Game", "LevelEditor" and "Snapshot", registered
// with the application. Each is the common frame (shell/scene_frame.h) plus its owner's build
// stages, which run over the first frames behind the loading panel. The battle, the editor and the
// snapshot are placeholder screens until their subsystems add their stages.

#include <memory>
#include <vector>

#include "ui/scene_loader.h"

namespace vh {

class Application;
class Scene;
struct SceneFrame;

class GameScenes {
  public:
    static void Register(Application& app);

    // The stages of each scene after its frame.
    static std::vector<SceneStage> MenuStages(const std::shared_ptr<SceneFrame>& frame);
    static std::vector<SceneStage> GameStages(const std::shared_ptr<SceneFrame>& frame);
    static std::vector<SceneStage> EditorStages(const std::shared_ptr<SceneFrame>& frame);
    static std::vector<SceneStage> SnapshotStages(const std::shared_ptr<SceneFrame>& frame);
};

}  // namespace vh
