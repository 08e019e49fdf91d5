// LevelDataManager in a real scene with the shipped catalogue's templates, real colliders and
// real level folders in a temporary data dir.
#include "level/level_data_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ai/ai_pathfinder.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/app_dir.h"
#include "engine/io/settings_store.h"
#include "level/block_templates.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "level/block_variations.h"
#include "level/ground_switcher.h"
#include "level/io_helper.h"
#include "level/level_folder.h"
#include "level/reserved_cells.h"
#include "test_files.h"

namespace vh {
namespace {

namespace fs = std::filesystem;

class LevelDataManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = test::MakeTempDir("varnhold-ldm-");
        AppDir::Set(dir_);
        SettingsStore::Close();
        BlockTemplates::Register(ObjectContainer::Default());
    }
    void TearDown() override {
        AppDir::Set({});
        fs::remove_all(dir_);
    }

    LevelDataManager* Manager(Scene& scene, LevelDataManager::SceneType type) {
        auto* m = scene.CreateGameObject("LevelDataManager")->AddComponent<LevelDataManager>();
        m->sceneType = type;
        m->useStaticBatching = type != LevelDataManager::SceneType::LevelEditor;
        return m;
    }

    // A level with a spawn point at (3, 7) with parameters, a half brick and ground 2.
    void SaveSampleLevel(const std::string& name) {
        CellMap cells;
        cells.Add({3, 7}, std::make_shared<ObjectData>(5, 0));
        cells.Add({0, 2}, std::make_shared<ObjectData>(0, 0, 1));
        cells.Add({1, 2}, std::make_shared<ObjectData>(1, 0));
        ParameterMap params;
        params.Set({3, 7}, FloatList::Of({4, 2, 1.5f, 6, 0.5f, 10, 1}));
        AdditionalDataMap prefs;
        prefs.Set("Ground", AdditionalValue::Int32(2));
        ASSERT_TRUE(LevelFolder::Save(IOHelper::levelsDirectory() + name + "/", cells, params, prefs));
    }

    // The game scene's load order for an own level.
    void Load(LevelDataManager& m, const std::string& name, bool editor) {
        if (!editor) m.InitBatching();
        std::string error;
        ASSERT_TRUE(m.LoadObjectParametersData(
            IOHelper::getLevelFilePath(name, "ObjectParams", ".txt", false), &error))
            << error;
        ASSERT_TRUE(m.LoadLevelData(IOHelper::getLevelFilePath(name, "level_data", ".txt", false),
                                    true, editor, &error))
            << error;
        ASSERT_TRUE(m.LoadAdditionalData(IOHelper::getLevelFilePath(name, "Prefs", ".txt", false),
                                         &error))
            << error;
    }

    // The values of a spawn point nobody edited, as the shipped catalogue lists them.
    static std::vector<float> TemplateValues() {
        for (const auto& look : ObjectContainer::Default().looks) {
            if (look.tag != "Spawner")
                continue;
            std::vector<float> v;
            for (const auto& p : look.parameters)
                v.push_back(p.currentValue);
            return v;
        }
        return {};
    }

    fs::path dir_;
};

TEST_F(LevelDataManagerTest, SpawnPointsGetTheirStoredParametersExceptInSnapshots) {
    SaveSampleLevel("Fort");
    const std::pair<LevelDataManager::SceneType, bool> scenes[] = {
        {LevelDataManager::SceneType::Game, true},
        {LevelDataManager::SceneType::LevelEditor, true},
        {LevelDataManager::SceneType::Snapshot, false},
    };
    for (auto [type, restored] : scenes) {
        Scene scene("level");
        LevelDataManager* m = Manager(scene, type);
        Load(*m, "Fort", type == LevelDataManager::SceneType::LevelEditor);
        GameObject* spawn = m->getCellObject({3, 7});
        ASSERT_NE(spawn, nullptr);
        EXPECT_EQ(spawn->tag(), "Spawner");
        auto* values = spawn->GetComponent<SpawnPointValues>();
        ASSERT_NE(values, nullptr);
        const std::vector<float> stored{4, 2, 1.5f, 6, 0.5f, 10, 1};
        EXPECT_EQ(values->CurrentValues(), restored ? stored : TemplateValues())
            << static_cast<int>(type);
        EXPECT_EQ(m->additionalData.Find("Ground")->AsInt32(), 2);
    }
}

