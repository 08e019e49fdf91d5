#pragma once
// AdvancedEnemyAI: the enemy tank the spawn points make. It roams as a RaycastEnemyAI; after a
// random delay (the spawn point's target delay d: between d and d + 5 seconds of game time) it
// asks the path grid for the cheapest way to its target, the player's base or the player's tank,
// and drives along it cell by cell, firing as it goes (so bricks on the way are shot away and
// the target is hit once the tank stands in front of it). A path that ends, fails or gets the
// tank nowhere sends it back to roaming with a new delay.
//
// Path points come from the grid at the grid's height and are driven to at the tank's own
// height. A tank standing off the lane to its next point (more than kOffLane beside it) first
// drives across to the lane, so it faces the way it goes. A tank following the base keeps the
// path it planned to its end: a block placed on it (the Shovel's barrier) is pushed against and
// shot at, and a wall broken since opens no shorter way until the tank plans again. A tank
// after the player's tank plans again at every cell. A Clock's release starts a roaming tank's
// delay afresh, unless that delay was started during the Clock and still runs.

#include <vector>

#include "battle/raycast_enemy_ai.h"

namespace vh {

class Transform;

class AdvancedEnemyAI : public RaycastEnemyAI {
  public:
    enum class Target : int { Base = 0, Player = 1 };

    float minTimeBeforeFollowTarget = 20, maxTimeBeforeFollowTarget = 30;
    Target target = Target::Base;
    bool canGetMovePoint = true;  // declared; the rules do not use it
    std::vector<Vec3> path;
    int currentPointID = 0;
    Vec3 movePoint{-1, 0, 0};
    Transform* playerTank = nullptr;
    Transform* playerBase = nullptr;
    bool switchDelayStarted = false;
    bool moveToTarget = false;

    static Vec3 NoPoint() { return {-1, -1, -1}; }
    // How near a path point counts as reached, on the ground plane.
    static constexpr float kReached = 0.05f;
    // How far beside the lane to a path point the tank may stand and still drive straight at it.
    static constexpr float kOffLane = 0.1f;

    void Init(int lives, float speed, float bulletSpeed, float minFireDelay, float minBaseDelay,
              bool canBreakMetal) override;
    // True: plan a path to the target and follow it (roaming again when there is none).
    // False: roam, and go for the target again after a new delay.
    void SetMoveToTarget(bool moveToTarget);
    void MoveAlongPath(bool dynamicTarget, Transform* targetTransform);

  protected:
    void Move() override;
    void OnReleased() override;
    void OnStuck() override;

  private:
    Transform* TargetTransform() const;
    // A path from here to `to` into `path`, its points at the tank's height.
    bool Plan(Vec3 to);
    void StartSwitchDelay();
    Routine SwitchDelay(float seconds);
};

}  // namespace vh
