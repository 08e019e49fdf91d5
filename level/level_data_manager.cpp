#include "level/level_data_manager.h"

#include <filesystem>
#include <system_error>

#include "ai/ai_pathfinder.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/io/jpeg.h"
#include "engine/io/settings_store.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/render/static_batch.h"
#include "level/block_variations.h"
#include "level/editable_parameters.h"
#include "level/folder_update.h"
#include "level/ground_switcher.h"
#include "level/io_helper.h"
#include "level/le_settings.h"
#include "level/level_bounds.h"
#include "level/level_folder.h"
#include "level/reserved_cells.h"

namespace vh {
namespace {

bool Report(std::string* error, const std::string& text) {
    Log::Error(text);
    if (error != nullptr) *error = text;
    return false;
}

// Opening a level folder first finishes or discards what an interrupted save left there.
void SweepFolderOf(const std::string& path) {
    if (path.empty())
        return;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty())
        FolderUpdate::Sweep(folder);
}

std::string CellText(LevelCell c) {
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.z) + ")";
}

}  // namespace

std::vector<LevelDataManager::DefaultLevelObject> LevelDataManager::DefaultBaseBarrier() {
    std::vector<DefaultLevelObject> barrier;
    for (LevelCell c : ReservedCells::kBaseWall) barrier.push_back({c, ObjectType::Brick, 0});
    return barrier;
}

void LevelDataManager::DropReservedCells() {
    for (LevelCell c : ReservedCells::kAll) {
        const ObjectDataPtr* data = levelData.Find(c);
        if (data == nullptr) continue;
        if (*data) {
            Log::Warning("The level holds category ", (*data)->categoryID, " item ",
                         (*data)->itemID, " at ", CellText(c), ", ", ReservedCells::Role(c),
                         "; dropped, as that cell is the same in every level");
        } else {
            Log::Warning("The level holds a record at ", CellText(c), ", ",
                         ReservedCells::Role(c), "; dropped");
        }
        Remove(c);
    }
}

const ObjectContainer& LevelDataManager::catalogue() const {
    return objectContainer != nullptr ? *objectContainer : ObjectContainer::Default();
}

bool LevelDataManager::LoadLevelData(const std::string& path, bool spawnAll, bool editorMode,
                                     std::string* error) {
    Log::Info("Load from: ", path);
    SweepFolderOf(path);
    auto map = LevelFileCodec::ReadCellMapFile(path);
    if (!map.ok) return Report(error, "Level not loaded: " + map.error);
    levelData = std::move(map.value);
    DropReservedCells();
    if (spawnAll) {
        // Placing never changes the map here (saveToDictionary is false), so iterating is safe.
        for (const auto& [cell, data] : levelData) SpawnObject(cell, data, false, editorMode);
    }
    RefreshBatching();  // does nothing with batching off
    return true;
}

bool LevelDataManager::LoadObjectParametersData(const std::string& path, std::string* error) {
    SweepFolderOf(path);
    if (!IOHelper::isLevelFileExists(path))
        return true;
    auto map = LevelFileCodec::ReadParametersFile(path);
    if (!map.ok) return Report(error, "Spawn point parameters not loaded: " + map.error);
    objectParametersData = std::move(map.value);
    return true;
}

bool LevelDataManager::LoadAdditionalData(const std::string& path, std::string* error) {
    SweepFolderOf(path);
    if (!IOHelper::isLevelFileExists(path))
        return true;
    auto map = LevelFileCodec::ReadAdditionalDataFile(path);
    if (!map.ok) return Report(error, "Additional data not loaded: " + map.error);
    additionalData = std::move(map.value);
    for (const auto& [key, value] : additionalData) {
        if (key != GROUND_PREF_KEY || groundSwitcher == nullptr) continue;
        if (auto id = value.AsInt32()) {
            groundSwitcher->Switch(*id);
        } else {
            Log::Warning("The stored ground is not a whole number; the ground stays as it is");
        }
    }
    return true;
}

