#pragma once
// ChaseCameraRig: keeps its object (a camera) behind and above a target, swinging round after
// the target's heading and easing towards its height, and always looking at the target. Runs
// in LateUpdate, after the target has moved for the frame. Angles are about the vertical axis
// in degrees; the rig turns along the shorter arc (350 to 10 degrees goes through 0).
// The point looked at can sit `lookAhead` in front of the target, along the rig's own eased
// heading (so it swings as smoothly as the camera): more of the view shows what lies ahead.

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
    float lookAhead = 0.0f;        // and that far further on along the heading

    // Follows `target` (nullptr stops following) and jumps into place at once.
    void SetTarget(GameObject* target);
    GameObject* target() const { return target_.get(); }
    // One follow step over `dt` seconds; LateUpdate calls it with the frame's duration.
    void Step(float dt);

  protected:
    void LateUpdate() override;

  private:
    // Places the camera for heading `yaw` (degrees) at height `h`, looking at the target.
    void Place(const Transform& target, float yaw, float h);
    Ref<GameObject> target_;
    float heading_ = 0;  // degrees, eased towards the target's
};

}  // namespace vh
