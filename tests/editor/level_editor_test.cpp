// The editor's painting rules and its undo history, headless: a real scene with the shipped
// catalogue's templates and colliders, a real level data manager and level folders in a
// temporary data dir. Touches go straight to cells; the screen-point path is tested apart.
#include "editor/level_editor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "engine/render/camera.h"
#include "level/block_templates.h"
#include "level/block_variations.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "level/level_folder.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;
using Tool = LevelEditor::ToolType;

enum Category { kBrick = 0, kMetal, kForest, kWater, kIce, kSpawn, kEraser };

class LevelEditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("varnhold-editor-");
        AppDir::Set(dir_);
        SettingsStore::Open(dir_ / "settings.sqlite");
        BlockTemplates::Register(ObjectContainer::Default());
        scene_ = std::make_unique<Scene>("LevelEditor");
        GameObject* root = scene_->CreateGameObject("Level Editor");
        manager_ = root->AddComponent<LevelDataManager>();
        manager_->sceneType = LevelDataManager::SceneType::LevelEditor;
        manager_->useStaticBatching = false;
        editor_ = root->AddComponent<LevelEditor>();
        editor_->levelDataManager = manager_;
        for (int i = 0; i < 6; ++i)
            editor_->tools.push_back({"draw", nullptr, nullptr, nullptr, Tool::Draw});
        editor_->tools.push_back({"eraser", nullptr, nullptr, nullptr, Tool::Erase});
    }
    void TearDown() override {
        scene_.reset();
        SettingsStore::Close();
        AppDir::Set({});
        fs::remove_all(dir_);
    }

    void Pick(int tool) {
        if (tool == kEraser)
            editor_->ToolButtonEvent(kEraser);
        else
            editor_->OnSelectionButtonClick(tool, 0);
    }
    // A stroke over `cells` with the current tool: a press on the first, a drag over the rest.
    void Stroke(std::initializer_list<LevelCell> cells) {
        editor_->BeginStroke();
        bool first = true;
        for (LevelCell c : cells) {
            editor_->TouchCell(c, !first);
            first = false;
        }
        editor_->EndStroke();
        scene_->ProcessDestroys();
    }
    void Tap(LevelCell c) { Stroke({c}); }
    std::optional<ObjectData> Record(LevelCell c) { return editor_->CellState(c).record; }
    // Placed objects with `tag`, each counted once (a template's parts share its tag).
    size_t Count(const char* tag) {
        size_t n = 0;
        for (GameObject* o : scene_->FindGameObjectsWithTag(tag))
            if (!o->transform().parent() || o->transform().parent()->gameObject().tag() != tag)
                ++n;
        return n;
    }
    std::string TagAt(LevelCell c) {
        GameObject* o = manager_->getCellObject(c);
        return o ? o->tag() : "";
    }

    fs::path dir_;
    std::unique_ptr<Scene> scene_;
    LevelDataManager* manager_ = nullptr;
    LevelEditor* editor_ = nullptr;
};

TEST_F(LevelEditorTest, ReservedCellsAreNeverChanged) {
    for (int tool : {kBrick, kMetal, kSpawn, kEraser}) {
        Pick(tool);
        for (LevelCell c : LevelEditor::kReservedCells) {
            Tap(c);
            EXPECT_FALSE(manager_->ContainsDataInCell(c)) << tool << " " << c.x << "," << c.z;
        }
    }
    EXPECT_TRUE(LevelEditor::isForbiddenCell({-2, 0}));
    EXPECT_FALSE(LevelEditor::isForbiddenCell({2, 0}));
    EXPECT_FALSE(LevelEditor::isForbiddenCell({-2, 1}));
}

TEST_F(LevelEditorTest, DragPlacesOncePerCellAndDraggingBackCyclesEachBrickOnce) {
    Pick(kBrick);
    Stroke({{2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}});
    for (int x = 2; x <= 6; ++x) {
        ASSERT_TRUE(Record({x, 3})) << x;
        EXPECT_EQ(Record({x, 3})->variationID, 0);
        EXPECT_EQ(TagAt({x, 3}), "Brick");
    }
    // Back over them, lingering on each cell for a few frames: one cycle per cell entered.
    editor_->BeginStroke();
    bool first = true;
    for (int x = 6; x >= 2; --x)
        for (int frame = 0; frame < 3; ++frame) {
            editor_->TouchCell({x, 3}, !first);
            first = false;
        }
    editor_->EndStroke();
    for (int x = 2; x <= 6; ++x) {
        EXPECT_EQ(Record({x, 3})->variationID, 1) << x;
        auto* shape = manager_->getCellObject({x, 3})->GetComponent<BlockVariations>();
        EXPECT_EQ(shape->currentVariationID, 1);
    }
    // A new press on the last cell still acts.
    Tap({2, 3});
    EXPECT_EQ(Record({2, 3})->variationID, 2);
}