// A stored list is written over the template's values: an unedited spawn point keeps all seven
// template values, and a short list (a level saved when spawn points had fewer parameters) keeps
// the template's values after its end, in the editor and the game alike.
TEST_F(LevelDataManagerTest, StoredParametersOverlayTheTemplateValues) {
    std::vector<float> base = TemplateValues();
    ASSERT_EQ(base.size(), 7u);
    CellMap cells;
    for (int x : {1, 2, 3})
        cells.Add({x, 5}, std::make_shared<ObjectData>(5, 0));
    ParameterMap params;
    params.Set({2, 5}, FloatList::Of({9, 3}));
    params.Set({3, 5}, FloatList::Of({1, 2, 3, 4, 5, 6, 1, 42}));  // one more than there are
    ASSERT_TRUE(LevelFolder::Save(IOHelper::levelsDirectory() + "Short/", cells, params, {}));
    std::vector<float> shortened = base;
    shortened[0] = 9;
    shortened[1] = 3;
    for (auto type :
         {LevelDataManager::SceneType::Game, LevelDataManager::SceneType::LevelEditor}) {
        Scene scene("level");
        LevelDataManager* m = Manager(scene, type);
        Load(*m, "Short", type == LevelDataManager::SceneType::LevelEditor);
        auto values = [&](int x) {
            return m->getCellObject({x, 5})->GetComponent<SpawnPointValues>()->CurrentValues();
        };
        EXPECT_EQ(values(1), base);
        EXPECT_EQ(values(2), shortened);
        EXPECT_EQ(values(3), (std::vector<float>{1, 2, 3, 4, 5, 6, 1}));
    }
    // Both templates carry the parameters with their ranges.
    Scene scene("templates");
    for (const char* name : {"EnemySpawner", "EnemySpawnerEditor"}) {
        GameObject* o = Templates::Get(name).Instantiate(scene, Vec3());
        ASSERT_NE(o, nullptr) << name;
        const auto& p = o->GetComponent<SpawnPointValues>()->parameters;
        ASSERT_EQ(p.size(), 7u) << name;
        for (const auto& param : p) {
            EXPECT_LE(param.minValue, param.currentValue) << name << " " << param.name;
            EXPECT_LE(param.currentValue, param.maxValue) << name << " " << param.name;
        }
        EXPECT_EQ(p[0].type, LE_ObjectParam::Type::Int);
        EXPECT_EQ(p[6].type, LE_ObjectParam::Type::Bool);
    }
}

TEST_F(LevelDataManagerTest, PlacedBricksShowTheirVariationAndAreBatched) {
    SaveSampleLevel("Fort");
    Scene scene("Game");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::Game);
    GameObject* ground = scene.CreateGameObject("Ground");
    auto* switcher = ground->AddComponent<GroundSwitcher>();
    switcher->groundRenderer = ground->AddComponent<MeshRenderer>(Mesh::Plane(), nullptr);
    for (uint32_t c : {0x00ff00u, 0xffff00u, 0xffffffu}) {
        switcher->groundMaterials.push_back(Material::Make(Color::Hex(c)));
    }
    m->groundSwitcher = switcher;
    LogCapture log;
    Load(*m, "Fort", false);
    EXPECT_EQ(switcher->currentID, 2);  // the stored ground shows
    EXPECT_TRUE(log.Contains("Load from: "));
    EXPECT_TRUE(log.Contains("DONE BATCH"));
    GameObject* brick = m->getCellObject({0, 2});
    ASSERT_NE(brick, nullptr);
    auto* shape = brick->GetComponent<BlockVariations>();
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->currentVariationID, 1);
    const auto& v = shape->variations[1];
    for (int i = 0; i < 16; ++i) EXPECT_EQ(shape->parts[i]->activeSelf(), v.Shows(i)) << i;
    // Bricks and metal under the batching root; spawn points not.
    ASSERT_NE(m->batchingRoot, nullptr);
    EXPECT_EQ(brick->transform().parent(), &m->batchingRoot->transform());
    EXPECT_EQ(m->getCellObject({1, 2})->transform().parent(), &m->batchingRoot->transform());
    EXPECT_EQ(m->getCellObject({3, 7})->transform().parent(), nullptr);
}

