#pragma once
// PlayerController: the player's tank. It drives along the four world axes (whichever camera
// is active), turns at once, slides on for a moment on ice, fires within the limits of its
// level, collects bonuses by touching them, and takes hits: a hit costs the top level its
// armour and any other level a life; a lost life is followed by a respawn at the start cell
// behind a short black fade, with a three-second shield.
//
// Four levels, 0 to 3, each its own model (tanks[level]); the level the next battle starts with
// is stored under "upgrade". The controls are read at the start of every fixed step (0.02 s),
// so a battle played from recorded controls replays exactly. Units: world units per cell, x
// across, z up the field, y height; speeds in world units per second.

#include <vector>

#include "battle/control_button.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "level/level_cell.h"

namespace vh {

class AudioSource;
class Collider;
class GameController;
class GameObject;
class Rigidbody;
class SoundManager;

class PlayerController : public Component, public SingleInstance<PlayerController> {
  public:
    static constexpr const char* kUpgradePrefKey = "upgrade";

    std::vector<GameObject*> tanks;  // one model per level
    std::vector<Vec3> bulletPositions = {
        {0, 0.5f, 0.6f}, {0, 0.5f, 0.6f}, {0, 0.5f, 0.6f}, {0, 0.5f, 0.6f}};  // muzzles, local
    GameObject* shieldEffect = nullptr;
    int currentUpgrade = 0;
    Vec3 bodyDirection;
    int lives = 3;
    float tankMoveSpeed = 150;  // x the fixed step: 3 cells per second
    float slowBulletSpeed = 9;
    float fastBulletSpeed = 13;
    float iceForce = 80;  // keeps a glide of 1.6 cells per second on ice
    float fireDelay = 0.5f;
    bool isAlive = true;
    bool canFire = true;
    bool isMoving = false;
    int activeBullets = 0;
    std::vector<int> maxBulletsRow = {1, 1, 2, 2};
    bool isOverIce = false;
    bool shieldEnabled = false;
    LevelCell startCell{-2, 0};
    // Off for headless battles, which must not depend on or change what earlier runs stored.
    bool useStoredUpgrade = true;
    // The tank level to start at instead of the stored one (a replay's); -1 for the stored.
    int startUpgrade = -1;

    AudioSource* audio = nullptr;  // the tank's own source: shots, its explosion
    // When set, the controls come from here instead of the screen's buttons.
    const BattleControls* controls = nullptr;

    void Hurt();
    void DecreaseActiveBullets() { activeBullets = activeBullets > 0 ? activeBullets - 1 : 0; }
    void Upgrade(bool maxUpgrade);
    void EnableShield(float time);
    void RestoreTank(float delay);
    void StopSounds();
    void SetActiveTank(int tankID);
    bool Fire();
    int topLevel() const { return static_cast<int>(tanks.size()) - 1; }
    // Real seconds from destruction to the respawned tank.
    static constexpr float kRespawnWait = 1.0f, kRespawnFade = 0.2f, kRespawnShield = 3.0f;

    void OnTriggerEnter(Collider& other) override;
    void OnTriggerStay(Collider& other) override;
    void OnTriggerExit(Collider& other) override;

  protected:
    void Start() override;
    void FixedUpdate() override;

  private:
    BattleControls ReadControls() const;
    void Steer(Vec3 direction);
    void DestroyTank();
    void StoreUpgrade();
    Routine FireDelay();
    Routine ShieldRoutine(float time);
    Routine RespawnDelayed();
    Rigidbody* body_ = nullptr;
};

}  // namespace vh
