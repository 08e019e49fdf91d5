#pragma once
// The "Snapshot" scene: shows the level parked in the temporary folder as the game would (game
// templates, boundary posts, its ground) under a camera looking straight down, with a frame
// showing what the picture will hold and a capture button. SnapshotManager cuts the framed
// screen area (four world markers seen by the camera), scales it to 435 x 245, writes it as a
// quality-75 JPEG beside the parked level, stores "snapshot" = 1 and returns to the editor.
// World conventions: one world unit per cell, x across, z up the field, y height.

#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/routine.h"
#include "engine/render/rect.h"
#include "ui/scene_loader.h"

namespace vh {

class Canvas;
class GameObject;
class LevelDataManager;
struct EditorSceneParts;

class SnapshotManager : public Component {
  public:
    static constexpr int kWidth = 435, kHeight = 245, kQuality = 75;

    LevelDataManager* levelDataManager = nullptr;
    GameObject* canvas = nullptr;  // hidden during the capture
    GameObject* leftUpperPoint = nullptr;
    GameObject* rightUpperPoint = nullptr;
    GameObject* leftBottomPoint = nullptr;
    GameObject* rightBottomPoint = nullptr;
    bool inProcess = false;
    std::string levelName;

    void MakeSnapshot();
    // The framed screen area, from the four markers as the main camera sees them.
    Rect getSnapshotRect() const;

  protected:
    void Awake() override;

  private:
    Routine Capture();
};

class SnapshotScene {
  public:
    static std::vector<SceneStage> Stages(const std::shared_ptr<EditorSceneParts>& parts);
};

}  // namespace vh
