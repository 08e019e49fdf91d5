#include "battle/player_controller.h"

#include <cmath>

#include "battle/battle_layers.h"
#include "battle/bonus.h"
#include "battle/bullet.h"
#include "battle/game_controller.h"
#include "battle/object_pool_manager.h"
#include "battle/ui_controller.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/io/settings_store.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/mesh_renderer.h"
#include "ui/sound_managers.h"

namespace vh {
namespace {

void ShowModel(GameObject* model, bool shown) {
    if (!model)
        return;
    for (auto* r : model->GetComponentsInChildren<MeshRenderer>(true))
        r->SetVisible(shown);
    for (auto* c : model->GetComponentsInChildren<Collider>(true))
        c->SetEnabled(shown);
}

void Play(AudioSource* s) {
    if (SoundManager::Instance)
        SoundManager::Instance->PlaySound(s);
}

}  // namespace

void PlayerController::Start() {
    body_ = gameObject().GetComponent<Rigidbody>();
    int stored = startUpgrade >= 0   ? startUpgrade
                 : useStoredUpgrade ? SettingsStore::GetInt(kUpgradePrefKey, 0)
                                    : 0;
    // A stored level from a build with more models, or a damaged store, starts at level 0.
    if (stored < 0 || stored > topLevel())
        stored = 0;
    for (size_t i = 0; i < tanks.size(); ++i)
        if (tanks[i])
            tanks[i]->SetActive(static_cast<int>(i) == stored);
    SetActiveTank(stored);
    Vec3 p = transform().position();
    transform().SetPosition(
        Vec3(static_cast<float>(startCell.x), p.y, static_cast<float>(startCell.z)));
    if (shieldEffect)
        shieldEffect->SetActive(false);
    if (SoundManager* s = SoundManager::Instance)
        Play(s->engineOffSound);
    if (UIContoller::Instance)
        UIContoller::Instance->SetLives(lives);
}

void PlayerController::SetActiveTank(int tankID) {
    if (tankID < 0 || tankID >= static_cast<int>(tanks.size()))
        return;
    if (currentUpgrade >= 0 && currentUpgrade < static_cast<int>(tanks.size()))
        ShowModel(tanks[currentUpgrade], false);
    currentUpgrade = tankID;
    for (size_t i = 0; i < tanks.size(); ++i)
        if (tanks[i])
            tanks[i]->SetActive(static_cast<int>(i) == tankID);
    ShowModel(tanks[tankID], isAlive);
}

BattleControls PlayerController::ReadControls() const {
    if (controls)
        return *controls;
    if (UIContoller* ui = UIContoller::Instance)
        return ui->HeldControls();
    return {};
}

void PlayerController::Steer(Vec3 direction) {
    Vec3 facing = transform().forward();
    bool turnsAcross = std::fabs(Dot(facing, direction)) < 0.5f;
    transform().SetRotation(Quat::LookRotation(direction));
    if (!turnsAcross)
        return;
    // A tank that turns onto the other axis lines up with the half-cell grid, so it slips into a
    // one-cell lane instead of snagging on its corner; only where the lined-up tank fits.
    Vec3 p = transform().position();
    Vec3 snapped = p;
    if (std::fabs(direction.x) > 0.5f)
        snapped.z = RoundHalfEven(p.z * 2.0f) * 0.5f;
    else
        snapped.x = RoundHalfEven(p.x * 2.0f) * 0.5f;
    if (snapped == p)
        return;
    if (auto* world = PhysicsWorld::current()) {
        auto hits = world->OverlapBox(
            snapped + Vec3(0, 0.4f, 0), Vec3(0.44f, 0.3f, 0.44f), Quat::Identity(),
            LayerMask::Of(BattleLayers::kObstacles) | LayerMask::Of(BattleLayers::kEnemy),
            QueryTriggerInteraction::kIgnore);
        if (!hits.empty())
            return;
    }
    transform().SetPosition(snapped);
}

void PlayerController::FixedUpdate() {
    if (!isAlive)
        return;
    GameController* gc = GameController::Instance;
    if (!gc || !gc->isPaused()) {
        BattleControls c = ReadControls();
        if (c.Has(BattleControls::kFire))
            Fire();
        Vec3 dir;
        if (c.Has(BattleControls::kLeft))
            dir = Vec3(-1, 0, 0);
        else if (c.Has(BattleControls::kRight))
            dir = Vec3(1, 0, 0);
        else if (c.Has(BattleControls::kUp))
            dir = Vec3(0, 0, 1);
        else if (c.Has(BattleControls::kDown))
            dir = Vec3(0, 0, -1);
        if (dir != Vec3())
            Steer(dir);
        bodyDirection = dir;
    }
    SoundManager* sound = SoundManager::Instance;
    if (bodyDirection != Vec3()) {
        if (!isMoving) {
            isMoving = true;
            if (sound) {
                if (sound->engineOffSound)
                    sound->engineOffSound->Stop();
                Play(sound->engineOnSound);
            }
        }
        if (body_)
            body_->SetVelocity(bodyDirection * (tankMoveSpeed * Time::fixedDeltaTime()));
        return;
    }
    // On ice a moving tank is pushed on; a stopped one stays stopped, even once what stopped it
    // is gone.
    if (body_ && body_->velocity() != Vec3()) {
        body_->SetVelocity(Vec3());
        if (isOverIce)
            body_->AddForce(transform().forward() * iceForce, ForceMode::kForce);
    }
    if (isMoving) {
        isMoving = false;
        if (sound) {
            if (sound->engineOnSound)
                sound->engineOnSound->Stop();
            Play(sound->engineOffSound);
        }
    }
}

bool PlayerController::Fire() {
    if (!isAlive || !canFire || currentUpgrade < 0 ||
        currentUpgrade >= static_cast<int>(maxBulletsRow.size()) ||
        activeBullets >= maxBulletsRow[currentUpgrade])
        return false;
    ObjectPoolManager* pools = ObjectPoolManager::Instance;
    GameObject* b = pools ? pools->GetObject(ObjectPoolManager::PoolType::PlayerBullet) : nullptr;
    auto* bullet = b ? b->GetComponent<Bullet>() : nullptr;
    if (!bullet)
        return false;
    Vec3 muzzle = currentUpgrade < static_cast<int>(bulletPositions.size())
                      ? bulletPositions[currentUpgrade]
                      : Vec3(0, 0.5f, 0.6f);
    b->transform().SetPositionAndRotation(transform().position() + transform().rotation() * muzzle,
                                          transform().rotation());
    bool top = currentUpgrade >= topLevel();
    bullet->StartMove(currentUpgrade == 0 ? slowBulletSpeed : fastBulletSpeed, top, top);
    if (SoundManager* s = SoundManager::Instance)
        if (audio)
            s->PlayRandomSound(audio, s->shootSoundClips);
    ++activeBullets;
    canFire = false;
    StartRoutine(FireDelay());
    return true;
}

Routine PlayerController::FireDelay() {
    co_await WaitForSeconds{fireDelay};
    canFire = true;
}

void PlayerController::Hurt() {
    if (shieldEnabled || !isAlive)
        return;
    if (currentUpgrade == topLevel() && topLevel() > 0) {
        SetActiveTank(currentUpgrade - 1);
        if (SoundManager* s = SoundManager::Instance)
            Play(s->armorSound);
        return;
    }
    --lives;
    if (UIContoller::Instance)
        UIContoller::Instance->SetLives(lives);
    DestroyTank();
    if (lives < 1) {
        if (GameController::Instance)
            GameController::Instance->OnGameOver(false);
    } else {
        StartRoutine(RespawnDelayed());
    }
    StoreUpgrade();
}

void PlayerController::DestroyTank() {
    isAlive = false;
    isOverIce = false;
    isMoving = false;
    bodyDirection = Vec3();
    if (body_)
        body_->SetVelocity(Vec3());
    Vec3 p = transform().position();
    FXController::ShowEffect(ObjectPoolManager::PoolType::TankExplosion, Vec3(p.x, 0, p.z));
    if (currentUpgrade >= 0 && currentUpgrade < static_cast<int>(tanks.size()))
        ShowModel(tanks[currentUpgrade], false);
    StopSounds();
    if (SoundManager* s = SoundManager::Instance)
        if (audio)
            s->PlayRandomSound(audio, s->explosionSoundClips);
}

void PlayerController::StopSounds() {
    if (SoundManager* s = SoundManager::Instance) {
        if (s->engineOffSound)
            s->engineOffSound->Stop();
        if (s->engineOnSound)
            s->engineOnSound->Stop();
    }
}

void PlayerController::RestoreTank(float) {
    StartRoutine(RespawnDelayed());
}

Routine PlayerController::RespawnDelayed() {
    co_await WaitForSecondsRealtime{kRespawnWait};
    GameController* gc = GameController::Instance;
    if (gc)
        gc->SetFollowCameraEnabled(false);
    if (UIContoller::Instance)
        UIContoller::Instance->BlackIn(kRespawnFade);
    Vec3 p = transform().position();
    transform().SetPositionAndRotation(
        Vec3(static_cast<float>(startCell.x), p.y, static_cast<float>(startCell.z)),
        Quat::Identity());
    co_await WaitForSecondsRealtime{kRespawnFade};
    isAlive = true;
    SetActiveTank(0);
    EnableShield(kRespawnShield);
    if (gc)
        gc->SetFollowCameraEnabled(true);
    if (UIContoller::Instance)
        UIContoller::Instance->BlackOut(kRespawnFade);
    if (SoundManager* s = SoundManager::Instance)
        Play(s->engineOffSound);
}

void PlayerController::Upgrade(bool maxUpgrade) {
    SetActiveTank(maxUpgrade ? topLevel() : currentUpgrade + 1);
    StoreUpgrade();
}

void PlayerController::StoreUpgrade() {
    if (useStoredUpgrade)
        SettingsStore::SetInt(kUpgradePrefKey, currentUpgrade);
}

void PlayerController::EnableShield(float time) {
    StartRoutine(ShieldRoutine(time));
}

Routine PlayerController::ShieldRoutine(float time) {
    shieldEnabled = true;
    if (shieldEffect)
        shieldEffect->SetActive(true);
    co_await WaitForSeconds{time};
    shieldEnabled = false;
    if (shieldEffect)
        shieldEffect->SetActive(false);
}

void PlayerController::OnTriggerEnter(Collider& other) {
    GameObject& o = other.gameObject();
    if (o.CompareTag("Bonus")) {
        if (!isAlive || o.IsDestroyed())
            return;
        auto* bonus = o.GetComponentInParent<Bonus>(true);
        other.SetEnabled(false);
        if (bonus && GameController::Instance)
            GameController::Instance->GetBonus(bonus->type);
        scene().Destroy(bonus ? &bonus->gameObject() : &o);
    } else if (o.CompareTag("Ice")) {
        isOverIce = isAlive;
    }
}

void PlayerController::OnTriggerStay(Collider& other) {
    if (other.gameObject().CompareTag("Ice"))
        isOverIce = isAlive;
}

void PlayerController::OnTriggerExit(Collider& other) {
    if (other.gameObject().CompareTag("Ice"))
        isOverIce = false;
}

}  // namespace vh
