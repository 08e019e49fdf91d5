#pragma once
// LevelEditor: the level editor's controller (one per editor scene, LevelEditor::Instance). It
// picks the level to open when the scene starts, holds the current tool, and turns touches on
// the grid into edits of the level data manager's cell map: an empty cell receives the chosen
// object, a cell of another kind has it replaced, a brick of the same kind cycles its shape, a
// spawn point of the same kind opens its parameters, and the eraser removes. Every edit is
// recorded in the undo history; one stroke (press, drag, release) is one step.
//
// Conventions: one world unit per cell, x across, z up the field, y height; the grid lies on
// y = 0 with row 0 at the bottom. Tools 0 to 5 draw categories 0 (Brick) to 5 (Enemy); the
// eraser follows. Desktop: left button paints a stroke, right button erases one, keys 1 to 9
// pick palette entries, Ctrl+Z undoes, Ctrl+Y or Ctrl+Shift+Z redoes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/edit_history.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "engine/io/picture.h"
#include "level/level_cell.h"

namespace vh {

class Camera;
class ConfirmationMenu;
class EditableParameters;
class GameObject;
class Image;
class LevelDataManager;
class SaveMenu;
struct UITexture;

class LevelEditor : public Component, public SingleInstance<LevelEditor> {
  public:
    enum class ToolType : int32_t { Draw = 0, Erase = 1 };

    // One tool bar button.
    struct SelectionTool {
        std::string name;            // for authoring only
        Image* toolImage = nullptr;  // shows the chosen item's icon
        GameObject* selectionFrame = nullptr;
        GameObject* selectionGroup = nullptr;  // the pop-up of the category's items, may be none
        ToolType toolType = ToolType::Draw;
    };

    // One entry of the palette: a catalogue item, or the eraser (categoryID -1).
    struct PaletteEntry {
        int32_t categoryID = -1;
        int32_t itemID = 0;
    };

    // The cells the editor never changes: the base (0, 0), its barrier and the player's start.
    static constexpr LevelCell kReservedCells[] = {{0, 0}, {1, 0},  {-1, 0}, {0, 1},
                                                   {1, 1}, {-1, 1}, {-2, 0}};
    static constexpr int kSpawnCategory = 5;

    // Set by the scene.
    Vec2 levelSize{100, 100};
    Camera* editorCamera = nullptr;
    std::vector<SelectionTool> tools;
    LevelDataManager* levelDataManager = nullptr;
    GameObject* cellGrid = nullptr;
    // The screen's touch surface over the grid (a control scripts can press and drag on);
    // touches on it reach the grid, touches on any other control do not.
    GameObject* touchArea = nullptr;
    // Whether a screen point lies on a control other than the touch surface.
    bool IsOverUI(Vec2 screenPoint) const;
    // The finger that drives the camera joystick (-1 for none); a drag of that finger never
    // paints.
    std::function<int()> joystickPointerID;
    // Opens the parameter menu for a spawn point (LevelEditorUI::ShowObjectParametersMenu).
    std::function<void(EditableParameters*, LevelCell)> showObjectParameters;
    // The icon of a catalogue item, for the tool button that picked it.
    std::function<std::shared_ptr<const UITexture>(int32_t categoryID, int32_t itemID)> iconFor;
    // Whether a menu of the editor screen is up (keys then belong to it, not to painting).
    std::function<bool()> menuOpen;
    // Called after every change of the level, the tool or the history (screens refresh).
    std::function<void()> onChanged;

    ToolType currentToolType = ToolType::Draw;
    int32_t currentCategoryID = 0;
    int32_t currentItemID = 0;
    int32_t maxEnemySpawners = 10;
    std::string levelName;
    std::optional<Picture> levelPreview;
    bool wasModified = false;
    LevelCell lastCell{-1, -1};
    bool playAfterSave = false;
    bool exitAfterSave = false;

    static bool isForbiddenCell(LevelCell cell);

    // Scene start: takes "level_name", opens the level parked in the temporary folder (coming
    // back from the snapshot scene, under "new_level_name" when one was typed) or else the own
    // level of that name if it has a cell map, places the fixed objects and removes the
    // temporary folder. A level whose files cannot be read opens empty with openError set; its
    // folder is left as it is until the maker saves.
    void OpenStartLevel();
    std::string openError;
    bool openedFromTemp = false;

    // The tool bar.
    void ToolButtonEvent(int toolID);
    void OnSelectionButtonClick(int categoryID, int itemID);
    // Every catalogue item in category order, then the eraser.
    std::vector<PaletteEntry> Palette() const;
    // Picks palette entry `index` (0-based), as the number keys do.
    void PickPalette(size_t index);

    // A touch at a screen point: the cell under it on the grid, then TouchCell. Returns whether
    // the point lies on the grid.
    bool OnScreenTouch(Vec2 touchPosition, bool fillMode, bool erase = false);
    // The cell of the grid under a screen point, if any.
    std::optional<LevelCell> CellAtScreenPoint(Vec2 screenPoint) const;
    // A touch on `cell` with the current tool (or the eraser). fillMode: a drag entering the
    // cell, which acts once per cell entered.
    void TouchCell(LevelCell cell, bool fillMode, bool erase = false);