TEST_F(LevelDataManagerTest, CellQueriesSeeOnlyTheirOwnCell) {
    Scene scene("LevelEditor");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::LevelEditor);
    GameObject* metal = m->SpawnObject({2, 2}, std::make_shared<ObjectData>(1, 0), true, true);
    GameObject* forest = m->SpawnObject({4, 4}, std::make_shared<ObjectData>(2, 0), true, true);
    ASSERT_NE(metal, nullptr);
    EXPECT_EQ(m->getCellObject({2, 2}), metal);
    EXPECT_EQ(m->getCellObject({4, 4}), forest);  // a trigger block is still found
    EXPECT_EQ(m->getCellObject({3, 2}), nullptr);  // the neighbour of a block
    EXPECT_EQ(m->getCellObject({2, 3}), nullptr);
    m->objectsLayerMask = LayerMask();
    EXPECT_EQ(m->getCellObject({2, 2}), nullptr);
}

TEST_F(LevelDataManagerTest, RecordsOutsideTheCatalogueAreSkippedWithOneLineEach) {
    Scene scene("Game");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::Game);
    m->InitBatching();
    LogCapture log;
    EXPECT_EQ(m->SpawnObject({0, 0}, std::make_shared<ObjectData>(9, 0), true, false), nullptr);
    EXPECT_EQ(m->SpawnObject({1, 0}, std::make_shared<ObjectData>(1, 5), true, false), nullptr);
    EXPECT_EQ(m->SpawnObject({2, 0}, std::make_shared<ObjectData>(-1, 0), true, false), nullptr);
    EXPECT_EQ(log.Count("is not in the catalogue"), 3);
    GameObject* brick = m->SpawnObject({3, 0}, std::make_shared<ObjectData>(0, 0, 99), true, false);
    ASSERT_NE(brick, nullptr);
    EXPECT_EQ(brick->GetComponent<BlockVariations>()->currentVariationID, 0);
    EXPECT_EQ(log.Count("which it does not have"), 1);
    // Skipped records are kept: a save writes them back unchanged.
    EXPECT_EQ(m->levelData.size(), 1u);  // only placed ones are added...
    m->levelData.Add({7, 7}, std::make_shared<ObjectData>(9, 9, 9));  // ...unless loaded
    ASSERT_TRUE(m->SaveLevelData(IOHelper::levelsDirectory(), "Odd", false));
    LevelContents back;
    ASSERT_TRUE(LevelFolder::Load(IOHelper::levelsDirectory() + "Odd/", back));
    EXPECT_EQ(**back.cells.Find({7, 7}), ObjectData(9, 9, 9));
}

