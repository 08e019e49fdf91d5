#include "battle/game_controller.h"

#include "ai/ai_pathfinder.h"
#include "battle/enemy_tank.h"
#include "battle/player_controller.h"
#include "battle/spawner.h"
#include "battle/ui_controller.h"
#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/render/static_batch.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "online/cds_auth.h"
#include "online/cds_main.h"
#include "ui/ad_controller.h"
#include "ui/cds_ui_menu_manager.h"
#include "ui/game_prefs.h"
#include "ui/in_app_review_controller.h"
#include "ui/own_levels_menu.h"
#include "ui/search_levels_menu.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_menu.h"

namespace vh {
namespace {

void Click() {
    UISoundManager::Click();
}

void StopLoops() {
    if (SoundManager::Instance)
        SoundManager::Instance->StopLoopingSounds();
}

UIContoller* Screen() {
    return UIContoller::Instance;
}

}  // namespace

void GameController::Awake() {
    if (Application* app = Application::Main())
        app->SetTargetFrameRate(60);
}

void GameController::OnDestroy() {
    if (AdController::Instance)
        AdController::Instance->ClearCachedAds();
}

bool GameController::LoadLevel(const std::string& folder, bool fromTempDir, std::string* error) {
    std::string name = fromTempDir ? IOHelper::tempLevelName : folder;
    // The folder's own path, from the path of one of its files.
    std::string file = IOHelper::getLevelFilePath(name, IOHelper::mainFilename, "", fromTempDir);
    std::string dir = file.substr(0, file.size() - std::string(IOHelper::mainFilename).size());
    bool ok = LoadLevelFrom(dir, error);
    levelName = folder;
    return ok;
}

bool GameController::LoadLevelFrom(const std::string& directory, std::string* error) {
    levelName.clear();
    LevelDataManager* m = levelDataManager ? levelDataManager : LevelDataManager::Instance;
    if (!m) {
        if (error)
            *error = "the battle has no level manager";
        return false;
    }
    levelDataManager = m;
    auto path = [&](const char* file) { return directory + file + IOHelper::dataFileExtension; };
    m->InitBatching();
    // Parameters first: a spawn point takes its values as it is placed.
    if (!m->LoadObjectParametersData(path(IOHelper::objectParametersDataFileName), error))
        return false;
    if (!m->LoadLevelData(path(IOHelper::mainFilename), true, false, error))
        return false;
    if (!m->LoadAdditionalData(path(IOHelper::additionalDataFileName), error))
        return false;
    m->GenerateLevelBounds(true);
    m->SpawnDefaultObjects(false);
    BatchStillBlocks();
    return true;
}

void GameController::BatchStillBlocks() {
    LevelDataManager* m = levelDataManager;
    if (!m || !m->useStaticBatching)
        return;
    if (m->batchingRoot)
        StaticBatch::Combine(*m->batchingRoot);
    for (const auto& [cell, data] : m->levelData) {
        const ObjectType type = data ? getObjectType(data->categoryID) : ObjectType::None;
        if (type != ObjectType::Forest && type != ObjectType::Water && type != ObjectType::Ice)
            continue;
        if (GameObject* block = m->getCellObject(cell))
            StaticBatch::Combine(*block);
    }
}

void GameController::StartBattle() {
    if (GamePrefs::GetCurrentCameraType() == GamePrefs::CameraType::TwoD)
        SwitchCamera();
    else if (onCameraSwitched)
        onCameraSwitched(currentCameraID);
    if (Screen())
        Screen()->RestoreSavedControls();
    // Tanks already standing (a test's targets) count as well as those the waves bring.
    enemiesLeft = 0;
    for (EnemyTank* e : scene().FindObjectsOfType<EnemyTank>())
        if (e->isAlive)
            ++enemiesLeft;
    if (Screen())
        Screen()->SetEnemiesCount(enemiesLeft);
    StartRoutine("SpawnEnemies", SpawnEnemies());
}

Routine GameController::SpawnEnemies() {
    std::vector<Spawner*> spawners = scene().FindObjectsOfType<Spawner>();
    int total = 0;
    std::string problems;
    for (Spawner* s : spawners) {
        s->InitSpawner();
        total += s->tankCount;
        if (!s->problems.empty())
            problems += (problems.empty() ? "" : "; ") + s->problems;
    }
    if (!problems.empty())
        Log::Warning("Spawn points with unusable parameters take the template's values: ",
                     problems);
    co_await WaitForSeconds{kFirstWaveDelay};
    enemiesLeft += total;
    if (Screen())
        Screen()->SetEnemiesCount(enemiesLeft);
    if (total <= 0 || spawners.empty())
        co_return;
    const size_t n = spawners.size();
    // The first spawn point that has tanks starts (one that holds none sends nothing).
    size_t current = 0;
    for (size_t i = 0; i < n; ++i)
        if (spawners[i]->tankCount > 0) {
            current = i;
            break;
        }
    int spawned = 0;
    while (true) {
        size_t present = scene().FindObjectsOfType<EnemyTank>().size();
        if (present >= n) {
            co_await WaitForSeconds{kWaveCheckEvery};
            continue;
        }
        Spawner* s = spawners[current];
        s->ShowSpawnFX();
        co_await WaitForSeconds{kSpawnFXLead};
        ++spawned;
        s->SpawnEnemy();
        for (size_t step = 1; step < n; ++step) {
            size_t next = (current + step) % n;
            if (spawners[next]->tankCount != 0) {
                current = next;
                break;
            }
        }
        co_await WaitForSeconds{kRespawnTime};
        if (spawned >= total)
            co_return;
    }
}

GameObject* GameController::getCurrentCamera() const {
    if (currentCameraID >= 0 && currentCameraID < static_cast<int>(gameCameras.size()))
        return gameCameras[currentCameraID];
    return nullptr;
}

void GameController::SwitchCamera() {
    int count = gameCameras.empty() ? 2 : static_cast<int>(gameCameras.size());
    if (GameObject* c = getCurrentCamera())
        c->SetActive(false);
    currentCameraID = (currentCameraID + 1) % count;
    if (GameObject* c = getCurrentCamera())
        c->SetActive(true);
    if (onCameraSwitched)
        onCameraSwitched(currentCameraID);
    if (Screen())
        Screen()->SetCameraTypeText(currentCameraID);
    GamePrefs::SetCameraType(static_cast<GamePrefs::CameraType>(currentCameraID));
}

void GameController::SetFollowCameraEnabled(bool isEnabled) {
    if (onFollowCameraEnabled)
        onFollowCameraEnabled(isEnabled);
}

void GameController::DecreaseEnemiesCount() {
    --enemiesLeft;
    if (Screen())
        Screen()->SetEnemiesCount(enemiesLeft);
    if (enemiesLeft <= 0)
        OnGameOver(true);
}

void GameController::AddScore(int points) {
    // Kept in memory only: no label shows the running score.
    score += points;
}

void GameController::ShowBonus(Vec3 pos) {
    if (bonusTemplates.empty())
        return;
    const Template& t = bonusTemplates[Random::Range(0, static_cast<int>(bonusTemplates.size()))];
    GameObject* b = t.Instantiate(scene());
    if (!b)
        return;
    Vec3 own = b->transform().position();
    b->transform().SetPosition(Vec3(pos.x, own.y, pos.z));
    if (SoundManager* s = SoundManager::Instance)
        s->PlaySound(s->bonusAppearSound);
}

void GameController::GetBonus(Bonus::Type bonusType) {
    PlayerController* player = PlayerController::Instance;
    switch (bonusType) {
        case Bonus::Type::Star:
            if (player)
                player->Upgrade(false);
            break;
        case Bonus::Type::Bomb:
            for (EnemyTank* e : scene().FindObjectsOfType<EnemyTank>())
                e->Hurt(10);
            break;
        case Bonus::Type::Life:
            if (player) {
                ++player->lives;
                if (Screen())
                    Screen()->SetLives(player->lives);
            }
            break;
        case Bonus::Type::Clock:
            StartRoutine(PauseEnemiesDelay(kClockSeconds));
            break;
        case Bonus::Type::Pistol:
            if (player)
                player->Upgrade(true);
            break;
        case Bonus::Type::Shield:
            if (player)
                player->EnableShield(kShieldSeconds);
            break;
        case Bonus::Type::Shovel:
            StartRoutine(ProtectBaseDelay());
            break;
    }
    AddScore(kBonusPoints);
    if (SoundManager* s = SoundManager::Instance)
        s->PlaySound(s->bonusCollectedSound);
}

void GameController::PauseEnemies(bool paused) {
    for (EnemyTank* e : scene().FindObjectsOfType<EnemyTank>(true))
        e->SetPaused(paused);
}

Routine GameController::PauseEnemiesDelay(float seconds) {
    ++clocks_;
    clockBonusEnabled = true;
    PauseEnemies(true);
    co_await WaitForSeconds{seconds};
    --clocks_;
    // Each Clock releases the enemies when it ends, even while a later one still runs.
    clockBonusEnabled = false;
    PauseEnemies(false);
}

void GameController::ClearBase() {
    if (!levelDataManager)
        return;
    for (const auto& entry : levelDataManager->defaultLevelObjects)
        if (GameObject* o = levelDataManager->getCellObject(entry.position)) {
            if (AIPathfinder::Instance)
                AIPathfinder::Instance->RemoveCell(Vec2(static_cast<float>(entry.position.x),
                                                        static_cast<float>(entry.position.z)));
            scene().Destroy(o);
        }
}

void GameController::CreateBaseBarrier(ObjectType barrierType) {
    if (!levelDataManager)
        return;
    for (const auto& entry : levelDataManager->defaultLevelObjects)
        levelDataManager->SpawnObject(
            entry.position, std::make_shared<ObjectData>(static_cast<int32_t>(barrierType), 0),
            false, false);
    BatchStillBlocks();
}

Routine GameController::ProtectBaseDelay() {
    ClearBase();
    CreateBaseBarrier(ObjectType::Metal);
    co_await WaitForSeconds{kShovelSeconds};
    ClearBase();
    CreateBaseBarrier(ObjectType::Brick);
}

void GameController::OnBaseDestroyed() {
    baseDestroyed = true;
    canContinue = false;
    OnGameOver(false);
}

void GameController::OnGameOver(bool isWinner) {
    if (resultShown_)
        return;
    if (!isWinner) {
        if (gameState == GameState::GameOver)
            return;
        if (gameState == GameState::LevelComplete) {
            // Any loss before the win's menu is up undoes the win: the base hit, and the tank's
            // last life lost after the last enemy went down.
            StopRoutine("ShowLevelCompleteMenu");
            if (Screen() && Screen()->hideEndMenuImmediate)
                Screen()->hideEndMenuImmediate();
        }
        StartRoutine("ShowGameOverMenu", ShowGameOverMenu(kGameOverDelay));
        return;
    }
    if (gameState == GameState::LevelComplete)
        return;
    if (gameState == GameState::GameOver) {
        // The last enemy went down while the loss was on its way: the win stands, unless the
        // base is gone or the loss's menu is already up.
        if (baseDestroyed || !IsRoutineRunning("ShowGameOverMenu") || Time::timeScale() == 0)
            return;
        StopRoutine("ShowGameOverMenu");
    }
    StartRoutine("ShowLevelCompleteMenu", ShowLevelCompleteMenu());
}

Routine GameController::ShowGameOverMenu(float delay) {
    gameState = GameState::GameOver;
    co_await WaitForSecondsRealtime{delay};
    UIContoller* ui = Screen();
    if (ui && ui->ingameMenu)
        ui->ingameMenu->Hide();
    bool offer = canContinue;
    if (canContinue) {
        canContinue = false;
        if (ui && ui->continueMenu)
            ui->continueMenu->Show();
    } else {
        resultShown_ = true;
        if (ui && ui->showEndMenu)
            ui->showEndMenu(false);
    }
    Time::SetTimeScale(0);
    StopLoops();
    if (SoundManager* s = SoundManager::Instance)
        s->PlaySound(s->loseSound);
    if (onBattleEvent)
        onBattleEvent(offer ? "continue" : "loss");
}

Routine GameController::ShowLevelCompleteMenu() {
    gameState = GameState::LevelComplete;
    co_await WaitForSecondsRealtime{kLevelCompleteDelay};
    UIContoller* ui = Screen();
    if (ui && ui->ingameMenu)
        ui->ingameMenu->Hide();
    resultShown_ = true;
    if (ui && ui->showEndMenu)
        ui->showEndMenu(true);
    Time::SetTimeScale(0);
    StopLoops();
    if (SoundManager* s = SoundManager::Instance)
        s->PlaySound(s->winSound);
    if (!onlineLevel && !levelName.empty() && !IOHelper::isLevelReadyToUpload(levelName)) {
        IOHelper::SetLevelReadyToUpload(levelName, true);
        Log::Info("Level ", levelName, " is ready to upload");
        if (UIEditorNotification::Instance)
            UIEditorNotification::Instance->Show(UIEditorNotification::NTF_UPLOAD_LEVEL_AVAILABLE,
                                                 UIEditorNotification::NotificationType::Positive);
    }
    if (onBattleEvent)
        onBattleEvent("win");
    co_await WaitForSecondsRealtime{ui ? ui->endMenuFadeSpeed : 0.2f};
    if (InAppReviewController* review = InAppReviewController::Instance)
        if (review->canShowRequest())
            review->ShowReviewRequest();
}

void GameController::ContinueGame() {
    Click();
    Time::SetTimeScale(1);
    UIContoller* ui = Screen();
    if (ui && ui->continueMenu)
        ui->continueMenu->HideImmediate();
    if (PlayerController* p = PlayerController::Instance) {
        p->lives = 3;
        if (ui)
            ui->SetLives(3);
        p->RestoreTank(0);
    }
    if (ui && ui->ingameMenu)
        ui->ingameMenu->Show();
    gameState = GameState::Playing;
}

void GameController::ContinueCancel() {
    StartRoutine("ShowGameOverMenu", ShowGameOverMenu(0.3f));
}

void GameController::SetPaused(bool paused) {
    if (gameState != GameState::Playing && gameState != GameState::Paused)
        return;
    Click();
    UIContoller* ui = Screen();
    gameState = paused ? GameState::Paused : GameState::Playing;
    if (ui && ui->ingameMenu)
        paused ? ui->ingameMenu->HideImmediate() : ui->ingameMenu->ShowImmediate();
    if (ui && ui->pauseMenu)
        paused ? ui->pauseMenu->ShowImmediate() : ui->pauseMenu->HideImmediate();
    if (SoundManager::Instance)
        SoundManager::Instance->SetMuteLoopingSounds(paused);
    Time::SetTimeScale(paused ? 0.0f : 1.0f);
}

void GameController::Leave(const char* sceneName) {
    Click();
    Time::SetTimeScale(1);
    gameState = GameState::GameOver;
    if (onBattleEvent)
        onBattleEvent("exit");
    if (SceneLoader::Instance)
        SceneLoader::Instance->Load(sceneName);
}

void GameController::ExitToMenu() {
    Leave(SceneLoader::MENU_SCENE);
}
void GameController::Restart() {
    Leave(SceneLoader::GAME_SCENE);
}
void GameController::ExitToLevelEditor() {
    if (!onlineLevel)
        Leave(SceneLoader::LEVEL_EDITOR);
}

void GameController::OpenList(BaseMenu* currentMenu, UIMenu* list, std::function<void()>* onBack) {
    Click();
    if (currentMenu)
        currentMenu->Hide();
    if (onLevelListShown)
        onLevelListShown(true);
    *onBack = [this, currentMenu] {
        if (onLevelListShown)
            onLevelListShown(false);
        if (currentMenu)
            currentMenu->Show();
        // The lists run the clock; the battle behind the end menu stays frozen.
        Time::SetTimeScale(0);
    };
    if (list)
        list->Show();
}

void GameController::ShowSearchLevelsMenu(BaseMenu* currentMenu) {
    SearchLevelsMenu* browser = SearchLevelsMenu::Instance;
    if (!browser)
        return;
    online::CDSMain* cds = online::CDSMain::Instance;
    if (cds && cds->isLoggedIn()) {
        OpenList(currentMenu, browser, &browser->onBackButtonPressed);
        return;
    }
    // Not signed in: the sign-in screens first, the browser once signed in.
    OpenList(currentMenu, nullptr, &browser->onBackButtonPressed);
    if (online::CDSAuth::Instance)
        online::CDSAuth::Instance->SetRedirectMenu(browser);
    if (CDSUIMenuManager::Instance && CDSUIMenuManager::Instance->authMethodSelectionMenu)
        CDSUIMenuManager::Instance->authMethodSelectionMenu->Show();
}

void GameController::ShowOwnLevelsMenu(BaseMenu* currentMenu) {
    if (OwnLevelsMenu* own = OwnLevelsMenu::Instance)
        OpenList(currentMenu, own, &own->onBackButtonPressed);
}

void GameController::ShowDownloadedLevelsMenu(BaseMenu* currentMenu) {
    if (DownloadedLevelsMenu* kept = DownloadedLevelsMenu::Instance)
        OpenList(currentMenu, kept, &kept->onBackButtonPressed);
}

}  // namespace vh
