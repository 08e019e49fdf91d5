#pragma once
// TopCameraRig: keeps its object (a camera looking down) over a target's x and z at its own
// height, catching up smoothly. Runs in LateUpdate, after the target has moved for the frame.

#include "engine/core/component.h"
#include "engine/core/ref.h"

namespace vh {

class GameObject;

class TopCameraRig : public Component {
  public:
    float followSpeed = 10.0f;  // the part of the gap closed per second (clamped to 1 per frame)
    // Limits of the camera's x and z (none when min > max), to keep the field in view.
    Vec2 minXZ{1, 1}, maxXZ{0, 0};

    // Follows `target` (nullptr stops following) and jumps over it at once.
    void SetTarget(GameObject* target);
    GameObject* target() const { return target_.get(); }
    void Step(float dt);

  protected:
    void LateUpdate() override;

  private:
    Vec3 Wanted() const;
    Ref<GameObject> target_;
};

}  // namespace vh
