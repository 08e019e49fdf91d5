#pragma once
// Frustum: the six planes of what a camera sees, taken from its view-projection matrix (OpenGL
// clip space, -w <= x, y, z <= w). Planes face inwards: a point p is inside a plane when
// Dot(n, p) + d >= 0.

#include "engine/core/math.h"
#include "engine/render/bounds.h"

namespace vh {

struct Plane {
    Vec3 normal;
    float d = 0;
    float Distance(Vec3 p) const { return Dot(normal, p) + d; }
};

class Frustum {
  public:
    Frustum() = default;
    explicit Frustum(const Mat4& viewProjection);

    // True unless the box lies wholly outside one of the planes. Boxes near a corner of the
    // frustum may count as inside though they are not (a conservative test, as culling needs).
    bool Intersects(const Bounds& b) const;
    bool Contains(Vec3 p) const;
    const Plane& plane(int i) const { return planes_[i]; }

  private:
    Plane planes_[6];
};

}  // namespace vh