TEST_F(LevelEditorTest, PaintingOverAnotherKindReplacesAndTheSameKindDoesNot) {
    struct Case {
        int first, second;
        ObjectData expected;
        const char* tag;
    } cases[] = {
        {kBrick, kMetal, {kMetal, 0, 0}, "Metal"},
        {kForest, kWater, {kForest, 0, 0}, "Block"},  // one tag: nothing to do
        {kWater, kForest, {kWater, 0, 0}, "Block"},
        {kIce, kBrick, {kBrick, 0, 0}, "Brick"},
        {kSpawn, kIce, {kIce, 0, 0}, "Ice"},
    };
    int x = 2;
    std::map<std::string, size_t> placed;  // objects left by the cases so far, by tag
    for (const Case& c : cases) {
        LevelCell cell{x++, 5};
        Pick(c.first);
        Tap(cell);
        if (c.first == kBrick)
            Tap(cell);  // a brick with a shape: the replacement starts at variation 0
        Pick(c.second);
        Tap(cell);
        ASSERT_TRUE(Record(cell)) << c.first << "->" << c.second;
        EXPECT_EQ(*Record(cell), c.expected) << c.first << "->" << c.second;
        EXPECT_EQ(TagAt(cell), c.tag);
        // The replaced object is gone: one object per painted cell.
        EXPECT_EQ(Count(c.tag), ++placed[c.tag]);
    }
}

TEST_F(LevelEditorTest, EraserRemovesObjectAndParametersAndIgnoresEmptyCells) {
    Pick(kSpawn);
    Tap({3, 7});
    editor_->SaveObjectParameters({3, 7}, {5, 2, 100, 350, 2, 20, 1});
    ASSERT_TRUE(manager_->HasObjectParameters({3, 7}));
    Pick(kEraser);
    Tap({4, 7});  // empty: nothing
    EXPECT_EQ(editor_->history().undoCount(), 2u);
    Tap({3, 7});
    scene_->ProcessDestroys();
    EXPECT_FALSE(manager_->ContainsDataInCell({3, 7}));
    EXPECT_FALSE(manager_->HasObjectParameters({3, 7}));
    EXPECT_EQ(editor_->SpawnPointCount(), 0);
    // Saved right after, the level has no parameters file.
    ASSERT_TRUE(manager_->SaveLevelData(IOHelper::levelsDirectory(), "Erased", false));
    EXPECT_FALSE(fs::exists(dir_ / "Levels/Erased/ObjectParams.txt"));
}

TEST_F(LevelEditorTest, SpawnPointLimitRefusesAnEleventhAndTheParametersOfAnExistingOne) {
    int opened = 0;
    editor_->showObjectParameters = [&](EditableParameters*, LevelCell) { ++opened; };
    Pick(kSpawn);
    for (int i = 0; i < 9; ++i)
        Tap({i - 4, 6});
    Tap({-4, 6});  // the same kind: its parameters
    EXPECT_EQ(opened, 1);
    Tap({5, 6});
    EXPECT_EQ(editor_->SpawnPointCount(), 10);
    Tap({6, 6});   // one too many
    Tap({-4, 6});  // at the limit even an existing point's menu is refused
    EXPECT_EQ(editor_->SpawnPointCount(), 10);
    EXPECT_FALSE(manager_->ContainsDataInCell({6, 6}));
    EXPECT_EQ(opened, 1);
    // Other tools still work at the limit.
    Pick(kBrick);
    Tap({6, 6});
    EXPECT_TRUE(manager_->ContainsDataInCell({6, 6}));
}

TEST_F(LevelEditorTest, FirstPlacementOfAStayRemovesTheReadyMarkerOnce) {
    fs::create_directories(dir_ / "Levels/Fort");
    editor_->levelName = "Fort";
    Pick(kMetal);
    Tap({2, 4});
    IOHelper::SetLevelReadyToUpload("Fort", true);  // erasing, replacing, cycling do not count
    Pick(kEraser);
    Tap({2, 4});
    Pick(kMetal);
    Tap({3, 4});
    EXPECT_TRUE(IOHelper::isLevelReadyToUpload("Fort"));
    EXPECT_TRUE(editor_->wasModified);

    // A fresh stay: only the placement into an empty cell removes it.
    editor_->wasModified = false;
    Pick(kBrick);
    Tap({3, 4});  // replaces metal
    EXPECT_TRUE(IOHelper::isLevelReadyToUpload("Fort"));
    Tap({3, 4});  // cycles
    EXPECT_TRUE(IOHelper::isLevelReadyToUpload("Fort"));
    Tap({5, 5});
    EXPECT_FALSE(IOHelper::isLevelReadyToUpload("Fort"));
}