TEST_F(LevelDataManagerTest, MapChangesAndSaving) {
    Scene scene("LevelEditor");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::LevelEditor);
    auto first = std::make_shared<ObjectData>(5, 0);
    m->SpawnObject({3, 7}, first, true, true);
    m->SpawnObject({3, 7}, std::make_shared<ObjectData>(1, 0), true, true);
    EXPECT_EQ(*m->levelData.Find({3, 7}), first);  // the earlier record stays
    m->SaveObjectParameters({3, 7}, {1, 2, 3});
    EXPECT_TRUE(m->HasObjectParameters({3, 7}));
    EXPECT_EQ(m->GetObjectParameters({3, 7}), (std::vector<float>{1, 2, 3}));
    m->SetGround(2);
    m->SetGround(2);
    EXPECT_EQ(m->additionalData.size(), 1u);
    EXPECT_EQ(m->additionalData.Find("Ground")->AsInt32(), 2);

    auto brick = std::make_shared<ObjectData>(0, 0);
    m->SpawnObject({0, 1}, brick, true, true);
    m->UpdateItemVariation({0, 1}, 4);
    EXPECT_EQ(brick->variationID, 4);  // the map keeps the editor's record
    m->UpdateItemVariation({9, 9}, 1);  // no record: ignored

    std::string folder = IOHelper::levelsDirectory() + "Fort/";
    ASSERT_TRUE(m->SaveLevelData(IOHelper::levelsDirectory(), "Fort", false));
    EXPECT_TRUE(fs::exists(folder + "ObjectParams.txt"));
    // Removing the only spawn point drops its parameters, and the next save their file.
    m->Remove({3, 7});
    EXPECT_FALSE(m->HasObjectParameters({3, 7}));
    ASSERT_TRUE(m->SaveLevelData(IOHelper::levelsDirectory(), "Fort", false));
    EXPECT_FALSE(fs::exists(folder + "ObjectParams.txt"));
    LevelContents back;
    ASSERT_TRUE(LevelFolder::Load(folder, back));
    EXPECT_EQ(back.cells.Keys(), (std::vector<LevelCell>{{0, 1}}));
    EXPECT_EQ((*back.cells.Find({0, 1}))->variationID, 4);
}

TEST_F(LevelDataManagerTest, FixedObjectsArePlacedButNeverSaved) {
    Scene scene("Game");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::Game);
    int made = 0;
    m->generalObjects.push_back({{0, 0}, Template("Eagle", [&made](Scene& s) {
                                     ++made;
                                     GameObject* o = s.CreateGameObject("Eagle");
                                     o->SetTag("Eagle");
                                     return o;
                                 })});
    m->defaultLevelObjects = LevelDataManager::DefaultBaseBarrier();
    m->SpawnDefaultObjects(false);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(scene.FindWithTag("Eagle")->transform().position(), Vec3(0, 0.5f, 0));
    for (LevelCell c : {LevelCell(-1, 0), LevelCell(-1, 1), LevelCell(0, 1), LevelCell(1, 1),
                        LevelCell(1, 0)}) {
        ASSERT_NE(m->getCellObject(c), nullptr);
        EXPECT_EQ(m->getCellObject(c)->tag(), "Brick");
    }
    EXPECT_TRUE(m->levelData.empty());
    ASSERT_TRUE(m->SaveTempLevel());
    LevelContents back;
    ASSERT_TRUE(LevelFolder::Load(IOHelper::tempDirectory() + "TempLevel/", back));
    EXPECT_TRUE(back.cells.empty());
}

