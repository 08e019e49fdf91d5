#pragma once
// HostileGunner: a test fixture that stands in for enemies that fire: every `period` seconds of
// game time it sends an enemy bullet at the player's tank from `range` cells up the field, so a
// battle loses its lives (the shield after each respawn takes the shots meanwhile).
#include "battle/bullet.h"
#include "battle/object_pool_manager.h"
#include "battle/player_controller.h"
#include "engine/core/component.h"
#include "engine/core/game_object.h"
#include "engine/core/single_instance.h"

namespace vh::test {

class HostileGunner : public Component, public SingleInstance<HostileGunner> {
  public:
    float period = 1.5f;
    float firstShot = 1.0f;
    float range = 1.6f;
    int shots = 0;

  protected:
    void Start() override { StartRoutine(Fire()); }

  private:
    Routine Fire() {
        co_await WaitForSeconds{firstShot};
        for (;;) {
            PlayerController* p = PlayerController::Instance;
            ObjectPoolManager* pools = ObjectPoolManager::Instance;
            if (p && pools && p->isAlive && !p->shieldEnabled) {
                if (GameObject* b = pools->GetObject(ObjectPoolManager::PoolType::EnemyBullet)) {
                    Vec3 at = p->transform().position() + Vec3(0, 0.5f, range);
                    b->transform().SetPositionAndRotation(at, Quat::Euler(0, 180, 0));
                    b->GetComponent<Bullet>()->StartMove(12, false);
                    ++shots;
                }
            }
            co_await WaitForSeconds{period};
        }
    }
};

}  // namespace vh::test
