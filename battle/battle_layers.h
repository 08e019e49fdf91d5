#pragma once
// BattleLayers: the physics layers of the battle and which of them meet. Blocks lie on
// "Obstacles", the tanks on "Player" and "Enemy", the bullets on "PlayerBullet" and
// "EnemyBullet". A side's bullets pass through its own tanks and through each other; an enemy's
// bullet also passes through the other enemies. Defining them twice is harmless.

namespace vh {

struct BattleLayers {
    static constexpr int kObstacles = 8;
    static constexpr int kEnemy = 9;
    static constexpr int kPlayer = 10;
    static constexpr int kPlayerBullet = 11;
    static constexpr int kEnemyBullet = 12;
    static constexpr int kBonus = 13;

    // Names the layers and sets the collision matrix.
    static void Define();
};

}  // namespace vh
