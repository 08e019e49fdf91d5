#pragma once
// Bonus: a pickup left by a destroyed enemy. It floats up and down over its spot and is removed
// after lifeTime seconds of game time unless the player's tank touches it first (which applies
// its effect through the battle controller). Both the floating and the lifetime run on game
// time, so a paused battle keeps the bonus where it is. Its look is a BonusLook.

#include "engine/core/component.h"

namespace vh {

class Bonus : public Component {
  public:
    enum class Type : int {
        Star = 0,
        Bomb = 1,
        Life = 2,
        Clock = 3,
        Pistol = 4,
        Shield = 5,
        Shovel = 6
    };
    static constexpr int kTypeCount = 7;

    Type type = Type::Star;
    float lifeTime = 15;
    float duration = 1;   // one float up and down, seconds
    float offset = 0.3f;  // how high it floats

  protected:
    void Start() override;
    void Update() override;

  private:
    float baseY_ = 0;
    float age_ = 0;
};

}  // namespace vh
