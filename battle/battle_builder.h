#pragma once
// BattleBuilder: composes a battle in a scene: the battle's physics layers and templates (the
// tanks of four levels, bullets, effects, the base, the boundary posts, the bonuses), the level
// manager with its path grid, the pools, the battle screen's logic, the controller and the
// player's tank; then it loads the level folder. The game scene adds cameras and the screen's
// widgets on top; headless battles and tests use it as it is.
//
// World: one unit per cell, x across, z up the field, y height; the base stands at cell (0, 0),
// the player starts at (-2, 0).

#include <memory>
#include <string>

#include "battle/bonus.h"
#include "battle/control_button.h"
#include "engine/core/math.h"
#include "level/level_cell.h"

namespace vh {

class AIPathfinder;
class AdvancedEnemyAI;
class EnemyTank;
class GameController;
class GameObject;
class LevelDataManager;
class Material;
class ObjectPoolManager;
class PlayerController;
class Scene;
class UIContoller;

// The textured looks of the blocks for a shown battle (any left empty keeps the catalogue's
// plain colour). Headless battles leave them all empty.
struct BlockSkins {
    std::shared_ptr<Material> brick, metal, forest, water, ice;
};

struct BattleOptions {
    std::string levelFolder;  // under the levels directory (or the temporary one)
    bool fromTempDir = false;
    std::string levelDirectory;  // a level folder anywhere (ends in "/"); wins over levelFolder
    bool onlineLevel = false;
    bool useStoredUpgrade = true;  // off for headless battles: they must not read or write it
    const BattleControls* controls = nullptr;  // the player's controls, when not the buttons
    BlockSkins skins;
};

struct Battle {
    GameController* controller = nullptr;
    PlayerController* player = nullptr;
    UIContoller* screen = nullptr;
    LevelDataManager* level = nullptr;
    ObjectPoolManager* pools = nullptr;
    AIPathfinder* pathfinder = nullptr;
    GameObject* base = nullptr;
    std::string error;  // why the level could not be loaded (controller is then null)
    explicit operator bool() const { return controller != nullptr; }
};

class BattleBuilder {
  public:
    static constexpr int kPoolSize = 12;

    // Registers the battle's templates (and the catalogue's, when nobody has yet).
    static void RegisterTemplates();
    // Builds and loads a battle; on a level that cannot be read, returns one with only `error`.
    static Battle Build(Scene& scene, const BattleOptions& options);
    // The enemy tank the spawn points make, at `position`, not yet armed; its model and
    // colours tell its lives (1, 2, 3 to 4, 5 and more), its beacon blinks while it carries a
    // bonus.
    static AdvancedEnemyAI* MakeEnemyTank(Scene& scene, Vec3 position, int lives);
    // A target for tests: an armed enemy tank at `cell` with `lives` that neither drives nor
    // fires nor carries a bonus, counted by the controller's next StartBattle (or add it to
    // enemiesLeft yourself).
    static EnemyTank* SpawnEnemyTank(Scene& scene, LevelCell cell, int lives);
    // Which model (0 to 3) an enemy of `lives` wears.
    static int EnemyLevel(int lives);
    // A bonus pickup of `type` at `cell`.
    static GameObject* SpawnBonus(Scene& scene, LevelCell cell, Bonus::Type type);
    // A tank model of `level` (0 to 3) under `parent`: tracks, hull, turret, barrel.
    static GameObject* MakeTankModel(Scene& scene, GameObject& parent, int level, bool player);
};

}  // namespace vh
