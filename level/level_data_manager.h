#pragma once
// LevelDataManager: owns the level while a scene shows it (one in each of the game, level
// editor and snapshot scenes, LevelDataManager::Instance). It reads a level folder into three
// stores (the cell map, spawn point parameters, additional data), places an object for every
// stored cell and the fixed objects every level has, answers cell queries, and writes the stores
// and the preview back to a level folder.
//
// Conventions: cells are one world unit; placed objects stand at height spawnPositionY. The maps
// hold records only; placed objects belong to the scene. Loading order (callers follow it):
// parameters, then the cell map, then the additional data, so spawn points find their values.
// Records that name no catalogue entry (a level made with another catalogue, or a damaged file)
// stay in the map, and so in the next save, but are not placed: one logged line each; a brick
// variation outside the brick's list is shown as variation 0, also with one logged line.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"
#include "engine/core/templates.h"
#include "engine/io/picture.h"
#include "engine/physics/layers.h"
#include "level/level_cell.h"
#include "level/level_file_codec.h"
#include "level/object_container.h"
#include "level/object_type.h"

namespace vh {

class AIPathfinder;
class GameObject;
class GroundSwitcher;

class LevelDataManager : public Component, public SingleInstance<LevelDataManager> {
public:
    using ObjectType = vh::ObjectType;
    enum class SceneType : int32_t { LevelEditor = 0, Snapshot = 1, Game = 2 };
    // A fixed object placed on every load from its own template, outside the catalogue.
    struct GeneralObject {
        LevelCell position;
        Template objectTemplate;
    };
    // A fixed catalogue object placed on every load and never stored.
    struct DefaultLevelObject {
        LevelCell position;
        ObjectType categoryType = ObjectType::Brick;
        int32_t itemID = 0;
    };

    static constexpr const char* GROUND_PREF_KEY = "Ground";
    static constexpr const char* kFirstEnemyKey = "first_enemy";

    // Set by the scene.
    SceneType sceneType = SceneType::Game;
    const ObjectContainer* objectContainer = nullptr;  // none: ObjectContainer::Default()
    float spawnPositionY = 0.5f;
    std::vector<GeneralObject> generalObjects;
    std::vector<DefaultLevelObject> defaultLevelObjects;
    Template boundObject;
    LayerMask objectsLayerMask = LayerMask::All();
    AIPathfinder* pathfinder = nullptr;
    bool useStaticBatching = true;
    GroundSwitcher* groundSwitcher = nullptr;
    // The editor's hint for the first spawn point of an installation (a notice box); called once,
    // then "first_enemy" is stored.
    std::function<void()> showFirstEnemyHint;
    // The editor's preview picture, if it holds one (saved with the level when asked).
    std::function<const Picture*()> levelPreview;

    GameObject* batchingRoot = nullptr;
    CellMap levelData;
    ParameterMap objectParametersData;
    AdditionalDataMap additionalData;

    static ObjectType getObjectType(int32_t categoryID) { return vh::getObjectType(categoryID); }

    // The brick barrier around the player's base at (0, 0), the defaultLevelObjects the scenes
    // use: (-1, 0), (-1, 1), (0, 1), (1, 1), (1, 0). These and (0, 0) and the player's start
    // (-2, 0) are the cells the editor keeps free (ReservedCells).
    static std::vector<DefaultLevelObject> DefaultBaseBarrier();

    // Loading. Each takes a full file path (IOHelper::getLevelFilePath). Failures return false
    // with the reason in `error` (and logged); the store then keeps its previous contents.
    // Logs "Load from: " + path, replaces levelData with the file's map, then (spawnAll) places
    // every cell in the map's order and refreshes the batches. Records on the reserved cells
    // (the base, its wall, the player's start) are dropped with their parameters, one logged
    // line each, so those cells hold what every level has there.
    bool LoadLevelData(const std::string& path, bool spawnAll, bool editorMode,
                       std::string* error = nullptr);
    // Nothing happens (true) when the path is empty or no file is there.
    bool LoadObjectParametersData(const std::string& path, std::string* error = nullptr);
    // Also switches the ground to a stored "Ground" value.
    bool LoadAdditionalData(const std::string& path, std::string* error = nullptr);
    // Places generalObjects, then defaultLevelObjects through the catalogue (not stored).
    void SpawnDefaultObjects(bool editorMode);

    // Places a copy of the record's catalogue template at the cell (see the class comment for
    // records outside the catalogue, which give nullptr). With saveToDictionary the record is
    // added to the map unless the cell already has one.
    GameObject* SpawnObject(LevelCell cell, const ObjectDataPtr& data, bool saveToDictionary,
                            bool editorMode);
    bool ContainsDataInCell(LevelCell cell) const { return levelData.Contains(cell); }
    // Drops the cell's record and its parameters; placed objects are untouched.
    void Remove(LevelCell cell);
    // The placed object in the cell: the topmost ancestor of the first collider met by a box
    // (half extent 1/2.2) cast down from height 2 at the cell's centre for 100 units on
    // objectsLayerMask. Batched blocks give themselves, not the batching root above them.
    GameObject* getCellObject(LevelCell cell) const;
    // Sets the variation of the cell's record; a cell without a record is ignored (logged).
    void UpdateItemVariation(LevelCell cell, int32_t variationID);

    void SaveObjectParameters(LevelCell cell, std::vector<float> parameters);
    bool HasObjectParameters(LevelCell cell) const { return objectParametersData.Contains(cell); }
    // The stored list, or none when nothing is stored or the value is not a list of floats.
    std::optional<std::vector<float>> GetObjectParameters(LevelCell cell) const;
    void SetGround(int32_t id);

    // Saving. dir ends in "/". Writes folder dir + levelName + "/" (see LevelFolder: atomic
    // files, emptied stores remove their files); with savePreview and a preview held by the
    // editor, also the JPEG (quality 75) into the own level's folder.
    bool SaveLevelData(const std::string& dir, const std::string& levelName, bool savePreview,
                       std::string* error = nullptr);
    bool SaveTempLevel(std::string* error = nullptr);
    bool SavePreview(const std::string& dir, const std::string& levelName,
                     std::span<const uint8_t> previewBytes, std::string* error = nullptr);
    std::optional<Picture> GetPreview(const std::string& levelName, bool isTempPreview) const;

    void InitBatching();
    void RefreshBatching();

    // The playfield: the cell map's extent, never smaller than the default field.
    void FindLevelBoundPoints(int32_t& leftBound, int32_t& rightBound, int32_t& upperBound) const;
    // Builds the boundary posts (and with generateColliders the wall colliders) and the path
    // grid; call after the cell map is placed and before the fixed objects.
    GameObject* GenerateLevelBounds(bool generateColliders);

private:
    const ObjectContainer& catalogue() const;
    // Drops the records (and parameters) of the reserved cells from the stores, each logged.
    void DropReservedCells();
};

}  // namespace vh
