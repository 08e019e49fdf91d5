#include "editor/level_editor.h"

#include <cmath>
#include <memory>
#include <utility>

#include "editor/editor_autosave.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/loc/localization.h"
#include "engine/render/camera.h"
#include "engine/ui/image.h"
#include "engine/ui/ui_system.h"
#include "level/block_variations.h"
#include "level/editable_parameters.h"
#include "level/ground_switcher.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "level/level_folder.h"
#include "level/object_container.h"
#include "level/tag_helper.h"
#include "ui/game_prefs.h"
#include "ui/own_levels_menu.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_menu.h"

namespace vh {

namespace {

const ObjectContainer& CatalogueOf(const LevelDataManager* m) {
    return m && m->objectContainer ? *m->objectContainer : ObjectContainer::Default();
}

}  // namespace

bool LevelEditor::isForbiddenCell(LevelCell cell) {
    for (LevelCell r : kReservedCells)
        if (r == cell)
            return true;
    return false;
}

void LevelEditor::Awake() {
    RegisterInstance(this);
}

void LevelEditor::OpenStartLevel() {
    levelName = GamePrefs::GetLevelName();
    // The level this session edits, whatever name is typed for it before it is saved.
    levelFolder_ = levelName;
    std::string folder;
    bool temp = false;
    if (IOHelper::isLevelFileExists(IOHelper::tempLevelName, IOHelper::mainFilename,
                                    IOHelper::dataFileExtension, true)) {
        if (std::string typed = IOHelper::getNewLevelName(); !typed.empty())
            levelName = typed;
        folder = IOHelper::tempLevelName;
        temp = true;
    } else if (!levelName.empty() &&
               IOHelper::isLevelFileExists(levelName, IOHelper::mainFilename,
                                           IOHelper::dataFileExtension, false)) {
        folder = levelName;
    }
    openedFromTemp = temp;
    if (!folder.empty() && levelDataManager) {
        auto path = [&](const char* file, const char* ext) {
            return IOHelper::getLevelFilePath(folder, file, ext, temp);
        };
        std::string error;
        bool ok =
            levelDataManager->LoadObjectParametersData(
                path(IOHelper::objectParametersDataFileName, IOHelper::dataFileExtension),
                &error) &&
            levelDataManager->LoadLevelData(
                path(IOHelper::mainFilename, IOHelper::dataFileExtension), true, true, &error) &&
            levelDataManager->LoadAdditionalData(
                path(IOHelper::additionalDataFileName, IOHelper::dataFileExtension), &error);
        if (!ok) {
            // Nothing half-read stays: the maker starts from an empty field and the damaged
            // files stay untouched on disk.
            Log::Error("Level " + folder + " could not be opened: " + error);
            openError = error.empty() ? "unreadable level" : error;
            for (LevelCell c : levelDataManager->levelData.Keys())
                if (GameObject* o = levelDataManager->getCellObject(c))
                    scene().Destroy(o);
            levelDataManager->levelData.Clear();
            levelDataManager->objectParametersData.Clear();
            levelDataManager->additionalData.Clear();
        }
        levelPreview = levelDataManager->GetPreview(folder, temp);
    }
    if (levelDataManager)
        levelDataManager->SpawnDefaultObjects(true);
    IOHelper::RemoveTempData();
}

void LevelEditor::Notify(const char* key, int type) {
    if (UIEditorNotification::Instance)
        UIEditorNotification::Instance->Show(
            key, static_cast<UIEditorNotification::NotificationType>(type));
}

void LevelEditor::NotifySpawnLimit() {
    if (UIEditorNotification::Instance)
        UIEditorNotification::Instance->Show(
            SpawnLimitText(maxEnemySpawners), UIEditorNotification::NotificationType::Negative);
}

std::string LevelEditor::SpawnLimitText(int limit) {
    std::string text = Localization::Get("NTF_SPAWN_LIMIT");
    const std::string mark = "{0}";
    if (size_t at = text.find(mark); at != std::string::npos)
        text.replace(at, mark.size(), std::to_string(limit));
    return text;
}

void LevelEditor::Changed() {
    if (onChanged)
        onChanged();
}

// ---------------------------------------------------------------------------------------------
// Tool bar

void LevelEditor::ToolButtonEvent(int toolID) {
    UISoundManager::Click();
    if (toolID < 0 || toolID >= static_cast<int>(tools.size()))
        return;
    for (int i = 0; i < static_cast<int>(tools.size()); ++i) {
        if (i == toolID && i == currentCategoryID)
            continue;
        if (i != toolID && tools[i].selectionGroup)
            tools[i].selectionGroup->SetActive(false);
    }
    if (GameObject* group = tools[toolID].selectionGroup) {
        group->SetActive(!group->activeSelf());
        return;
    }
    currentItemID = 0;
    OnSelectionButtonClick(toolID, -1);
}

void LevelEditor::OnSelectionButtonClick(int categoryID, int itemID) {
    UISoundManager::Click();
    if (categoryID < 0 || categoryID >= static_cast<int>(tools.size()))
        return;
    if (currentCategoryID >= 0 && currentCategoryID < static_cast<int>(tools.size()))
        if (GameObject* f = tools[currentCategoryID].selectionFrame)
            f->SetActive(false);
    SelectionTool& tool = tools[categoryID];
    if (tool.selectionFrame)
        tool.selectionFrame->SetActive(true);
    currentCategoryID = categoryID;
    if (itemID >= 0) {
        if (tool.selectionGroup)
            tool.selectionGroup->SetActive(false);
        if (tool.toolImage && iconFor)
            if (auto icon = iconFor(categoryID, itemID))
                tool.toolImage->sprite = icon;
        currentItemID = itemID;
    }
    currentToolType = tool.toolType;
    Changed();
}

std::vector<LevelEditor::PaletteEntry> LevelEditor::Palette() const {
    std::vector<PaletteEntry> out;
    const ObjectContainer& c = CatalogueOf(levelDataManager);
    for (size_t g = 0; g < c.objectGroups.size() && g <= kSpawnCategory; ++g)
        for (size_t i = 0; i < c.objectGroups[g].objects.size(); ++i)
            out.push_back({static_cast<int32_t>(g), static_cast<int32_t>(i)});
    out.push_back({-1, 0});
    return out;
}

void LevelEditor::PickPalette(size_t index) {
    std::vector<PaletteEntry> p = Palette();
    if (index >= p.size())
        return;
    if (p[index].categoryID < 0) {
        // The eraser: the first tool past the drawing tools that erases.
        for (size_t t = 0; t < tools.size(); ++t)
            if (tools[t].toolType == ToolType::Erase) {
                ToolButtonEvent(static_cast<int>(t));
                return;
            }
        return;
    }
    OnSelectionButtonClick(p[index].categoryID, p[index].itemID);
}

void LevelEditor::PulseSpawnTool() {
    if (UIAnimator::Instance && kSpawnCategory < static_cast<int>(tools.size()) &&
        tools[kSpawnCategory].toolImage)
        UIAnimator::Instance->FocusAnimation(&tools[kSpawnCategory].toolImage->gameObject(), 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Touches

std::optional<LevelCell> LevelEditor::CellAtScreenPoint(Vec2 screenPoint) const {
    Camera* cam = editorCamera ? editorCamera : Camera::main();
    if (!cam)
        return std::nullopt;
    Ray ray = cam->ScreenPointToRay(screenPoint);
    // The grid is the plane y = 0; the camera looks down on it.
    if (ray.direction.y > -1e-5f)
        return std::nullopt;
    float t = -ray.origin.y / ray.direction.y;
    Vec3 p = ray.GetPoint(t);
    // The grid spans columns -(w/2 - 1) .. w/2 and rows 0 .. h-1 (see the scene's cell grid).
    const float minX = 0.5f - levelSize.x * 0.5f, maxX = 0.5f + levelSize.x * 0.5f;
    const float minZ = -0.5f, maxZ = levelSize.y - 0.5f;
    if (p.x < minX || p.x >= maxX || p.z < minZ || p.z >= maxZ)
        return std::nullopt;
    return LevelCell(p);
}

bool LevelEditor::OnScreenTouch(Vec2 touchPosition, bool fillMode, bool erase) {
    // The spawn point limit is checked before anything else, also over an existing point.
    if (!erase && currentToolType == ToolType::Draw && currentCategoryID == kSpawnCategory &&
        SpawnPointCount() >= maxEnemySpawners) {
        if (!fillMode)
            NotifySpawnLimit();
        return false;
    }
    std::optional<LevelCell> cell = CellAtScreenPoint(touchPosition);
    if (!cell)
        return false;
    TouchCell(*cell, fillMode, erase);
    return true;
}

EditorCellState LevelEditor::CellState(LevelCell cell) const {
    EditorCellState s;
    if (!levelDataManager)
        return s;
    if (const ObjectDataPtr* r = levelDataManager->levelData.Find(cell); r && *r)
        s.record = **r;
    s.parameters = levelDataManager->GetObjectParameters(cell);
    return s;
}

int LevelEditor::SpawnPointCount() const {
    // A template's parts carry its tag too: count each placed object once, by its root.
    const std::string& tag = TagHelper::GetTagByID(kSpawnCategory);
    int n = 0;
    for (GameObject* o : scene().FindGameObjectsWithTag(tag)) {
        Transform* parent = o->transform().parent();
        if (!parent || parent->gameObject().tag() != tag)
            ++n;
    }
    return n;
}

void LevelEditor::Place(LevelCell cell, int32_t categoryID, int32_t itemID) {
    Log::Info("Add new obj");
    levelDataManager->SpawnObject(cell, std::make_shared<ObjectData>(categoryID, itemID, 0), true,
                                  true);
}

void LevelEditor::TouchCell(LevelCell cell, bool fillMode, bool erase) {
    if (!levelDataManager)
        return;
    const bool drawing = !erase && currentToolType == ToolType::Draw;
    if (drawing && currentCategoryID == kSpawnCategory && SpawnPointCount() >= maxEnemySpawners) {
        if (!fillMode)
            NotifySpawnLimit();
        return;
    }
    if (isForbiddenCell(cell))
        return;
    if (fillMode && cell == lastCell)
        return;
    lastCell = cell;

    GameObject* existing = levelDataManager->ContainsDataInCell(cell)
                               ? levelDataManager->getCellObject(cell)
                               : nullptr;
    const bool hasRecord = levelDataManager->ContainsDataInCell(cell);
    EditorChange change;
    change.cell = cell;
    change.before = CellState(cell);

    if (!hasRecord) {
        if (!drawing)
            return;
        if (!CatalogueOf(levelDataManager).Find(currentCategoryID, currentItemID))
            return;
        Place(cell, currentCategoryID, currentItemID);
        if (!wasModified) {
            wasModified = true;
            IOHelper::SetLevelReadyToUpload(levelName, false);
        }
    } else if (!drawing) {
        if (existing)
            scene().Destroy(existing);
        levelDataManager->Remove(cell);
    } else if (existing && existing->tag() == TagHelper::GetTagByID(currentCategoryID)) {
        Log::Info(existing->tag() + " == " + TagHelper::GetTagByID(currentCategoryID));
        if (auto* shape = existing->GetComponent<BlockVariations>();
            shape && !shape->variations.empty()) {
            levelDataManager->UpdateItemVariation(cell, shape->Change());
        }
        if (auto* editable = existing->GetComponent<EditableParameters>()) {
            // Opening the menu is no edit; its save is (SaveObjectParameters).
            if (!fillMode && showObjectParameters)
                showObjectParameters(editable, cell);
        }
    } else {
        if (!CatalogueOf(levelDataManager).Find(currentCategoryID, currentItemID))
            return;
        if (existing)
            scene().Destroy(existing);
        levelDataManager->Remove(cell);
        Place(cell, currentCategoryID, currentItemID);
    }
    change.after = CellState(cell);
    if (!(change.before == change.after))
        MarkEdited();
    history_.Record(std::move(change));
    Changed();
}

void LevelEditor::BeginStroke() {
    // A new stroke acts on the cell it starts on even when the last one ended there.
    history_.Begin();
}

void LevelEditor::EndStroke() {
    if (!history_.open())
        return;
    history_.End();
    Changed();
}

// ---------------------------------------------------------------------------------------------
// Undo

void LevelEditor::ApplyCellState(LevelCell cell, const EditorCellState& state) {
    if (levelDataManager->ContainsDataInCell(cell))
        if (GameObject* o = levelDataManager->getCellObject(cell))
            scene().Destroy(o);
    levelDataManager->Remove(cell);
    if (state.parameters)
        levelDataManager->SaveObjectParameters(cell, *state.parameters);
    if (state.record)
        levelDataManager->SpawnObject(cell, std::make_shared<ObjectData>(*state.record), true,
                                      true);
}

void LevelEditor::ApplyGround(std::optional<int32_t> id) {
    if (id) {
        levelDataManager->SetGround(*id);
    } else {
        levelDataManager->additionalData.Remove(LevelDataManager::GROUND_PREF_KEY);
    }
    GroundSwitcher* g = levelDataManager->groundSwitcher ? levelDataManager->groundSwitcher
                                                         : GroundSwitcher::Instance;
    if (g)
        g->Switch(id.value_or(0));
}

bool LevelEditor::Undo() {
    if (!levelDataManager || history_.open())
        return false;
    std::optional<EditHistory::Step> step = history_.TakeUndo();
    if (!step)
        return false;
    for (auto it = step->rbegin(); it != step->rend(); ++it) {
        if (it->kind == EditorChange::Kind::Cell)
            ApplyCellState(it->cell, it->before);
        else
            ApplyGround(it->groundBefore);
    }
    lastCell = {-1, -1};
    MarkEdited();
    Changed();
    return true;
}

bool LevelEditor::Redo() {
    if (!levelDataManager || history_.open())
        return false;
    std::optional<EditHistory::Step> step = history_.TakeRedo();
    if (!step)
        return false;
    for (const EditorChange& c : *step) {
        if (c.kind == EditorChange::Kind::Cell)
            ApplyCellState(c.cell, c.after);
        else
            ApplyGround(c.groundAfter);
    }
    lastCell = {-1, -1};
    MarkEdited();
    Changed();
    return true;
}

void LevelEditor::ChooseGround(int32_t id) {
    if (!levelDataManager)
        return;
    EditorChange change;
    change.kind = EditorChange::Kind::Ground;
    if (const AdditionalValue* v =
            levelDataManager->additionalData.Find(LevelDataManager::GROUND_PREF_KEY))
        change.groundBefore = v->AsInt32();
    change.groundAfter = id;
    ApplyGround(id);
    MarkEdited();
    history_.Record(std::move(change));
    Changed();
}

void LevelEditor::SaveObjectParameters(LevelCell cell, std::vector<float> values) {
    // Only a placed spawn point has parameters to keep.
    const ObjectDataPtr* r = levelDataManager ? levelDataManager->levelData.Find(cell) : nullptr;
    if (!r || !*r || (*r)->categoryID != kSpawnCategory)
        return;
    EditorChange change;
    change.cell = cell;
    change.before = CellState(cell);
    levelDataManager->SaveObjectParameters(cell, std::move(values));
    change.after = CellState(cell);
    MarkEdited();
    history_.Record(std::move(change));
    Changed();
}

// ---------------------------------------------------------------------------------------------
// Input

void LevelEditor::HandleKeys() {
    if ((menuOpen && menuOpen()) || (confirmUploadMenu && confirmUploadMenu->isActive()))
        return;
    const bool ctrl = Input::GetKey(Key::LeftCtrl) || Input::GetKey(Key::RightCtrl);
    const bool shift = Input::GetKey(Key::LeftShift) || Input::GetKey(Key::RightShift);
    if (ctrl) {
        if (Input::GetKeyPressed(Key::Z)) {
            if (shift)
                Redo();
            else
                Undo();
        } else if (Input::GetKeyPressed(Key::Y)) {
            Redo();
        } else if (Input::GetKeyDown(Key::S)) {
            QuickSave();
        }
        return;
    }
    // Keys typed into a text field are the field's.
    if (auto* ui = scene().GetSystem<UISystem>(); ui && ui->selected())
        return;
    constexpr Key digits[] = {Key::Num1, Key::Num2, Key::Num3, Key::Num4, Key::Num5,
                              Key::Num6, Key::Num7, Key::Num8, Key::Num9};
    for (size_t i = 0; i < std::size(digits); ++i)
        if (Input::GetKeyDown(digits[i]))
            PickPalette(i);
}

bool LevelEditor::IsOverUI(Vec2 screenPoint) const {
    UISystem* ui = scene().GetSystem<UISystem>();
    if (!ui)
        return false;
    std::vector<UIHit> hits = ui->RaycastAll(screenPoint);
    return !hits.empty() && !(touchArea && hits.front().gameObject == touchArea);
}

void LevelEditor::HandlePointer() {
    auto overUI = [this](Vec2 p) { return IsOverUI(p); };

    // The right button erases a stroke of its own.
    if (Input::GetKeyDown(Key::MouseRight) && !history_.open()) {
        Vec2 p = Input::mousePosition();
        if (!overUI(p)) {
            erasing_ = true;
            BeginStroke();
            OnScreenTouch(p, false, true);
        }
    } else if (erasing_ && Input::GetKey(Key::MouseRight)) {
        Vec2 p = Input::mousePosition();
        if (!overUI(p))
            OnScreenTouch(p, true, true);
    }
    if (erasing_ && !Input::GetKey(Key::MouseRight)) {
        erasing_ = false;
        EndStroke();
    }
    if (erasing_)
        return;

    // One finger paints; two are the camera's pinch and end any stroke.
    if (Input::touchCount() != 1) {
        EndStroke();
        return;
    }
    const Touch& t = Input::touches().front();
    const int joystick = joystickPointerID ? joystickPointerID() : -1;
    switch (t.phase) {
        case TouchPhase::Began:
            if (t.fingerId == joystick || overUI(t.position))
                return;
            EndStroke();
            BeginStroke();
            OnScreenTouch(t.position, false);
            break;
        case TouchPhase::Moved:
            if (t.fingerId == joystick || !history_.open() || overUI(t.position))
                return;
            OnScreenTouch(t.position, true);
            break;
        case TouchPhase::Stationary:
            break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
            EndStroke();
            break;
    }
}

void LevelEditor::Update() {
    HandleKeys();
    HandlePointer();
    if (dirtySince_ >= 0 && Time::unscaledTime() - dirtySince_ >= autosaveDelay)
        AutosaveNow();
}

void LevelEditor::MarkEdited() {
    if (dirtySince_ < 0)
        dirtySince_ = Time::unscaledTime();
}

void LevelEditor::AutosaveNow() {
    if (dirtySince_ < 0 || !levelDataManager)
        return;
    // A failed write is tried again after the next delay.
    dirtySince_ = EditorAutosave::Write(*levelDataManager, levelFolder_, levelName)
                      ? -1
                      : Time::unscaledTime();
}

void LevelEditor::ClearLevel() {
    for (LevelCell c : levelDataManager->levelData.Keys())
        if (GameObject* o = levelDataManager->getCellObject(c))
            scene().Destroy(o);
    levelDataManager->levelData.Clear();
    levelDataManager->objectParametersData.Clear();
    levelDataManager->additionalData.Clear();
}

bool LevelEditor::HasAutosaveToOffer() const {
    // Coming back from the snapshot the copy is this session's own.
    return !openedFromTemp && EditorAutosave::Exists(levelFolder_);
}

bool LevelEditor::RestoreAutosave() {
    std::optional<std::string> name = EditorAutosave::LevelName(levelFolder_);
    if (!name || !levelDataManager)
        return false;
    const std::string folder = EditorAutosave::Folder(levelFolder_);
    LevelContents copy;
    std::string error;
    if (!LevelFolder::Load(folder, copy, &error)) {
        Log::Error("The autosave could not be read: " + error);
        return false;
    }
    ClearLevel();
    std::string e;
    levelDataManager->LoadObjectParametersData(folder + LevelFolder::kParametersFile, &e);
    levelDataManager->LoadLevelData(folder + LevelFolder::kCellMapFile, true, true, &e);
    levelDataManager->LoadAdditionalData(folder + LevelFolder::kAdditionalDataFile, &e);
    if (GroundSwitcher::Instance &&
        !levelDataManager->additionalData.Find(LevelDataManager::GROUND_PREF_KEY))
        GroundSwitcher::Instance->Switch(0);
    // The level stays the one it was made for; a new level's typed name waits in the save menu.
    levelName = levelFolder_.empty() ? *name : levelFolder_;
    if (levelFolder_.empty() && !name->empty())
        IOHelper::SaveNewLevelName(*name);
    openError.clear();
    levelPreview =
        levelFolder_.empty() ? std::nullopt : levelDataManager->GetPreview(levelFolder_, false);
    history_.Clear();
    // Still unsaved: the copy is written again at the next edit and kept until a save.
    Changed();
    return true;
}

void LevelEditor::DiscardAutosave() {
    EditorAutosave::Remove(levelFolder_);
}

}  // namespace vh