void LevelDataManager::SpawnDefaultObjects(bool editorMode) {
    Scene& scene = gameObject().scene();
    for (const auto& g : generalObjects) {
        g.objectTemplate.Instantiate(scene, g.position.getWorldPosition(spawnPositionY),
                                     Quat::Identity());
    }
    for (const auto& d : defaultLevelObjects) {
        SpawnObject(d.position,
                    std::make_shared<ObjectData>(static_cast<int32_t>(d.categoryType), d.itemID, 0),
                    false, editorMode);
    }
}

GameObject* LevelDataManager::SpawnObject(LevelCell cell, const ObjectDataPtr& data,
                                          bool saveToDictionary, bool editorMode) {
    if (!data) return nullptr;
    const ObjectContainer::EditorObject* entry = catalogue().Find(data->categoryID, data->itemID);
    if (entry == nullptr) {
        Log::Warning("Skipped the object at ", CellText(cell), ": category ", data->categoryID,
                     " item ", data->itemID, " is not in the catalogue");
        return nullptr;
    }
    Scene& scene = gameObject().scene();
    Template t = Templates::Get(editorMode ? entry->editorTemplate : entry->gameTemplate);
    GameObject* placed = t.Instantiate(scene, cell.getWorldPosition(spawnPositionY));
    if (placed == nullptr) {
        Log::Warning("Skipped the object at ", CellText(cell), ": its template cannot be made");
        return nullptr;
    }
    if (auto* shape = placed->GetComponent<BlockVariations>()) {
        int32_t v = data->variationID;
        if (!shape->IsValid(v)) {
            Log::Warning("The brick at ", CellText(cell), " names variation ", v,
                         ", which it does not have; it shows variation 0");
            v = 0;
        }
        shape->SetVariation(v);
    }
    ObjectType type = getObjectType(data->categoryID);
    if (sceneType != SceneType::Snapshot && type == ObjectType::Enemy) {
        if (auto values = GetObjectParameters(cell)) {
            if (auto* editable = placed->GetComponent<EditableParameters>()) {
                editable->RestoreValues(*values);
            }
        }
        if (editorMode && !SettingsStore::HasKey(kFirstEnemyKey)) {
            if (showFirstEnemyHint) showFirstEnemyHint();
            SettingsStore::SetInt(kFirstEnemyKey, 1);
        }
    }
    if (useStaticBatching && batchingRoot != nullptr &&
        (type == ObjectType::Brick || type == ObjectType::Metal)) {
        placed->transform().SetParent(&batchingRoot->transform());
    }
    if (saveToDictionary) levelData.Add(cell, data);
    if (pathfinder != nullptr) {
        Vec2 at(static_cast<float>(cell.x), static_cast<float>(cell.z));
        if (type == ObjectType::Brick || type == ObjectType::Ice) pathfinder->AddForest(at);
        if (type == ObjectType::Metal || type == ObjectType::Water) pathfinder->AddWall(at);
    }
    return placed;
}

void LevelDataManager::Remove(LevelCell cell) {
    levelData.Remove(cell);
    objectParametersData.Remove(cell);
}

GameObject* LevelDataManager::getCellObject(LevelCell cell) const {
    const float half = 1.0f / 2.2f;
    RaycastHit hit;
    if (!Physics::BoxCast(cell.getWorldPosition(2.0f), Vec3(half, half, half), Vec3(0, -1, 0),
                          &hit, Quat::Identity(), 100.0f, objectsLayerMask) ||
        hit.collider == nullptr) {
        return nullptr;
    }
    // The placed object: the topmost ancestor, but never the batching root that holds every
    // batched block (handing that out would let a caller remove the whole level).
    Transform* t = &hit.collider->transform();
    Transform* stop = batchingRoot != nullptr ? &batchingRoot->transform() : nullptr;
    while (t->parent() != nullptr && t->parent() != stop) t = t->parent();
    return &t->gameObject();
}

void LevelDataManager::UpdateItemVariation(LevelCell cell, int32_t variationID) {
    ObjectDataPtr* data = levelData.Find(cell);
    if (data == nullptr || !*data) {
        Log::Warning("No record at ", CellText(cell), " to change the variation of");
        return;
    }
    (*data)->UpdateVariation(variationID);
}