    // Strokes group edits into one undo step.
    void BeginStroke();
    void EndStroke();
    bool inStroke() const { return history_.open(); }

    // Undo and redo of whole steps. Return whether a step was applied.
    bool Undo();
    bool Redo();
    const EditHistory& history() const { return history_; }

    // The ground choice as an edit (stored, shown and undoable).
    void ChooseGround(int32_t id);
    // Stores a spawn point's parameters as an edit (the parameter menu's save).
    void SaveObjectParameters(LevelCell cell, std::vector<float> values);

    // The flows. A level counts as saved when it has a name, is the level of its own folder
    // (a new level's name typed before its snapshot may be another level's) and its folder has a
    // preview (and it did not open damaged: such a folder is only written by an explicit save).
    bool IsSaved() const;
    void SaveButtonEvent();
    // Ctrl+S: a saved level is written at once; another gets the save menu.
    void QuickSave();
    void PlayButtonEvent();
    void ExitButtonEvent();
    // The save menu's confirm: checks the spawn point, the name and the preview, renames the
    // folder of a renamed level, saves, then plays, leaves or stays. Returns whether it saved.
    bool SaveConfirmButtonEvent();
    // Cancel: after Play it stays in the editor; after Exit it leaves without saving (the
    // button then says so).
    void SaveCancelButtonEvent();
    // Back to editing: closes the save menu and forgets what it was opened for; nothing is lost.
    void SaveBackButtonEvent();
    // Upload: a saved level, won since its last change, with a spawn point, is saved; a player
    // who is not signed in gets the sign-in screens first; a signed-in one the upload question
    // (confirmUploadMenu, with what the daily limit leaves), whose yes hands the level to the
    // online service and whose no sends nothing. Without the service it is refused with the
    // service's notice.
    void UploadButtonEvent();
    // Parks the level in the temporary folder and goes to the snapshot scene.
    void LoadSnapshotScene();
    // Before the first frame: resumes after a snapshot (camera back, the save menu up).
    void AfterStart();
    // The name field's filter: what may stand in a level's name (and so its folder's).
    static std::string FilterLevelName(std::string_view typed);
    static constexpr size_t kMaxNameCharacters = 40;
    // Settings key: what the save menu was opened for (1 play, 2 leave) while at the snapshot.
    static constexpr const char* kAfterSaveKey = "le_after_save";
    // Settings keys: the tool in hand (category and item) while at the snapshot.
    static constexpr const char* kToolCategoryKey = "le_tool_category";
    static constexpr const char* kToolItemKey = "le_tool_item";
    // Draws the eye to the spawn point tool (a level needs one to be played or saved).
    void PulseSpawnTool();
    // The screens of the flows, set by the editor screen.
    SaveMenu* saveMenu = nullptr;
    GameObject* saveButton = nullptr;  // pulsed by the upload when the level is not saved
    ConfirmationMenu* confirmUploadMenu = nullptr;  // the upload question, set by the shell
    std::function<void()> hideSettingsMenu;

    // Recovery. Seconds after an unsaved edit before the autosave copy is written (at most a
    // minute, as promised to makers; short, since the copy is small).
    float autosaveDelay = 5;
    bool hasUnsavedEdits() const { return dirtySince_ >= 0; }
    // Writes the autosave copy now if there are unsaved edits.
    void AutosaveNow();
    // Whether the open level has an autosave copy to offer back: one made for this level (the
    // saved level opened, or the new level), never another level's.
    bool HasAutosaveToOffer() const;
    // The level folder this session edits and saves into: the saved level's name, "" for a level
    // not saved yet (whatever name is typed for it). The autosave copies are made for it.
    const std::string& levelFolder() const { return levelFolder_; }
    // Replaces the open level by its autosave copy (records, parameters and ground; a new
    // level's typed name goes to the save menu); the copy stays until the level is saved or
    // left. Returns whether it was read.
    bool RestoreAutosave();
    void DiscardAutosave();

    // The toast of a full level: the limit of spawn points, in the player's language.
    static std::string SpawnLimitText(int limit);

    // The placed objects tagged "Spawner".
    int SpawnPointCount() const;
    bool HasSpawnPoint() const { return SpawnPointCount() > 0; }

    // What the cell holds now.
    EditorCellState CellState(LevelCell cell) const;

  protected:
    void Awake() override;
    void Update() override;

  private:
    // Writes the level into its own folder; on failure says so and returns false (the folder
    // keeps its previous files).
    bool WriteLevel(const std::string& name);
    void LoadScene(const char* name);
    void Notify(const char* key, int type);
    void NotifySpawnLimit();
    // Sets a cell to a state: removes what it holds (object and record), then places the
    // state's record with its parameters.
    void ApplyCellState(LevelCell cell, const EditorCellState& state);
    void ApplyGround(std::optional<int32_t> id);
    void Place(LevelCell cell, int32_t categoryID, int32_t itemID);
    void Changed();
    void HandleKeys();
    void HandlePointer();

    void MarkEdited();
    // Destroys every placed object of the cell map and empties the stores.
    void ClearLevel();

    EditHistory history_;
    std::string levelFolder_;
    double dirtySince_ = -1;
    bool erasing_ = false;  // a right-button stroke is running
};

}  // namespace vh
