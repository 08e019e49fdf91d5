#pragma once
// Ray: a half line from `origin` along the unit vector `direction`, in world units.

#include "engine/core/math.h"

namespace vh {

struct Ray {
    Vec3 origin;
    Vec3 direction = Vec3::Forward();
    Ray() = default;
    // `dir` is normalised here.
    Ray(Vec3 o, Vec3 dir) : origin(o), direction(dir.Normalized()) {}
    Vec3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace vh
