#pragma once
// BattleScene: what a shown battle adds to a built one (BattleBuilder): the ground and the
// light, the two cameras (chase behind the tank, top looking down) with their followers, and
// the battle screen on `canvas`: lives, enemies left, score and camera labels, the five hold
// buttons, the pause and camera buttons, the pause menu with the volume slider and the exits,
// the black fade layer, and the layout mode of the on-screen controls (the direction pad, the
// joystick that takes its place under the joystick setting, and fire) opened from the pause
// menu. Keys and a game controller press the same buttons: arrows or WASD
// drive, Space or the pad's A fires, Esc or Start pauses, C or the pad's B switches the camera.

#include <memory>

namespace vh {

class Material;
class Transform;
class Scene;
struct Battle;

struct BattleSceneLooks {
    std::shared_ptr<Material> ground;  // none: a plain grass colour
};

class BattleScene {
  public:
    static void Dress(Scene& scene, Battle& battle, Transform& canvas,
                      const BattleSceneLooks& looks = {});
};

}  // namespace vh
