#pragma once
// EnemyTank: an enemy tank as the battle sees it: its lives, its reward, whether it carries a
// bonus, and whether a Clock holds it still. Hurt takes lives; at none left the tank is
// destroyed: it counts down the enemies left, scores its reward, drops its bonus, explodes, and
// stays present (hidden, without collider) for two seconds before it is removed. The enemies'
// own driving and firing build on this class.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class EnemyTank : public Component {
  public:
    int lives = 1;
    int reward = 100;
    bool hasBonus = false;
    bool isAlive = true;
    bool isPaused = false;
    static constexpr float kWreckSeconds = 2.0f;

    void Hurt(int power);
    void SetPaused(bool paused) { isPaused = paused; }

  private:
    Routine RemoveLater();
};

}  // namespace vh
