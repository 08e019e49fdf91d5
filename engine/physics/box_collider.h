#pragma once
// BoxCollider: a box in the object's own space, `size` across (default 1 x 1 x 1) around
// `center` (default the origin), scaled and placed by the transform. Physics on the ground
// plane: turns about y are followed exactly, other tilts are covered by the box's upright
// bounds.

#include "engine/physics/collider.h"

namespace vh {

class BoxCollider : public Collider {
  public:
    Vec3 size() const { return size_; }
    // Negative sizes are taken as their absolute values.
    void SetSize(Vec3 size);
    Vec3 center() const { return center_; }
    void SetCenter(Vec3 center);

  protected:
    void LocalBox(Vec3* center, Vec3* size) const override;

  private:
    Vec3 size_ = Vec3::One();
    Vec3 center_;
};

}  // namespace vh
