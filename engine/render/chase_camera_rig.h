#pragma once
// ChaseCameraRig: keeps its object (a camera) behind and above a target, swinging round after
// the target's heading and easing towards its height, and always looking at the target. Runs
// in LateUpdate, after the target has moved for the frame. Angles are about the vertical axis
// in degrees; the rig turns along the shorter arc (350 to 10 degrees goes through 0).

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace vh {

class GameObject;

class ChaseCameraRig : public Component {
  public:
    float distance = 10.0f;        // behind the target, horizontally
    float height = 5.0f;           // above the target
    float heightDamping = 2.0f;    // per second
    float rotationDamping = 3.0f;  // per second
    Vec3 lookOffset{0, 0.5f, 0};   // the point looked at, from the target's position

    // Follows `target` (nullptr stops following) and jumps into place at once.
    void SetTarget(GameObject* target);
    GameObject* target() const { return target_.get(); }
    // One follow step over `dt` seconds; LateUpdate calls it with the frame's duration.
    void Step(float dt);

  protected:
    void LateUpdate() override;

  private:
    Ref<GameObject> target_;
};

}  // namespace vh
