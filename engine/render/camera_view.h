#pragma once
// CameraView: everything a camera needs to turn world points into screen points and back, as a
// plain value: its pose, its projection and the pixel rectangle it draws into. The Camera
// component fills one each frame; tests and tools can build one by hand.
//
// Conventions: the camera looks along its own +z (forward) with +y up. Screen points are pixels
// with the origin at the lower left corner of the whole screen. Depth values returned by
// WorldToScreenPoint are world units in front of the camera (negative behind it).

#include "engine/core/math.h"
#include "engine/render/frustum.h"
#include "engine/render/ray.h"
#include "engine/render/rect.h"

namespace vh {

struct CameraView {
    Vec3 position;
    Quat rotation;
    bool orthographic = false;
    float fieldOfView = 60.0f;      // vertical, degrees (perspective)
    float orthographicSize = 5.0f;  // half the visible height in world units (orthographic)
    float nearClip = 0.3f;
    float farClip = 1000.0f;
    Rect pixelRect{0, 0, 1280, 720};

    float aspect() const {
        return pixelRect.height > 0 ? pixelRect.width / pixelRect.height : 1.0f;
    }
    // World to view space (OpenGL convention: the camera looks down view -z).
    Mat4 ViewMatrix() const;
    // View to clip space.
    Mat4 ProjectionMatrix() const;
    Mat4 ViewProjection() const { return ProjectionMatrix() * ViewMatrix(); }
    Frustum frustum() const { return Frustum(ViewProjection()); }

    // Screen point (x, y pixels) of a world point, and its depth in front of the camera as z.
    Vec3 WorldToScreenPoint(Vec3 world) const;
    // The world point at screen (x, y) and `depth` world units in front of the camera.
    Vec3 ScreenToWorldPoint(Vec3 screen) const;
    // The ray from the near plane through screen point (x, y), pixels.
    Ray ScreenPointToRay(Vec2 screen) const;
};

}  // namespace vh