TEST_F(LevelEditorTest, PaletteListsEveryCatalogueItemThenTheEraser) {
    auto palette = editor_->Palette();
    size_t items = 0;
    for (const auto& g : ObjectContainer::Default().objectGroups)
        items += g.objects.size();
    ASSERT_EQ(palette.size(), items + 1);
    EXPECT_EQ(palette.back().categoryID, -1);
    editor_->PickPalette(palette.size() - 1);
    EXPECT_EQ(editor_->currentToolType, Tool::Erase);
    editor_->PickPalette(1);
    EXPECT_EQ(editor_->currentToolType, Tool::Draw);
    EXPECT_EQ(editor_->currentCategoryID, palette[1].categoryID);
}

// Undo and redo: a whole stroke at a time, over placing, painting over, erasing, shape cycling,
// parameters and the ground, back to exactly the states before and after.
TEST_F(LevelEditorTest, UndoAndRedoRestoreEveryKindOfEdit) {
    auto snapshot = [&] {
        std::map<std::pair<int, int>, EditorCellState> cells;
        for (LevelCell c : manager_->levelData.Keys())
            cells[{c.x, c.z}] = editor_->CellState(c);
        auto ground = manager_->additionalData.Find("Ground");
        return std::make_pair(cells, ground ? ground->AsInt32() : std::nullopt);
    };
    std::vector<decltype(snapshot())> states{snapshot()};
    Pick(kBrick);
    Stroke({{2, 2}, {3, 2}, {4, 2}});  // one step
    states.push_back(snapshot());
    Tap({3, 2});  // cycle
    states.push_back(snapshot());
    Pick(kMetal);
    Stroke({{4, 2}, {5, 2}});  // replace and place
    states.push_back(snapshot());
    Pick(kSpawn);
    Tap({6, 8});
    states.push_back(snapshot());
    editor_->SaveObjectParameters({6, 8}, {7, 3, 120, 400, 1, 5, 1});
    states.push_back(snapshot());
    editor_->ChooseGround(2);
    states.push_back(snapshot());
    Pick(kEraser);
    Stroke({{2, 2}, {6, 8}});
    states.push_back(snapshot());
    ASSERT_EQ(editor_->history().undoCount(), states.size() - 1);

    for (size_t i = states.size() - 1; i > 0; --i) {
        ASSERT_TRUE(editor_->Undo());
        scene_->ProcessDestroys();
        EXPECT_EQ(snapshot(), states[i - 1]) << "undo to " << i - 1;
    }
    EXPECT_FALSE(editor_->Undo());
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(editor_->Redo());
        scene_->ProcessDestroys();
        EXPECT_EQ(snapshot(), states[i]) << "redo to " << i;
    }
    EXPECT_FALSE(editor_->Redo());

    // The placed objects follow the records: shapes, parameters, one object per cell.
    editor_->Undo();  // the erase
    editor_->Undo();  // the ground
    scene_->ProcessDestroys();
    GameObject* spawn = manager_->getCellObject({6, 8});
    ASSERT_NE(spawn, nullptr);
    EXPECT_EQ(spawn->GetComponent<SpawnPointValues>()->CurrentValues(),
              (std::vector<float>{7, 3, 120, 400, 1, 5, 1}));
    EXPECT_EQ(manager_->getCellObject({3, 2})->GetComponent<BlockVariations>()->currentVariationID,
              1);
    EXPECT_EQ(Count("Brick"), 2u);
    EXPECT_EQ(Count("Metal"), 2u);

    // A new edit after undoing drops what could have been redone.
    Pick(kIce);
    Tap({9, 9});
    EXPECT_FALSE(editor_->history().canRedo());
}

TEST_F(LevelEditorTest, ScreenPointsMapToGridCellsThroughTheCamera) {
    GameObject* camObject = scene_->CreateGameObject("Editor Camera");
    auto* cam = camObject->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 5;
    camObject->transform().SetPosition({2, 9, 6});
    camObject->transform().SetRotation(Quat::Euler(90, 0, 0));
    editor_->editorCamera = cam;
    Vec3 centre = cam->WorldToScreenPoint({2, 0, 6});
    auto cell = editor_->CellAtScreenPoint({centre.x, centre.y});
    ASSERT_TRUE(cell);
    EXPECT_EQ(*cell, (LevelCell{2, 6}));
    Vec3 other = cam->WorldToScreenPoint({-1.2f, 0, 3.3f});
    EXPECT_EQ(*editor_->CellAtScreenPoint({other.x, other.y}), (LevelCell{-1, 3}));
    // Below row 0 is off the grid.
    camObject->transform().SetPosition({0, 9, 0});
    Vec3 below = cam->WorldToScreenPoint({0, 0, -2});
    EXPECT_FALSE(editor_->CellAtScreenPoint({below.x, below.y}));
}

}  // namespace
}  // namespace vh
