#pragma once
// BonusLook: what a bonus pickup shows. A dark-rimmed light badge carries the symbol of its
// kind, built of small meshes: a gold star, a black bomb with a lit fuse, a little tank of the
// player's colours (an extra life), a clock face, a pistol, a shield and a shovel. The symbols
// lie flat on the badge so they read from above, and the badge turns to face the active
// camera's view so they stand upright on screen from the chase camera too.
//
// The component animates only the look (the pickup's own object keeps its place, collider and
// floating): the badge pops up when the bonus appears while a soft glow under it flares and
// then breathes gently, and in the last seconds of the bonus's lifetime the badge blinks.
// Everything runs on game time, so a paused battle holds the look still.

#include <vector>

#include "battle/bonus.h"
#include "engine/core/component.h"

namespace vh {

class GameObject;
class MeshRenderer;
class Scene;

class BonusLook : public Component {
  public:
    static constexpr float kPopSeconds = 0.45f;   // the badge's pop when the bonus appears
    static constexpr float kBlinkSeconds = 3.0f;  // the blinking before the bonus goes

    // Builds the look of `type` under `bonus` (a child "Look" with the badge, the symbol and
    // the glow) and adds the component that animates it.
    static BonusLook* Build(Scene& scene, GameObject& bonus, Bonus::Type type);

    GameObject* pivot = nullptr;       // turned to the camera, scaled by the pop
    MeshRenderer* glow = nullptr;      // the soft light under the badge
    std::vector<MeshRenderer*> parts;  // blinked together at the end
    float lifeTime = 15;               // taken from the bonus when it starts

  protected:
    void Start() override;
    void Update() override;

  private:
    float age_ = 0;
};

}  // namespace vh
