/*
 * Turns a view-projection matrix into six inward planes and tests boxes and points against them.
 * Both tests stop at the first plane that rules the shape out.
 */
#include "engine/render/frustum.h"

#include <cmath>

namespace vh {

Frustum::Frustum(const Mat4& m) {
    // Gribb-Hartmann: each plane is row 3 plus or minus row 0, 1 or 2.
    for (int i = 0; i < 6; ++i) {
        // i = 0..5 gives rows 0, 0, 1, 1, 2, 2 with alternating signs: left, right, bottom, top,
        // near, far.
        int row = i / 2;
        float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        Vec3 n{m.At(3, 0) + sign * m.At(row, 0), m.At(3, 1) + sign * m.At(row, 1),
               m.At(3, 2) + sign * m.At(row, 2)};
        float d = m.At(3, 3) + sign * m.At(row, 3);
        float len = n.Magnitude();
        // Dividing d along with the normal keeps the plane in place and makes Distance a length in
        // world units.
        if (len > 0) {
            n = n / len;
            d /= len;
        }
        planes_[i] = {n, d};
    }
}

bool Frustum::Intersects(const Bounds& b) const {
    for (const Plane& p : planes_) {
        // The box corner furthest along the plane's normal.
        float r = b.extents.x * std::fabs(p.normal.x) + b.extents.y * std::fabs(p.normal.y) +
                  b.extents.z * std::fabs(p.normal.z);
        if (p.Distance(b.center) + r < 0)
            return false;
    }
    return true;
}

bool Frustum::Contains(Vec3 p) const {
    for (const Plane& pl : planes_)
        if (pl.Distance(p) < 0)
            return false;
    return true;
}

}  // namespace vh
