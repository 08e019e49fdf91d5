#include "battle/battle_layers.h"

#include "engine/physics/layers.h"

namespace vh {

void BattleLayers::Define() {
    Layers::Define(kObstacles, "Obstacles");
    Layers::Define(kEnemy, "Enemy");
    Layers::Define(kPlayer, "Player");
    Layers::Define(kPlayerBullet, "PlayerBullet");
    Layers::Define(kEnemyBullet, "EnemyBullet");
    Layers::Define(kBonus, "Bonus");
    Layers::IgnoreCollision(kPlayerBullet, kPlayer);
    Layers::IgnoreCollision(kPlayerBullet, kPlayerBullet);
    Layers::IgnoreCollision(kEnemyBullet, kEnemy);
    Layers::IgnoreCollision(kEnemyBullet, kEnemyBullet);
    for (int l : {kPlayerBullet, kEnemyBullet, kObstacles, kEnemy})
        Layers::IgnoreCollision(kBonus, l);
}

}  // namespace vh