// A level file that holds objects on the base, its wall and the player's start (written by
// hand or by another tool): the battle and the editor both load those cells as every level has
// them, with a logged line for each object dropped, and the file itself stays as it was.
TEST_F(LevelDataManagerTest, ObjectsOnTheReservedCellsAreDroppedWhenLoaded) {
    CellMap cells;
    cells.Add({0, 0}, std::make_shared<ObjectData>(1, 0));     // metal on the base
    cells.Add({1, 0}, std::make_shared<ObjectData>(3, 0));     // water in the base's wall
    cells.Add({0, 1}, std::make_shared<ObjectData>(0, 0, 3));  // a shaped brick in the wall
    cells.Add({-2, 0}, std::make_shared<ObjectData>(5, 0));    // a spawn point on the start
    cells.Add({2, 0}, std::make_shared<ObjectData>(1, 0));     // the level's own metal
    ParameterMap params;
    params.Set({-2, 0}, FloatList::Of({4, 2, 1.5f, 6, 0.5f, 10, 1}));
    const std::string folder = IOHelper::levelsDirectory() + "Taken/";
    ASSERT_TRUE(LevelFolder::Save(folder, cells, params, {}));
    const std::string fileBefore = test::ReadAll(folder + "level_data.txt");

    for (auto type : {LevelDataManager::SceneType::Game, LevelDataManager::SceneType::LevelEditor}) {
        const bool editor = type == LevelDataManager::SceneType::LevelEditor;
        Scene scene("level");
        LevelDataManager* m = Manager(scene, type);
        m->generalObjects.push_back({{0, 0}, Template("Eagle", [](Scene& s) {
                                         GameObject* o = s.CreateGameObject("Eagle");
                                         o->SetTag("Eagle");
                                         return o;
                                     })});
        m->defaultLevelObjects = LevelDataManager::DefaultBaseBarrier();
        LogCapture log;
        Load(*m, "Taken", editor);
        m->SpawnDefaultObjects(editor);
        EXPECT_EQ(m->levelData.Keys(), (std::vector<LevelCell>{{2, 0}})) << editor;
        EXPECT_FALSE(m->HasObjectParameters({-2, 0})) << editor;
        EXPECT_EQ(log.Count("dropped, as that cell is the same in every level"), 4) << editor;
        EXPECT_TRUE(log.Contains("at (-2, 0), the player's start")) << editor;
        EXPECT_TRUE(log.Contains("at (1, 0), the base's wall")) << editor;
        EXPECT_TRUE(log.Contains("at (0, 0), the base")) << editor;
        // The base's wall is whole bricks; nothing else stands on the reserved cells.
        for (LevelCell c : ReservedCells::kBaseWall) {
            GameObject* wall = m->getCellObject(c);
            ASSERT_NE(wall, nullptr) << c.x << "," << c.z;
            EXPECT_EQ(wall->tag(), "Brick") << c.x << "," << c.z;
            EXPECT_EQ(wall->GetComponent<BlockVariations>()->currentVariationID, 0);
        }
        EXPECT_EQ(m->getCellObject({-2, 0}), nullptr) << editor;
        EXPECT_TRUE(scene.FindGameObjectsWithTag("Spawner").empty()) << editor;
        EXPECT_TRUE(scene.FindGameObjectsWithTag("Block").empty()) << editor;
        EXPECT_EQ(m->getCellObject({0, 0}), nullptr) << editor;  // the base has no collider here
        ASSERT_NE(m->getCellObject({2, 0}), nullptr);
        EXPECT_EQ(m->getCellObject({2, 0})->tag(), "Metal");
        EXPECT_EQ(scene.FindGameObjectsWithTag("Eagle").size(), 1u) << editor;
    }
    EXPECT_EQ(test::ReadAll(folder + "level_data.txt"), fileBefore);
    EXPECT_TRUE(fs::exists(folder + "ObjectParams.txt"));
}

TEST_F(LevelDataManagerTest, FirstSpawnPointHintOncePerInstallation) {
    int hints = 0;
    for (int round = 0; round < 2; ++round) {
        Scene scene("LevelEditor");
        LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::LevelEditor);
        m->showFirstEnemyHint = [&hints] { ++hints; };
        m->SpawnObject({1, 1}, std::make_shared<ObjectData>(5, 0), true, true);
        m->SpawnObject({2, 1}, std::make_shared<ObjectData>(5, 0), true, true);
    }
    EXPECT_EQ(hints, 1);
    EXPECT_EQ(SettingsStore::GetInt("first_enemy"), 1);
}

