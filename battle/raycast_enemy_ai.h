#pragma once
// RaycastEnemyAI: an enemy tank that roams by feeling its way with short rays. Each probe casts
// two parallel rays (halfWidth to either side) raycastDistance from the tank's centre, a little
// above the ground so that low water stops it as well as walls; trigger volumes (forest, ice)
// are looked through. A probe scores 0 when something that cannot be shot away is in the way
// (metal, water, the bounds, the base, a tank), 1 for bricks on the first ray, 2 for open. The
// tank prefers open ways, drives into bricks rather than into anything else, turns into side
// passages now and then, and fires straight ahead whenever its fire delay has passed.
//
// Directions are relative to the tank: forward is where it faces (moveDirection), right its
// right side; the tank turns at once. Speeds: velocity = direction x moveSpeed x the fixed step
// (100 gives 2 cells a second). Every delay runs in game time. A Clock freezes the tank
// (SetPaused): its delays are cut short and start afresh on release; a tank made during a Clock
// is frozen before it is armed, so the delays it starts then run on through the Clock.
//
// Two mends keep a roaming tank from sticking for good: a tank that turns onto the other axis
// lines up with the half-cell grid where it fits (so its body fits the lane its rays saw as
// open), and a tank that has pushed without moving for a while picks another way. Only what its
// shots would meet excuses a tank that gets nowhere: the base it is shooting at, or for longer a
// brick in its line of fire; a brick or the base touched only beside that line does not.

#include <cstdint>

#include "battle/enemy_tank.h"
#include "engine/physics/layers.h"

namespace vh {

class MeshRenderer;
class Rigidbody;

class RaycastEnemyAI : public EnemyTank {
  public:
    float moveSpeed = 100;
    float rotationSpeed = 10;  // declared; tanks turn at once
    float minFireDelay = 2, maxFireDelay = 6;
    LayerMask obstaclesLayerMask;
    float bulletSpeed = 350;
    Vec3 bulletStartPoint{0, 0.5f, 0.62f};  // the muzzle, in the tank's own frame
    bool canBreakMetal = false;
    Vec3 moveDirection;
    float raycastDistance = 0.55f;
    float halfWidth = 0.4f;
    bool canFire = false;
    bool canGetDirection = true;
    bool canTurnSide = true;
    MeshRenderer* bonusBeacon = nullptr;  // blinks while the tank carries a bonus

    static constexpr float kProbeHeight = 0.05f;   // above the tank's base: low water is hit
    static constexpr float kDirectionDelay = 1.0f;  // after a new direction is chosen
    static constexpr float kMinSideTurnDelay = 3, kMaxSideTurnDelay = 10;
    // No progress for this long while driving counts as stuck; with bricks ahead (which the
    // tank is shooting away) only after the longer time.
    static constexpr float kStuckSeconds = 1.5f, kStuckAtBrickSeconds = 12.0f;
    // Getting no farther than this from where it was counts as no progress.
    static constexpr float kHeldRadius = 0.1f;
    // Half the width of the tank's bullets (the bullet template's box is 0.18 across).
    static constexpr float kShotHalfWidth = 0.09f;

    bool canMove() const { return !isPaused; }

    // Arms the tank. The spawn point's minBaseDelay is not used by a roaming tank.
    virtual void Init(int lives, float speed, float bulletSpeed, float minFireDelay,
                      float minBaseDelay, bool canBreakMetal);
    void SetPaused(bool paused) override;
    void ActivateBonus() { hasBonus = true; }

    // 0 blocked, 1 bricks on the first ray, 2 open (see the class comment).
    int16_t getDirectionPriority(Vec3 origin, Vec3 shift, Vec3 direction, float distance) const;
    // An open way, else a way into bricks, else any of the four.
    Vec3 getRandomDirection();
    void MoveRandomly();
    void RotateToDirection(Vec3 direction);
    void Fire();

  protected:
    void Awake() override;
    void FixedUpdate() override;
    void Update() override;
    void OnDestroyed() override;
    // One physics step of driving; AdvancedEnemyAI chooses between roaming and a path.
    virtual void Move() { MoveRandomly(); }
    // After a release from a freeze, once the delays have started afresh.
    virtual void OnReleased() {}
    // The tank pushed without getting anywhere for a while.
    virtual void OnStuck();

    // Stores the arming values (maxFireDelay = minFireDelay + 1) and finds the body.
    void Store(int lives, float speed, float bulletSpeed, float minFireDelay, bool canBreakMetal);
    void SetVelocity(Vec3 direction);
    void StartFireDelay();
    void StartDirectionDelay();
    void StartSideTurnDelay();
    // The grid axis nearest to `v` on the ground plane (zero for zero).
    static Vec3 DominantAxis(Vec3 v);
    // Faces `direction` and, turning across, lines up with the half-cell grid where it fits.
    void TurnTo(Vec3 direction);
    Rigidbody* body_ = nullptr;

  private:
    // What the tank's shots would meet within reach of its hull: 2 the base, 1 a brick, 0
    // anything else or nothing.
    int ShotKind() const;
    void TrySideTurn();
    Routine FireDelay(float seconds);
    Routine DirectionDelay();
    Routine SideTurnDelay(float seconds);
    bool drove_ = false;
    Vec3 heldAt_;  // where the tank last got anywhere
    float stuckSeconds_ = 0;
    bool shootingBrick_ = false;  // held with a brick in the line of fire at the last check
};

}  // namespace vh
