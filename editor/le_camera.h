#pragma once
// The editor's cameras and their on-screen joystick. The camera looks straight down on the grid
// (x across, z up the field, y height; one world unit per cell). A two-finger pinch (the mouse
// wheel on desktop) zooms; the joystick (the arrow keys on desktop) pans. One finger on the grid
// belongs to painting, which ignores the joystick's finger.
//
// LE_Camera is the shared base; LE_CameraOrtographic zooms by the orthographic size,
// LE_CameraPerspective by the camera's height. The pan step is per frame at full deflection,
// as on the phone; the arrow keys give a full deflection.

#include <cstdint>

#include "controls/joystick.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/ui/event_handlers.h"

namespace vh {

class Camera;
class RectTransform;

// The panning stick: the battle's stick, whose knob eases back to the centre after the finger
// lifts, and whose offset is the deflection itself (length at most 1, no dead zone).
class LE_Joystick : public Joystick {
  public:
    Vec2 autoReturnSpeed{4, 4};
    bool isReturned = true;

    // The knob's deflection, of length at most 1.
    Vec2 offset() const override;

    void OnPointerDown(PointerEventData& e) override;

  protected:
    void Released() override {}
    void Update() override;
};

class LE_Camera : public Component {
  public:
    float touchZoomSpeed = 1;
    float zoomSmoothValue = 25;
    float minCameraSize = 5;
    float maxCameraSize = 15;
    bool useJoystickForMobile = true;
    LE_Joystick* mobileJoystick = nullptr;
    float joystickPanningSpeed = 1;
    // Desktop: the arrow keys pan like a full joystick deflection at this share of its speed.
    float keyPanningShare = 0.25f;
    // Camera x and z stay within these (the grid, so the view never loses it).
    Vec2 minXZ{-50, -2}, maxXZ{50, 100};
    Camera* mCamera = nullptr;
    float targetCameraSize = 0;
    // While false (the settings menu is open) the joystick and the keys do nothing.
    bool panningEnabled = true;

    virtual void InitCamera();
    virtual void CameraZoom() {}
    virtual void CameraDrag();

  protected:
    void Start() override { InitCamera(); }
    void Update() override {
        CameraZoom();
        CameraDrag();
    }
    // The pinch change this frame in pixels of finger distance (positive: zoom in).
    static float PinchPixels();
};

class LE_CameraOrtographic : public LE_Camera {
  public:
    void InitCamera() override;
    void CameraZoom() override;
};

class LE_CameraPerspective : public LE_Camera {
  public:
    void InitCamera() override;
    void CameraZoom() override;
};

}  // namespace vh
