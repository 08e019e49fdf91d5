#pragma once
// BattleCameraFit: fits the battle's two cameras to the shape of the window, every frame before
// they follow the tank. The top camera shows the whole field with its boundary, in a landscape
// window and a portrait one alike; only a field too big to show at a readable size makes it
// move, and then never past the field's edge. A narrow window widens the chase camera's view so
// the lanes beside the tank stay in sight.
//
// The field is given as the x and z of its outer edge, boundary included (world units).

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace vh {

class Camera;
class TopCameraRig;

class BattleCameraFit : public Component {
  public:
    Camera* chase = nullptr;
    Camera* top = nullptr;
    TopCameraRig* topRig = nullptr;
    Vec2 fieldMin{-7.5f, -1.5f}, fieldMax{7.5f, 14.5f};
    float margin = 0.7f;            // ground shown round the field by the top camera
    float largestTopSize = 20.0f;   // half the top camera's height at most, world units
    float chaseFieldOfView = 55;    // vertical degrees, wide windows
    float narrowestChaseView = 50;  // degrees across at least, narrow windows

    // Sets both cameras for a window `aspect` (width / height) wide.
    void Fit(float aspect);

  protected:
    void Update() override;
};

}  // namespace vh
