#pragma once
// EditorScene: the build stages of the "LevelEditor" scene after the common frame: the world
// (camera looking down, ground, cell grid, the level data manager with the level opened, the
// fixed objects, the paint cursor) and the editor screen (tool bar with one button per
// catalogue category and the eraser, undo and redo, save, play, settings, and the menus of the
// flows). The shell hands over the frame's pieces it needs; nothing here knows the shell.
// World conventions: one world unit per cell, x across, z up the field, y height.

#include <memory>
#include <vector>

#include "ui/scene_loader.h"

namespace vh {

class Canvas;
class UIEditorNotification;
class UINotification;

struct EditorSceneParts {
    Canvas* canvas = nullptr;   // the scene's own screens
    Canvas* overlay = nullptr;  // above them: notices, toasts
    UIEditorNotification* toast = nullptr;
    UINotification* notice = nullptr;
};

class EditorScene {
  public:
    // The grid's touchable size in cells (x across, z up the field).
    static constexpr float kGridSize = 100;
    static std::vector<SceneStage> Stages(const std::shared_ptr<EditorSceneParts>& parts);
    // Registers the editor's own templates: the base and the player's start as the editor
    // shows them (idempotent).
    static void RegisterTemplates();
};

}  // namespace vh
