#pragma once
// LevelEditorUI: the editor screen (one per editor scene, LevelEditorUI::Instance). It builds
// the tool bar (one button per catalogue category with its items' pop-up, and the eraser, each
// with its number key), undo and redo, and the buttons of the flows, and holds the menus that
// hang off the screen: the save menu, the settings menu that pauses the editor, the spawn
// point parameter menu and the controls layout editor's entry. Screen positions are reference
// units of the scene's canvas (anchored to its edges, so the bars hug the window's sides).

#include <functional>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"
#include "level/level_cell.h"

namespace vh {

class BaseMenu;
class SaveMenu;
class ControlsEditor;
class ObjectParamsMenu;
class EditableParameters;
class Button;
class GameObject;
class Text;
class UIBuilder;
class LevelEditor;
struct EditorSceneParts;

class LevelEditorUI : public Component, public SingleInstance<LevelEditorUI> {
  public:
    LevelEditor* editor = nullptr;
    GameObject* saveButton = nullptr;
    Button* undoButton = nullptr;
    Button* redoButton = nullptr;
    BaseMenu* settingsMenu = nullptr;
    SaveMenu* saveMenu = nullptr;
    BaseMenu* recoverMenu = nullptr;
    ObjectParamsMenu* objectParamsMenu = nullptr;
    ControlsEditor* controlsEditor = nullptr;

    // The controls layout mode, from the settings menu and back to it.
    void EnterControlsEditor();
    void ExitControlsEditor();

    // Opens the parameter menu for a spawn point: its stored values (if any) first.
    void ShowObjectParametersMenu(EditableParameters* editableObject, LevelCell cell);

    // Builds the screen under the parts' canvas and returns its holder.
    static LevelEditorUI* Build(UIBuilder& ui, EditorSceneParts& parts, LevelEditor* editor);

    // After the level was opened: tells the maker when its files could not be read.
    void AfterOpen();
    // Greys undo and redo out when there is nothing to do.
    void Refresh();

    void SetSettingsMenuVisible(bool isVisible);
    // The camera's joystick and keys (off while the settings menu is up).
    void SetPanning(bool on);
    // Esc with nothing up opens the settings menu (the scene's key navigator calls it).
    void HookEscape();

  protected:
    void Awake() override { RegisterInstance(this); }
};

}  // namespace vh
