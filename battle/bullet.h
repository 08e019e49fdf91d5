#pragma once
// Bullet: a pooled projectile. It flies straight along its forward axis at moveSpeed world
// units per second of game time, moved once per fixed step, and ends after lifeTime seconds or
// at the first thing that stops it. What it meets is decided by the other collider's tag:
// a brick goes whole, with every brick across the bullet's width (BrickDamage); metal goes
// likewise, only for a bullet that may break metal; tanks of the other side are hurt, the base
// is destroyed by any bullet, a player's bullet and an enemy's cancel each other, the level's
// bounds stop it; forest, water, ice and bonuses do not.
//
// target: Enemy on the player's bullets, Player on the enemies'. An ended bullet is gone at once,
// so it ignores whatever else it touches in the same step: one bullet does one hit. A bullet of
// the player's top level lingers instead: ended (no longer counted in flight, hidden), it flies
// on for kLingerSeconds of game time and still hits what it meets, so it also clears the block
// just behind the first one it hit.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class Collider;
class MeshRenderer;
class Rigidbody;

class Bullet : public Component {
  public:
    enum class Target : int { Player = 0, Enemy = 1 };

    float lifeTime = 5;
    Target target = Target::Enemy;
    float halfWidth = 0.5f;  // half the reach across the flight: the blocks it takes out
    bool isAlive = false;
    bool canBreakMetal = false;
    float moveSpeed = 0;

    static constexpr float kLingerSeconds = 0.1f;

    // Starts a flight from the bullet's current pose; `lingers` for the player's top level.
    void StartMove(float speed, bool breaksMetal, bool lingers = false);
    // Ends the flight (once; further calls do nothing).
    void DestroyBullet();
    float elapsed() const { return elapsed_; }

    void OnTriggerEnter(Collider& other) override;

  protected:
    void Awake() override;
    void FixedUpdate() override;

  private:
    void HitBlocks(Collider& origin, const char* tag);
    void Deactivate();
    Rigidbody* body_ = nullptr;
    MeshRenderer* rend_ = nullptr;
    float elapsed_ = 0;
    bool lingers_ = false;
    float lingerLeft_ = 0;  // game seconds an ended, lingering bullet flies on
};

}  // namespace vh
