#pragma once
// Private to engine/physics. Exact tests between upright prisms: a convex footprint on the
// ground plane (x, z) extruded between two heights. Every collider here is such a prism (a box
// turned only about y), a ray is a moving point and a box cast a moving box, so one separating-
// axis test with a moving first prism answers overlaps, ray casts and box casts.
//
// For upright prisms the footprints' edge normals and the vertical axis are the only axes that
// can separate, so the test is exact.

#include "engine/core/math.h"

namespace vh::physics_detail {

// A footprint's corners in order (either winding) with its height range. count 1 is a point
// (a ray's origin); corners beyond 8 are not supported.
struct Prism {
    Vec2 corners[8];
    int count = 0;
    float minY = 0, maxY = 0;
};

struct SweepResult {
    float t = 0;        // fraction of the motion at first contact (negative: touching at start)
    Vec3 normal;        // the face normal of b where a meets it, pointing towards a
    float aExtent = 0;  // a's half width along `normal`
    bool startsInside = false;
};

// Whether `a`, moved by `motion` times t for some t in [0, 1], meets `b`. `tolerance` > 0 lets
// faces that only touch count; < 0 demands that much penetration. With useHeight false the
// heights are ignored (contacts on the ground plane).
bool SweepPrisms(const Prism& a, const Prism& b, Vec3 motion, float tolerance, bool useHeight,
                 SweepResult* out);

// The convex hull of `count` points (at most 16) into `hull` (at most 8 corners kept, which is
// enough for the sweep of a box); returns the number of corners.
int ConvexHull(const Vec2* points, int count, Vec2* hull);

}  // namespace vh::physics_detail
