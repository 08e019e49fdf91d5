/*
 * Turns a collider's transform and local box into an upright box on the ground plane, swapping the
 * half extents when the box lies on a side.
 */
#include "engine/physics/collider_geometry.h"

#include <cmath>

#include "engine/core/transform.h"
#include "engine/physics/collider.h"

namespace vh::physics_detail {

float YawOf(Quat rotation) {
    Vec3 f = rotation * Vec3::Forward();
    // Forward is vertical here, so the up axis or its opposite gives the heading: nose up, the
    // object's down axis points where forward did.
    if (f.x * f.x + f.z * f.z < 1e-8f)
        f = rotation * (f.y > 0 ? Vec3::Down() : Vec3::Up());
    return std::atan2(f.x, f.z) * kRad2Deg;
}

UprightBox WorldBox(const Collider& collider, Vec3 localCenter, Vec3 localSize) {
    const Transform& t = collider.transform();
    Vec3 scale = t.lossyScale();
    Vec3 h = Scale(localSize, scale) * 0.5f;
    // A negative scale would otherwise give negative half extents.
    h = {std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)};
    Quat r = t.rotation();
    Vec3 ax = r * Vec3::Right(), ay = r * Vec3::Up(), az = r * Vec3::Forward();
    auto heading = [](Vec3 v) { return std::atan2(v.x, v.z) * kRad2Deg; };

    UprightBox box;
    box.center = t.TransformPoint(localCenter);
    // The cosine of about 0.8 degrees: an axis closer to vertical than that counts as upright.
    const float upright = 0.9999f;
    if (std::fabs(ay.y) >= upright) {
        box.half = h;
        box.yaw = heading(az);
    } else if (std::fabs(ax.y) >= upright) {  // on its side: local x is the height
        box.half = {h.y, h.x, h.z};
        box.yaw = heading(az);
    } else if (std::fabs(az.y) >= upright) {  // nose up or down: local z is the height
        box.half = {h.x, h.z, h.y};
        // A vertical local z has no heading, so local y, now lying flat, is the along axis.
        box.yaw = heading(ay);
    } else {
        // Tilted: the world-aligned box around it.
        box.half = {std::fabs(ax.x) * h.x + std::fabs(ay.x) * h.y + std::fabs(az.x) * h.z,
                    std::fabs(ax.y) * h.x + std::fabs(ay.y) * h.y + std::fabs(az.y) * h.z,
                    std::fabs(ax.z) * h.x + std::fabs(ay.z) * h.y + std::fabs(az.z) * h.z};
        box.yaw = 0;
    }
    return box;
}

}  // namespace vh::physics_detail
