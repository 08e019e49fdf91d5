#pragma once
// Bounds: an axis-aligned box in world units, held as centre and half size (extents). Physics
// and rendering share it.

#include <algorithm>
#include <cmath>

#include "engine/core/math.h"

namespace vh {

struct Bounds {
    Vec3 center;
    Vec3 extents;

    Vec3 min() const { return center - extents; }
    Vec3 max() const { return center + extents; }
    Vec3 size() const { return extents * 2.0f; }
    static Bounds FromMinMax(Vec3 lo, Vec3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }

    bool Contains(Vec3 p) const {
        Vec3 lo = min(), hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z &&
               p.z <= hi.z;
    }
    // Grows the box to hold `other` too.
    void Encapsulate(const Bounds& other) {
        Vec3 lo = min(), hi = max(), olo = other.min(), ohi = other.max();
        *this = FromMinMax({std::min(lo.x, olo.x), std::min(lo.y, olo.y), std::min(lo.z, olo.z)},
                           {std::max(hi.x, ohi.x), std::max(hi.y, ohi.y), std::max(hi.z, ohi.z)});
    }
    // The axis-aligned box around this box carried through `m` (rotation, scale, translation).
    Bounds Transformed(const Mat4& m) const {
        Vec3 c = m.MultiplyPoint(center);
        Vec3 e;
        for (int row = 0; row < 3; ++row) {
            float v = std::fabs(m.At(row, 0)) * extents.x + std::fabs(m.At(row, 1)) * extents.y +
                      std::fabs(m.At(row, 2)) * extents.z;
            (row == 0 ? e.x : row == 1 ? e.y : e.z) = v;
        }
        return {c, e};
    }
};

}  // namespace vh
