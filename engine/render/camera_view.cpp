/*
 * Converts between world and screen with two matrices one way and plain trigonometry the other.
 * WorldToScreenPoint goes through clip space, while ScreenToWorldPoint scales the camera's own
 * axes and needs no inverse matrix. Both use the same field of view, size and aspect, so a change
 * to one projection must be made in both.
 */
#include "engine/render/camera_view.h"

#include <cmath>

namespace vh {

Mat4 CameraView::ViewMatrix() const {
    Mat4 world = Mat4::TRS(position, rotation, Vec3::One());
    Mat4 view = world.Inverse();
    // Our forward is +z, OpenGL's view looks down -z: mirror z.
    for (int c = 0; c < 4; ++c)
        view.At(2, c) = -view.At(2, c);
    return view;
}

Mat4 CameraView::ProjectionMatrix() const {
    Mat4 p;
    float a = aspect();
    float n = nearClip, f = farClip;
    if (orthographic) {
        float t = orthographicSize, r = t * a;
        p.At(0, 0) = 1.0f / r;
        p.At(1, 1) = 1.0f / t;
        p.At(2, 2) = -2.0f / (f - n);
        p.At(2, 3) = -(f + n) / (f - n);
        p.At(3, 3) = 1.0f;
    } else {
        // The cotangent of half the vertical angle: 60 degrees gives 1 / tan(30), about 1.73.
        // Dividing by the aspect for x keeps shapes square on a wide screen.
        float t = 1.0f / std::tan(fieldOfView * kDeg2Rad * 0.5f);
        p.At(0, 0) = t / a;
        p.At(1, 1) = t;
        p.At(2, 2) = -(f + n) / (f - n);
        p.At(2, 3) = -2.0f * f * n / (f - n);
        p.At(3, 2) = -1.0f;
        p.At(3, 3) = 0.0f;
    }
    return p;
}

namespace {

struct Vec4 {
    float x, y, z, w;
};
Vec4 Mul(const Mat4& m, Vec4 v) {
    return {m.At(0, 0) * v.x + m.At(0, 1) * v.y + m.At(0, 2) * v.z + m.At(0, 3) * v.w,
            m.At(1, 0) * v.x + m.At(1, 1) * v.y + m.At(1, 2) * v.z + m.At(1, 3) * v.w,
            m.At(2, 0) * v.x + m.At(2, 1) * v.y + m.At(2, 2) * v.z + m.At(2, 3) * v.w,
            m.At(3, 0) * v.x + m.At(3, 1) * v.y + m.At(3, 2) * v.z + m.At(3, 3) * v.w};
}

}  // namespace

Vec3 CameraView::WorldToScreenPoint(Vec3 world) const {
    Vec4 clip = Mul(ViewProjection(), {world.x, world.y, world.z, 1.0f});
    float depth = Dot(world - position, rotation * Vec3::Forward());
    // In perspective w is the depth along forward, so a point in the camera's own plane would
    // divide by zero. It gets x and y of 0 and still reports its depth.
    if (std::fabs(clip.w) < 1e-12f)
        return {0, 0, depth};
    float nx = clip.x / clip.w, ny = clip.y / clip.w;
    return {pixelRect.x + (nx + 1.0f) * 0.5f * pixelRect.width,
            pixelRect.y + (ny + 1.0f) * 0.5f * pixelRect.height, depth};
}

Vec3 CameraView::ScreenToWorldPoint(Vec3 screen) const {
    // Pixels to the range -1..1: with x = 0 and width = 1280, pixel 320 becomes 0.25 * 2 - 1 =
    // -0.5.
    float nx = (screen.x - pixelRect.x) / pixelRect.width * 2.0f - 1.0f;
    float ny = (screen.y - pixelRect.y) / pixelRect.height * 2.0f - 1.0f;
    Vec3 fwd = rotation * Vec3::Forward(), right = rotation * Vec3::Right(),
         up = rotation * Vec3::Up();
    if (orthographic) {
        float h = orthographicSize, w = h * aspect();
        return position + right * (nx * w) + up * (ny * h) + fwd * screen.z;
    }
    float th = std::tan(fieldOfView * kDeg2Rad * 0.5f);
    Vec3 dir = fwd + right * (nx * th * aspect()) + up * (ny * th);
    // dir has unit length along forward, so `depth` units ahead lie at dir * depth.
    return position + dir * screen.z;
}

Ray CameraView::ScreenPointToRay(Vec2 screen) const {
    Vec3 nearPoint = ScreenToWorldPoint({screen.x, screen.y, nearClip});
    // One unit deeper at the same pixel, so the difference is the ray's direction in both
    // projections: parallel to forward in orthographic, fanning out in perspective.
    Vec3 farPoint = ScreenToWorldPoint({screen.x, screen.y, nearClip + 1.0f});
    return Ray(nearPoint, farPoint - nearPoint);
}

}  // namespace vh
