#pragma once
// EnemyTank: an enemy tank as the battle sees it: its lives, its reward, whether it carries a
// bonus, and whether a Clock holds it still (isPaused). Hurt takes lives; at none left the tank
// is destroyed: it drops its bonus, stops its routines, counts down the enemies left, scores its
// reward, explodes, and stays present (hidden, without collider) for two seconds before it is
// removed. The battle finds enemies as EnemyTank components; the driving and firing of the tanks
// the spawn points make (RaycastEnemyAI, AdvancedEnemyAI) build on this class.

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
    // Freezes or releases the tank. A destroyed tank only notes the flag: its removal goes on.
    virtual void SetPaused(bool paused) { isPaused = paused; }

  protected:
    // Called once the tank is destroyed, after its routines were stopped.
    virtual void OnDestroyed() {}

  private:
    Routine RemoveLater();
};

}  // namespace vh
