#pragma once
// Camera: a component that draws its scene from its object's pose. It looks along the object's
// forward (+z) with the object's up; a perspective camera has a vertical field of view in
// degrees, an orthographic one shows 2 * orthographicSize world units from bottom to top.
// `rect` is the viewport as a part of the screen, (0, 0, 1, 1) being all of it, origin lower
// left. Cameras draw in order of `depth` (lowest first); later ones draw over earlier ones.
//
// Settings are plain fields, read every frame. Screen points are pixels with the origin at the
// lower left corner of the whole screen (Screen::width() x Screen::height()).

#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/render/camera_view.h"
#include "engine/render/color.h"

namespace vh {

enum class CameraClear {
    SolidColor,  // clears colour and depth of its viewport to backgroundColor
    DepthOnly,   // keeps what earlier cameras drew, clears depth
    Nothing,     // draws over everything
};

class Camera : public Component {
  public:
    bool orthographic = false;
    float fieldOfView = 60.0f;
    float orthographicSize = 5.0f;
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    Rect rect{0, 0, 1, 1};
    float depth = 0.0f;
    CameraClear clearFlags = CameraClear::SolidColor;
    Color backgroundColor = Color::Hex(0x2a3140);
    // Bit i set: objects on layer i are drawn.
    uint32_t cullingMask = 0xffffffffu;

    // The viewport in screen pixels.
    Rect pixelRect() const;
    // Pose, projection and viewport of this frame.
    CameraView view() const;

    Vec3 WorldToScreenPoint(Vec3 world) const { return view().WorldToScreenPoint(world); }
    // x, y in pixels; z is the distance in front of the camera.
    Vec3 ScreenToWorldPoint(Vec3 screen) const { return view().ScreenToWorldPoint(screen); }
    Ray ScreenPointToRay(Vec2 screen) const { return view().ScreenPointToRay(screen); }
    // A world point in viewport coordinates: (0, 0) lower left, (1, 1) upper right, z depth.
    Vec3 WorldToViewportPoint(Vec3 world) const;

    // True when the camera draws objects of `layer` (0..31).
    bool SeesLayer(int layer) const {
        return layer >= 0 && layer < 32 && (cullingMask >> layer) & 1u;
    }

    // The enabled camera tagged "MainCamera" (the first enabled one when none is tagged), or
    // nullptr when no camera is enabled.
    static Camera* main();
    // Every enabled camera, in the order they were enabled.
    static const std::vector<Camera*>& allCameras();

  protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace vh
