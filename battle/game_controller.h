#pragma once
// GameController: the one controller of the battle. It loads the chosen level into the scene
// (first phase: parameters, cell map, additional data, bounds with the path grid, the fixed
// objects around the base), then (second phase, before the first frame) chooses the stored
// camera and starts the waves: after one second it counts the tanks the spawn points hold, then
// has the spawn points send them in turn, one at least 3.1 s after the other, never more on the
// field than there are spawn points. During the battle it keeps the score and the enemies left,
// applies the bonuses the player's tank collects, pauses and resumes, and decides the end: a win
// when the last enemy is destroyed, a loss when the base is hit or the last life is gone, with
// one offer to continue after the last life.
//
// Two clocks: game time (frozen while paused or an end menu shows) runs the bonus timers; the
// delays before the end menus run on real time. A win and a loss that overlap are resolved for
// the player: a win reported while the loss's menu is still on its way replaces that loss, unless
// the base was destroyed (a lost base loses the battle whatever else happens). Any loss after a
// win, before the win's menu is up, cancels the win: the base hit or the last life lost. Once an
// end menu is up the result is final.
//
// From the end menu the player may open the list the level came from (the online browser, the
// own levels or the downloaded levels) over the battle; its back button returns to the menu.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "battle/bonus.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "engine/core/templates.h"
#include "level/object_type.h"
#include "online/cds_records.h"

namespace vh {

class BaseMenu;
class GameObject;
class UIMenu;
class LevelDataManager;

class GameController : public Component, public SingleInstance<GameController> {
  public:
    enum class GameState : int { Playing = 0, Paused = 1, GameOver = 2, LevelComplete = 3 };

    // Scene data.
    std::vector<GameObject*> gameCameras;  // 0 the chase camera, 1 the top camera
    LevelDataManager* levelDataManager = nullptr;
    std::vector<Template> bonusTemplates;  // one per Bonus::Type, in type order
    // Called with the new camera's index after a switch, and to pause or resume its follower.
    std::function<void(int cameraID)> onCameraSwitched;
    std::function<void(bool enabled)> onFollowCameraEnabled;
    // Called when a menu that ends the battle is shown ("win", "loss") or the continue offer
    // ("continue"), and when the battle is left ("exit"); the headless runner listens here.
    std::function<void(const std::string& what)> onBattleEvent;

    GameState gameState = GameState::Playing;
    int score = 0;  // kept in memory only: neither shown nor stored
    int enemiesLeft = 0;
    bool clockBonusEnabled = false;
    int currentCameraID = 0;
    bool canContinue = true;
    bool baseDestroyed = false;
    std::string levelName;  // the folder played
    bool onlineLevel = false;
    // The online level's record (none for a local level); the end menu rates it.
    std::optional<online::CDSContent> levelContent;
    // Called with true when a level list opens over the battle and false when it closes (the
    // screen puts a backdrop behind the lists).
    std::function<void(bool shown)> onLevelListShown;

    static constexpr float kGameOverDelay = 2.0f;
    static constexpr float kLevelCompleteDelay = 2.0f;
    static constexpr float kClockSeconds = 10.0f;
    static constexpr float kShovelSeconds = 20.0f;
    static constexpr float kShieldSeconds = 10.0f;
    static constexpr int kBonusPoints = 500;

    // First phase: loads the level folder into the scene. False with the reason when its level
    // file is missing or unreadable.
    bool LoadLevel(const std::string& folder, bool fromTempDir, std::string* error);
    // The same from a level folder anywhere (`directory` ends in "/"); the level is nobody's
    // own, so a win marks nothing.
    bool LoadLevelFrom(const std::string& directory, std::string* error);
    // Second phase: the stored camera, the enemies present, and the waves of the spawn points.
    void StartBattle();

    static constexpr float kFirstWaveDelay = 1.0f;  // before the enemies are counted
    static constexpr float kSpawnFXLead = 0.1f;     // the flash before a tank appears
    static constexpr float kRespawnTime = 3.0f;     // after each tank
    static constexpr float kWaveCheckEvery = 1.0f;  // while the field is full

    bool isPaused() const { return gameState == GameState::Paused; }
    GameObject* getCurrentCamera() const;
    void SwitchCamera();
    void SetFollowCameraEnabled(bool isEnabled);
    void DecreaseEnemiesCount();
    void AddScore(int points);
    void ShowBonus(Vec3 pos);
    void GetBonus(Bonus::Type bonusType);
    void OnBaseDestroyed();
    void OnGameOver(bool isWinner);
    void ContinueGame();
    void ContinueCancel();
    void SetPaused(bool paused);
    void ExitToMenu();
    void Restart();
    void ExitToLevelEditor();
    // The level lists over the end menu `currentMenu`, which their back buttons show again.
    // The browser asks a player who is not signed in to sign in first.
    void ShowSearchLevelsMenu(BaseMenu* currentMenu);
    void ShowOwnLevelsMenu(BaseMenu* currentMenu);
    void ShowDownloadedLevelsMenu(BaseMenu* currentMenu);
    // Whether an end menu (win or loss) has been shown: the battle's result is final.
    bool resultShown() const { return resultShown_; }

    // The Clock and Shovel timers running now (each pickup runs its own).
    int runningClocks() const { return clocks_; }

  protected:
    void Awake() override;
    void OnDestroy() override;

  private:
    Routine SpawnEnemies();
    Routine ShowGameOverMenu(float delay);
    Routine ShowLevelCompleteMenu();
    Routine PauseEnemiesDelay(float seconds);
    Routine ProtectBaseDelay();
    void PauseEnemies(bool paused);
    void ClearBase();
    void CreateBaseBarrier(ObjectType barrierType);
    // Combines into the static draw batches the blocks that stand still but the level's
    // batching leaves out: the base's barrier (placed after the level is combined), forest,
    // water and ice. Only how they are drawn changes.
    void BatchStillBlocks();
    void Leave(const char* sceneName);
    // Opens `list` over `currentMenu`, wiring its back event to return.
    void OpenList(BaseMenu* currentMenu, UIMenu* list, std::function<void()>* onBack);
    int clocks_ = 0;
    bool resultShown_ = false;
};

}  // namespace vh