TEST_F(LevelDataManagerTest, UnreadableFilesKeepTheStores) {
    SaveSampleLevel("Fort");
    Scene scene("Game");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::Game);
    Load(*m, "Fort", false);
    size_t placed = scene.RootObjects().size();
    std::string error;
    EXPECT_FALSE(m->LoadLevelData(IOHelper::getLevelFilePath("Nope", "level_data", ".txt", false),
                                  true, false, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    EXPECT_EQ(m->levelData.size(), 3u);
    EXPECT_EQ(scene.RootObjects().size(), placed);  // nothing placed
    std::string broken = IOHelper::levelsDirectory() + "Fort/Prefs.txt";
    fs::resize_file(broken, 20);
    EXPECT_FALSE(m->LoadAdditionalData(broken, &error));
    EXPECT_EQ(m->additionalData.Find("Ground")->AsInt32(), 2);
    // Missing optional files are normal, and a folder of that name is no file.
    fs::create_directories(IOHelper::levelsDirectory() + "Other/ObjectParams.txt");
    EXPECT_TRUE(
        m->LoadObjectParametersData(IOHelper::levelsDirectory() + "Other/ObjectParams.txt", &error))
        << error;
    EXPECT_TRUE(m->LoadObjectParametersData(""));
    EXPECT_TRUE(m->LoadObjectParametersData(IOHelper::levelsDirectory() + "Fort/none.txt"));
    EXPECT_EQ(m->GetPreview("Fort", false), std::nullopt);
}

}  // namespace
}  // namespace vh


namespace vh {
namespace {

TEST_F(LevelDataManagerTest, GameLoadReportsBlocksToThePathGridAndBuildsBounds) {
    CellMap cells;
    cells.Add({0, 3}, std::make_shared<ObjectData>(0, 0));   // brick: costly
    cells.Add({1, 3}, std::make_shared<ObjectData>(1, 0));   // metal: wall
    cells.Add({2, 3}, std::make_shared<ObjectData>(2, 0));   // forest: not reported
    cells.Add({3, 3}, std::make_shared<ObjectData>(3, 0));   // water: wall
    cells.Add({4, 3}, std::make_shared<ObjectData>(4, 0));   // ice: costly
    cells.Add({9, 20}, std::make_shared<ObjectData>(5, 0));  // spawn point: not reported
    ASSERT_TRUE(LevelFolder::Save(IOHelper::levelsDirectory() + "Wide/", cells, {}, {}));
    Scene scene("Game");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::Game);
    m->pathfinder = scene.CreateGameObject("Paths")->AddComponent<AIPathfinder>();
    m->boundObject = Template("Post", [](Scene& s) { return s.CreateGameObject("Post"); });
    Load(*m, "Wide", false);
    EXPECT_EQ(m->pathfinder->walls(), (std::vector<Vec2>{{1, 3}, {3, 3}}));
    EXPECT_EQ(m->pathfinder->forests(), (std::vector<Vec2>{{0, 3}, {4, 3}}));
    int32_t left, right, upper;
    m->FindLevelBoundPoints(left, right, upper);
    EXPECT_EQ(left, -6);
    EXPECT_EQ(right, 9);
    EXPECT_EQ(upper, 20);
    GameObject* bounds = m->GenerateLevelBounds(true);
    ASSERT_NE(bounds, nullptr);
    EXPECT_TRUE(m->pathfinder->isInited());
    m->SpawnDefaultObjects(false);
    EXPECT_EQ(m->levelData.size(), 6u);
}

TEST_F(LevelDataManagerTest, PreviewIsSavedWithTheLevelAndReadBack) {
    Scene scene("LevelEditor");
    LevelDataManager* m = Manager(scene, LevelDataManager::SceneType::LevelEditor);
    Picture preview(435, 245);
    m->levelPreview = [&preview] { return &preview; };
    ASSERT_TRUE(m->SaveLevelData(IOHelper::levelsDirectory(), "Fort", true));
    auto back = m->GetPreview("Fort", false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width(), 435);
    EXPECT_EQ(back->height(), 245);
    // The temporary level never gets the editor's preview written by a save.
    ASSERT_TRUE(m->SaveTempLevel());
    EXPECT_FALSE(m->GetPreview("TempLevel", true));
    // A damaged preview reads as none.
    std::ofstream(IOHelper::getLevelFilePath("Fort", "Preview", ".jpg", false), std::ios::trunc)
        << "broken";
    EXPECT_FALSE(m->GetPreview("Fort", false));
}

}  // namespace
}  // namespace vh
