#include "battle/advanced_enemy_ai.h"

#include <cmath>

#include "ai/ai_pathfinder.h"
#include "battle/player_controller.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/scene.h"

namespace vh {
namespace {

Vec3 Flat(Vec3 v) {
    return Vec3(v.x, 0, v.z);
}

}  // namespace

void AdvancedEnemyAI::Init(int lives_, float speed, float bulletSpeed_, float minFireDelay_,
                           float minBaseDelay, bool canBreakMetal_) {
    Store(lives_, speed, bulletSpeed_, minFireDelay_, canBreakMetal_);
    minTimeBeforeFollowTarget = minBaseDelay;
    maxTimeBeforeFollowTarget = minBaseDelay + 5;
    playerTank = PlayerController::Instance ? &PlayerController::Instance->transform() : nullptr;
    playerBase = nullptr;
    for (GameObject* g : scene().FindGameObjectsWithTag("Eagle")) {
        playerBase = &g->transform();
        break;
    }
    if (lives >= 3 && Random::Range(0, 5) == 1)
        hasBonus = true;
    SetMoveToTarget(false);
    StartFireDelay();
    isAlive = true;
}

Transform* AdvancedEnemyAI::TargetTransform() const {
    return target == Target::Player ? playerTank : playerBase;
}

bool AdvancedEnemyAI::Plan(Vec3 to) {
    AIPathfinder* grid = AIPathfinder::Instance;
    if (!grid)
        return false;
    // The grid answers for targets standing at its own height; tanks stand on the ground.
    if (!grid->getPath(transform().position(), Vec3(to.x, grid->spawnPositionY, to.z), path))
        return false;
    float y = transform().position().y;
    for (Vec3& p : path)
        p.y = y;
    return !path.empty();
}

void AdvancedEnemyAI::SetMoveToTarget(bool follow) {
    moveToTarget = follow;
    if (follow) {
        Transform* t = TargetTransform();
        bool found = t && Plan(t->position());
        if (target == Target::Base)
            Log::Info("PATH IS NULL? ", found ? "False" : "True");
        if (found) {
            currentPointID = 0;
            movePoint = path[0];
            moveDirection = Flat(movePoint - transform().position()).Normalized();
            if (switchDelayStarted)
                StopRoutine("SwitchDelay");
            return;
        }
        // No way there now. Roam and try again after a new delay: a barrier round the base, or
        // a player's tank standing between two cells, may be gone by then.
        SetMoveToTarget(false);
        return;
    }
    TurnTo(getRandomDirection());
    StartSwitchDelay();
}

void AdvancedEnemyAI::StartSwitchDelay() {
    if (switchDelayStarted)
        StopRoutine("SwitchDelay");
    StartRoutine("SwitchDelay",
                 SwitchDelay(Random::Range(minTimeBeforeFollowTarget, maxTimeBeforeFollowTarget)));
}

Routine AdvancedEnemyAI::SwitchDelay(float seconds) {
    switchDelayStarted = true;
    co_await WaitForSeconds{seconds};
    SetMoveToTarget(true);
}

void AdvancedEnemyAI::Move() {
    if (!moveToTarget) {
        MoveRandomly();
        return;
    }
    MoveAlongPath(target == Target::Player, TargetTransform());
}

void AdvancedEnemyAI::MoveAlongPath(bool dynamicTarget, Transform* targetTransform) {
    if (movePoint == NoPoint()) {
        SetMoveToTarget(false);
        return;
    }
    Vec3 to = Flat(movePoint - transform().position());
    if (to.Magnitude() > kReached) {
        // Standing off the lane to the point (a path taken up away from a cell's middle, a tank
        // knocked aside): line up with the lane first. Driving at a slant, the tank would face
        // one way and slide another, its shots flying past what holds it.
        Vec3 along = DominantAxis(to);
        Vec3 across = to - along * Dot(to, along);
        if (across.Magnitude() > kOffLane) {
            moveDirection = across.Normalized();
            SetVelocity(across);
            return;
        }
        if (std::fabs(Dot(moveDirection, along)) < 0.5f)
            moveDirection = to.Normalized();  // lined up: on towards the point
        SetVelocity(to);
        return;
    }
    // The player's tank moves, so a tank after it plans again at every cell it reaches. A tank
    // after the base keeps the path it planned: a block placed or broken since then changes
    // nothing until it plans again, after its next roam.
    size_t next = 0;
    if (dynamicTarget) {
        if (!targetTransform || !Plan(targetTransform->position())) {
            movePoint = NoPoint();
            return;
        }
    } else {
        next = static_cast<size_t>(currentPointID) + 1;
    }
    currentPointID = static_cast<int>(next);
    movePoint = next < path.size() ? path[next] : NoPoint();
    if (movePoint != NoPoint())
        moveDirection = Flat(movePoint - transform().position()).Normalized();
}

void AdvancedEnemyAI::OnReleased() {
    // A freeze stopped the delay before the tank goes for its target: give it a fresh one. One
    // started while frozen (a tank made during a Clock) still runs and goes on.
    if (!moveToTarget && !IsRoutineRunning("SwitchDelay"))
        StartSwitchDelay();
}

void AdvancedEnemyAI::OnStuck() {
    if (moveToTarget) {
        // Pushing without getting anywhere (another tank, a block placed on the path): roam.
        // Pushing on, tanks meeting head-on on their paths hold each other for good (see
        // tests/battle/fixtures/held_tanks).
        SetMoveToTarget(false);
        return;
    }
    RaycastEnemyAI::OnStuck();
}

}  // namespace vh
