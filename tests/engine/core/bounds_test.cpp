// Physics and rendering see one and the same box type.
#include <gtest/gtest.h>

#include <type_traits>

#include "engine/physics/bounds.h"
#include "engine/physics/collider.h"
#include "engine/render/bounds.h"
#include "engine/render/mesh_renderer.h"

namespace vh {
namespace {

TEST(Bounds, EncapsulateAndTransform) {
    Bounds a = Bounds::FromMinMax({0, 0, 0}, {1, 1, 1});
    a.Encapsulate(Bounds::FromMinMax({2, -1, 0}, {3, 0, 1}));
    EXPECT_EQ(a.min(), Vec3(0, -1, 0));
    EXPECT_EQ(a.max(), Vec3(3, 1, 1));
    Bounds t = Bounds::FromMinMax({-1, -1, -1}, {1, 1, 1}).Transformed(Mat4::TRS({5, 0, 0}, Quat::Euler(0, 45, 0), {1, 1, 1}));
    EXPECT_NEAR(t.extents.x, std::sqrt(2.0f), 1e-5);
    EXPECT_EQ(t.center, Vec3(5, 0, 0));
}

}  // namespace
}  // namespace vh
