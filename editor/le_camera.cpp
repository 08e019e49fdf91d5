#include "editor/le_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/ui/rect_transform.h"

namespace vh {

namespace {

// How much one wheel step moves the zoom target, in camera size units.
constexpr float kWheelZoomStep = 1.0f;

float Ease(float dt, float speed) {
    return std::clamp(dt * speed, 0.0f, 1.0f);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Joystick

Vec2 LE_Joystick::offset() const {
    if (!thumb)
        return {};
    Vec2 p = thumb->anchoredPosition;
    float len = std::sqrt(p.x * p.x + p.y * p.y);
    float d = std::max(radius, len);
    return d > 0 ? Vec2{p.x / d, p.y / d} : Vec2{};
}

void LE_Joystick::OnPointerDown(PointerEventData& e) {
    Joystick::OnPointerDown(e);
    if (isMoving)
        isReturned = false;
}

void LE_Joystick::Update() {
    if (!thumb)
        return;
    Vec2& p = thumb->anchoredPosition;
    if (std::sqrt(p.x * p.x + p.y * p.y) < 0.05f)
        isReturned = true;
    if (!isMoving && !isReturned) {
        // Real time: the knob returns while the settings menu has paused the editor too.
        float dt = Time::unscaledDeltaTime();
        p.x -= p.x * autoReturnSpeed.x * dt;
        p.y -= p.y * autoReturnSpeed.y * dt;
    }
}

// ---------------------------------------------------------------------------------------------
// Cameras

void LE_Camera::InitCamera() {
    mCamera = gameObject().GetComponent<Camera>();
    if (mobileJoystick)
        mobileJoystick->gameObject().SetActive(useJoystickForMobile);
}

float LE_Camera::PinchPixels() {
    // Two fingers pinch; the wheel is handled apart (its steps move the target directly).
    return Input::touchCount() == 2 ? Input::pinchDelta() : 0.0f;
}

void LE_Camera::CameraDrag() {
    if (!panningEnabled)
        return;
    Vec2 o;
    if (useJoystickForMobile && mobileJoystick)
        o = mobileJoystick->offset();
    Vec2 keys{static_cast<float>(Input::GetKey(Key::Right)) - Input::GetKey(Key::Left),
              static_cast<float>(Input::GetKey(Key::Up)) - Input::GetKey(Key::Down)};
    if (keys.x != 0 || keys.y != 0)
        o = {keys.x * keyPanningShare, keys.y * keyPanningShare};
    if (o.x * o.x + o.y * o.y < 0.01f)
        return;
    Vec3 p = transform().position() + Vec3{o.x, 0, o.y} * joystickPanningSpeed;
    p.x = std::clamp(p.x, minXZ.x, maxXZ.x);
    p.z = std::clamp(p.z, minXZ.y, maxXZ.y);
    transform().SetPosition(p);
}

void LE_CameraOrtographic::InitCamera() {
    LE_Camera::InitCamera();
    if (mCamera)
        targetCameraSize = mCamera->orthographicSize;
}

void LE_CameraOrtographic::CameraZoom() {
    if (!mCamera)
        return;
    const float wheel = Input::wheelDelta();
    const bool pinching = Input::touchCount() == 2;
    if (pinching) {
        float change = -PinchPixels() * touchZoomSpeed;
        targetCameraSize =
            std::clamp(mCamera->orthographicSize + change, minCameraSize, maxCameraSize);
    } else if (wheel != 0) {
        targetCameraSize =
            std::clamp(targetCameraSize - wheel * kWheelZoomStep, minCameraSize, maxCameraSize);
    }
    // A pinch eases only while the fingers are down; a wheel target is eased to the end.
    if (pinching || std::abs(targetCameraSize - mCamera->orthographicSize) > 1e-3f) {
        mCamera->orthographicSize += (targetCameraSize - mCamera->orthographicSize) *
                                     Ease(Time::unscaledDeltaTime(), zoomSmoothValue);
    }
}

void LE_CameraPerspective::InitCamera() {
    LE_Camera::InitCamera();
    targetCameraSize = transform().position().y;
}

void LE_CameraPerspective::CameraZoom() {
    if (Input::touchCount() != 2)
        return;
    Vec3 p = transform().position();
    float change = -PinchPixels() * touchZoomSpeed;
    targetCameraSize = std::clamp(p.y + change, minCameraSize, maxCameraSize);
    p.y += (targetCameraSize - p.y) * Ease(Time::deltaTime(), zoomSmoothValue);
    transform().SetPosition(p);
}

}  // namespace vh