void LevelDataManager::SaveObjectParameters(LevelCell cell, std::vector<float> parameters) {
    objectParametersData.Set(cell, FloatList::Of(std::move(parameters)));
}

std::optional<std::vector<float>> LevelDataManager::GetObjectParameters(LevelCell cell) const {
    const std::optional<FloatList>* stored = objectParametersData.Find(cell);
    if (stored == nullptr || !*stored) return std::nullopt;
    return (*stored)->values();
}

void LevelDataManager::SetGround(int32_t id) {
    additionalData.Set(GROUND_PREF_KEY, AdditionalValue::Int32(id));
}

bool LevelDataManager::SaveLevelData(const std::string& dir, const std::string& levelName,
                                     bool savePreview, std::string* error) {
    std::string reason;
    if (!LevelFolder::Save(dir + levelName + "/", levelData, objectParametersData, additionalData,
                           &reason)) {
        return Report(error, "Level not saved: " + reason);
    }
    if (savePreview && levelPreview) {
        if (const Picture* preview = levelPreview(); preview != nullptr && !preview->empty()) {
            if (!SavePreview(IOHelper::levelsDirectory(), levelName, EncodeJpeg(*preview, 75),
                             error)) {
                return false;
            }
        }
    }
    return true;
}

bool LevelDataManager::SaveTempLevel(std::string* error) {
    return SaveLevelData(IOHelper::tempDirectory(), IOHelper::tempLevelName, false, error);
}

bool LevelDataManager::SavePreview(const std::string& dir, const std::string& levelName,
                                   std::span<const uint8_t> previewBytes, std::string* error) {
    std::string reason;
    std::string name = std::string(IOHelper::previewFilename) + IOHelper::previewFileExtension;
    if (!FolderUpdate::WriteFile(dir + levelName, name, previewBytes, &reason)) {
        return Report(error, "Preview not saved: " + reason);
    }
    return true;
}

std::optional<Picture> LevelDataManager::GetPreview(const std::string& levelName,
                                                    bool isTempPreview) const {
    if (!IOHelper::isLevelFileExists(levelName, IOHelper::previewFilename,
                                     IOHelper::previewFileExtension, isTempPreview)) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    std::string path = IOHelper::getLevelFilePath(levelName, IOHelper::previewFilename,
                                                  IOHelper::previewFileExtension, isTempPreview);
    if (!LevelFileCodec::ReadWholeFile(path, bytes, error)) {
        Log::Warning("Preview not read: ", error);
        return std::nullopt;
    }
    JpegDecodeResult jpeg = DecodeJpeg(bytes);
    if (!jpeg.ok()) {
        Log::Warning("Preview not read: ", path, ": ", jpeg.error);
        return std::nullopt;
    }
    return std::move(jpeg.picture);
}

void LevelDataManager::InitBatching() {
    if (!useStaticBatching) return;
    batchingRoot = gameObject().scene().CreateGameObject("BATCHING");
}

void LevelDataManager::RefreshBatching() {
    if (!useStaticBatching || batchingRoot == nullptr) return;
    StaticBatch::Combine(*batchingRoot);
    Log::Info("DONE BATCH");
}

void LevelDataManager::FindLevelBoundPoints(int32_t& leftBound, int32_t& rightBound,
                                            int32_t& upperBound) const {
    LevelBounds b = ::vh::FindLevelBoundPoints(levelData, LE_Settings::defaultLevelSize);
    leftBound = b.leftBound;
    rightBound = b.rightBound;
    upperBound = b.upperBound;
}

GameObject* LevelDataManager::GenerateLevelBounds(bool generateColliders) {
    LevelBoundsSettings settings;
    settings.boundObject = boundObject;
    settings.useStaticBatching = useStaticBatching;
    settings.pathfinder = pathfinder;
    settings.spawnPositionY = spawnPositionY;
    return ::vh::GenerateLevelBounds(gameObject().scene(),
                                     ::vh::FindLevelBoundPoints(levelData,
                                                                LE_Settings::defaultLevelSize),
                                     generateColliders, settings);
}

}  // namespace vh
