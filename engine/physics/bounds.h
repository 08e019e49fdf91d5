#pragma once
// Bounds: an axis-aligned box in world space, given by its centre and half size (extents).

#include "engine/core/math.h"

namespace vh {

struct Bounds {
    Vec3 center;
    Vec3 extents;  // half the size on each axis

    Vec3 size() const { return extents * 2.0f; }
    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
    bool Contains(Vec3 p) const {
        Vec3 lo = min(), hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
};

}  // namespace vh
