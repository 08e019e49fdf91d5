#include "battle/raycast_enemy_ai.h"

#include <cmath>
#include <vector>

#include "battle/battle_layers.h"
#include "battle/bullet.h"
#include "battle/object_pool_manager.h"
#include "engine/core/game_object.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/mesh_renderer.h"

namespace vh {
namespace {

// What a tank's rays and its lane check see: blocks, the level's bounds (default layer), tanks.
LayerMask ProbeLayers() {
    return LayerMask::Of(0) | LayerMask::Of(BattleLayers::kObstacles) |
           LayerMask::Of(BattleLayers::kEnemy) | LayerMask::Of(BattleLayers::kPlayer);
}

bool IsZero(Vec3 v) {
    return v.SqrMagnitude() < 1e-10f;
}

}  // namespace

Vec3 RaycastEnemyAI::DominantAxis(Vec3 v) {
    if (std::fabs(v.x) < 1e-5f && std::fabs(v.z) < 1e-5f)
        return Vec3();
    if (std::fabs(v.x) >= std::fabs(v.z))
        return Vec3(v.x > 0 ? 1.0f : -1.0f, 0, 0);
    return Vec3(0, 0, v.z > 0 ? 1.0f : -1.0f);
}

void RaycastEnemyAI::Awake() {
    body_ = gameObject().GetComponent<Rigidbody>();
    obstaclesLayerMask = ProbeLayers();
}

void RaycastEnemyAI::Store(int lives_, float speed, float bulletSpeed_, float minFireDelay_,
                           bool canBreakMetal_) {
    lives = lives_;
    moveSpeed = speed;
    bulletSpeed = bulletSpeed_;
    minFireDelay = minFireDelay_;
    maxFireDelay = minFireDelay_ + 1;
    canBreakMetal = canBreakMetal_;
    body_ = gameObject().GetComponent<Rigidbody>();
}

void RaycastEnemyAI::Init(int lives_, float speed, float bulletSpeed_, float minFireDelay_,
                          float, bool canBreakMetal_) {
    Store(lives_, speed, bulletSpeed_, minFireDelay_, canBreakMetal_);
    obstaclesLayerMask = ProbeLayers();
    TurnTo(getRandomDirection());
    StartFireDelay();
    if (lives > 2 && Random::Range(0, 2) == 1)
        hasBonus = true;
    isAlive = true;
}

int16_t RaycastEnemyAI::getDirectionPriority(Vec3 origin, Vec3 shift, Vec3 direction,
                                             float distance) const {
    Vec3 o = origin + Vec3(0, kProbeHeight, 0);
    RaycastHit hit;
    int16_t candidate = 2;
    if (Physics::Raycast(o + shift, direction, &hit, distance, obstaclesLayerMask,
                         QueryTriggerInteraction::kIgnore) &&
        hit.collider) {
        if (!hit.collider->gameObject().CompareTag("Brick"))
            return 0;
        candidate = 1;
    }
    if (Physics::Raycast(o - shift, direction, &hit, distance, obstaclesLayerMask,
                         QueryTriggerInteraction::kIgnore) &&
        hit.collider && !hit.collider->gameObject().CompareTag("Brick"))
        return 0;
    return candidate;
}

Vec3 RaycastEnemyAI::getRandomDirection() {
    Vec3 p = transform().position();
    Vec3 forward = transform().forward(), right = transform().right();
    forward.y = right.y = 0;
    const Vec3 dirs[4] = {forward, -forward, right, -right};
    std::vector<Vec3> open, bricks;
    for (int i = 0; i < 4; ++i) {
        Vec3 shift = (i < 2 ? right : forward) * halfWidth;
        int16_t score = getDirectionPriority(p, shift, dirs[i], raycastDistance);
        if (score == 2)
            open.push_back(dirs[i]);
        else if (score == 1)
            bricks.push_back(dirs[i]);
    }
    if (!open.empty())
        return open[static_cast<size_t>(Random::Range(0, static_cast<int>(open.size())))];
    if (!bricks.empty())
        return bricks[static_cast<size_t>(Random::Range(0, static_cast<int>(bricks.size())))];
    return dirs[Random::Range(1, 5) - 1];
}

void RaycastEnemyAI::SetVelocity(Vec3 direction) {
    Vec3 v = IsZero(direction) ? Vec3() : direction.Normalized() * (moveSpeed * Time::fixedDeltaTime());
    if (body_)
        body_->SetVelocity(v);
    drove_ = !IsZero(v);
}

void RaycastEnemyAI::MoveRandomly() {
    if (!IsZero(moveDirection) &&
        getDirectionPriority(transform().position(), transform().right() * halfWidth,
                             moveDirection, raycastDistance) > 0) {
        SetVelocity(moveDirection);
        TrySideTurn();
        return;
    }
    // Blocked: stand while the next way is chosen (a tank left pushing on would slide on).
    SetVelocity(Vec3());
    if (!canGetDirection)
        return;
    TurnTo(getRandomDirection());
    StartDirectionDelay();
}

void RaycastEnemyAI::TrySideTurn() {
    if (!canTurnSide)
        return;
    if (Random::Range(0, 2) == 1) {
        Vec3 p = transform().position();
        Vec3 shift = transform().forward() * halfWidth;
        Vec3 right = transform().right();
        right.y = 0;
        int16_t r = getDirectionPriority(p, shift, right, raycastDistance);
        int16_t l = getDirectionPriority(p, shift, -right, raycastDistance);
        if (r == 0 && l == 0)
            return;  // no side passage: try again next step
        TurnTo(r > l ? right : -right);
    }
    StartSideTurnDelay();
}

void RaycastEnemyAI::OnStuck() {
    // Another way than the one that got nowhere, open first, then bricks, then any.
    Vec3 p = transform().position();
    Vec3 forward = transform().forward(), right = transform().right();
    forward.y = right.y = 0;
    const Vec3 dirs[3] = {-forward, right, -right};
    std::vector<Vec3> open, bricks;
    for (int i = 0; i < 3; ++i) {
        Vec3 shift = (i == 0 ? right : forward) * halfWidth;
        int16_t score = getDirectionPriority(p, shift, dirs[i], raycastDistance);
        if (score == 2)
            open.push_back(dirs[i]);
        else if (score == 1)
            bricks.push_back(dirs[i]);
    }
    const std::vector<Vec3>& from = !open.empty() ? open : bricks;
    Vec3 next = from.empty() ? dirs[Random::Range(0, 3)]
                             : from[static_cast<size_t>(Random::Range(0, static_cast<int>(from.size())))];
    TurnTo(next);
    StartDirectionDelay();
}

void RaycastEnemyAI::RotateToDirection(Vec3 direction) {
    Vec3 axis = DominantAxis(direction);
    if (!IsZero(axis))
        transform().SetRotation(Quat::LookRotation(axis));
}

void RaycastEnemyAI::TurnTo(Vec3 direction) {
    Vec3 axis = DominantAxis(direction);
    if (IsZero(axis))
        return;
    bool across = std::fabs(Dot(transform().forward(), axis)) < 0.5f;
    moveDirection = axis;
    RotateToDirection(axis);
    if (!across)
        return;
    // Line up with the half-cell grid across the new way, where the tank fits there.
    Vec3 p = transform().position();
    Vec3 snapped = p;
    if (std::fabs(axis.x) > 0.5f)
        snapped.z = RoundHalfEven(p.z * 2.0f) * 0.5f;
    else
        snapped.x = RoundHalfEven(p.x * 2.0f) * 0.5f;
    if (snapped == p)
        return;
    for (Collider* c : Physics::OverlapBox(snapped + Vec3(0, 0.4f, 0), Vec3(0.44f, 0.3f, 0.44f),
                                           Quat::Identity(), obstaclesLayerMask,
                                           QueryTriggerInteraction::kIgnore))
        if (&c->gameObject() != &gameObject() &&
            !c->transform().IsChildOf(transform()))
            return;
    transform().SetPosition(snapped);
}

void RaycastEnemyAI::Update() {
    if (!isAlive)
        return;
    if (!IsZero(moveDirection))
        RotateToDirection(moveDirection);
    if (bonusBeacon)
        bonusBeacon->SetVisible(hasBonus && std::fmod(Time::time(), 0.5) < 0.25);
}

void RaycastEnemyAI::FixedUpdate() {
    if (!isAlive || isPaused)
        return;
    Vec3 p = transform().position();
    if (drove_ && moveSpeed > 0) {
        // Progress is measured from where the tank was last seen getting anywhere, so a tank
        // that only rocks to and fro (two tanks pushing at each other) counts as held too.
        float dt = Time::fixedDeltaTime();
        Vec3 moved = p - heldAt_;
        moved.y = 0;
        if (moved.Magnitude() < kHeldRadius) {
            stuckSeconds_ += dt;
        } else {
            stuckSeconds_ = 0;
            heldAt_ = p;
            shootingBrick_ = false;
        }
        if (stuckSeconds_ >= kStuckSeconds) {
            // Pushing against the base is the point of the drive, and bricks in the line of
            // fire are being shot away; anything else that holds the tank this long (bricks
            // beside the line of fire among it) will go on holding it, so the tank turns away.
            // Without the turn-away, tanks that meet head-on push at each other for good (their
            // shots fly through one another): the battle of tests/battle/fixtures/held_tanks
            // (the training ground, seed 58, a player who stands still) never ends, three tanks
            // jammed beside the base from 26 s on; with it, the battle is lost at 30 s.
            int ahead = ShotKind();
            if (ahead == 2 || (ahead == 0 && shootingBrick_)) {
                // At the base, or the brick it was shooting has just gone: let it drive on.
                stuckSeconds_ = 0;
                shootingBrick_ = false;
            } else if (ahead == 0 || stuckSeconds_ >= kStuckAtBrickSeconds) {
                stuckSeconds_ = 0;
                shootingBrick_ = false;
                OnStuck();
            } else {
                shootingBrick_ = true;
            }
        }
    } else {
        stuckSeconds_ = 0;
        heldAt_ = p;
        shootingBrick_ = false;
    }
    drove_ = false;
    Move();
    if (canFire && isAlive && !isPaused)
        Fire();
}

int RaycastEnemyAI::ShotKind() const {
    // A box as wide as a bullet, swept from the tank's centre at the muzzle's height: what a
    // shot fired now would meet first, within reach of the hull. The side rays may touch a
    // brick or the base that the shots fly past.
    Vec3 from = transform().position() + Vec3(0, bulletStartPoint.y, 0);
    RaycastHit hit;
    if (!Physics::BoxCast(from, Vec3(kShotHalfWidth, 0.1f, kShotHalfWidth), transform().forward(),
                          &hit, transform().rotation(), raycastDistance, obstaclesLayerMask,
                          QueryTriggerInteraction::kIgnore) ||
        !hit.collider)
        return 0;
    GameObject& g = hit.collider->gameObject();
    if (g.CompareTag("Eagle"))
        return 2;
    return g.CompareTag("Brick") ? 1 : 0;
}

void RaycastEnemyAI::Fire() {
    ObjectPoolManager* pools = ObjectPoolManager::Instance;
    GameObject* b = pools ? pools->GetObject(ObjectPoolManager::PoolType::EnemyBullet) : nullptr;
    auto* bullet = b ? b->GetComponent<Bullet>() : nullptr;
    if (!bullet)
        return;
    Vec3 muzzle = transform().position() + transform().rotation() * bulletStartPoint;
    b->transform().SetPositionAndRotation(muzzle, transform().rotation());
    if (bulletSpeed > 100)
        bulletSpeed = std::min(bulletSpeed / 50.0f, 8.0f);
    bullet->StartMove(bulletSpeed, canBreakMetal);
    FXController::ShowEffect(ObjectPoolManager::PoolType::MuzzleFlash, muzzle);
    StartFireDelay();
}

void RaycastEnemyAI::StartFireDelay() {
    canFire = false;
    StopRoutine("FireDelay");
    StartRoutine("FireDelay", FireDelay(Random::Range(minFireDelay, maxFireDelay)));
}

Routine RaycastEnemyAI::FireDelay(float seconds) {
    co_await WaitForSeconds{seconds};
    canFire = true;
}

void RaycastEnemyAI::StartDirectionDelay() {
    canGetDirection = false;
    StopRoutine("DirectionDelay");
    StartRoutine("DirectionDelay", DirectionDelay());
}

Routine RaycastEnemyAI::DirectionDelay() {
    co_await WaitForSeconds{kDirectionDelay};
    canGetDirection = true;
}

void RaycastEnemyAI::StartSideTurnDelay() {
    canTurnSide = false;
    StopRoutine("SideTurnDelay");
    StartRoutine("SideTurnDelay",
                 SideTurnDelay(Random::Range(kMinSideTurnDelay, kMaxSideTurnDelay)));
}

Routine RaycastEnemyAI::SideTurnDelay(float seconds) {
    co_await WaitForSeconds{seconds};
    canTurnSide = true;
}

void RaycastEnemyAI::SetPaused(bool paused) {
    isPaused = paused;
    if (!isAlive)
        return;  // a wreck's removal must go on
    if (paused) {
        StopAllRoutines();
        if (body_)
            body_->SetVelocity(Vec3());
        drove_ = false;
        return;
    }
    // Delays the freeze cut short start afresh; one still running (started while frozen, by a
    // tank made during a Clock) goes on.
    if (!canFire && !IsRoutineRunning("FireDelay"))
        StartFireDelay();
    if (!canTurnSide && !IsRoutineRunning("SideTurnDelay"))
        StartSideTurnDelay();
    if (!canGetDirection && !IsRoutineRunning("DirectionDelay"))
        StartDirectionDelay();
    OnReleased();
}

void RaycastEnemyAI::OnDestroyed() {
    if (body_)
        body_->SetVelocity(Vec3());
    drove_ = false;
}

}  // namespace vh
