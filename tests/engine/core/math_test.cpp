/*
 * Pins down the numeric conventions of the math types: rounding, comparison tolerance, angle
 * ranges, rotation directions and interpolation. Results that pass through trigonometry or a
 * matrix inverse are compared with a tolerance, the others mostly with the types' own equality.
 */
#include "engine/core/math.h"

#include <gtest/gtest.h>

namespace vh {
namespace {

TEST(Math, RoundHalfEven) {
    struct Case {
        float in;
        float out;
    };
    // Ties go to the even neighbour, so 870.5 gives 870 but 871.5 gives 872. Values off the tie
    // round to the nearest.
    for (Case c : {Case{2.5f, 2},
                   {3.5f, 4},
                   {-0.5f, 0},
                   {-1.5f, -2},
                   {0.49f, 0},
                   {1.51f, 2},
                   {870.5f, 870},
                   {871.5f, 872},
                   {-2.5f, -2}}) {
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
    }
    EXPECT_EQ(RoundHalfEven(0.5), 0.0);
    EXPECT_EQ(RoundHalfEven(1.5), 2.0);
}

TEST(Math, VectorEqualityAndNormalise) {
    // Equality allows a small error: a difference of 0.000001 passes, 0.0001 doesn't. Normalising
    // likewise treats a length of 0.000009 as zero instead of dividing by it.
    EXPECT_EQ(Vec3(1, 2, 3), Vec3(1, 2, 3.000001f));
    EXPECT_NE(Vec3(1, 2, 3), Vec3(1, 2, 3.0001f));
    EXPECT_EQ(Vec3(0.000009f, 0, 0).Normalized(), Vec3::Zero());
    EXPECT_EQ(Vec3(0.00002f, 0, 0).Normalized(), Vec3(1, 0, 0));
}

TEST(Math, DeltaAngleTakesShorterArc) {
    EXPECT_FLOAT_EQ(DeltaAngle(350, 10), 20);
    EXPECT_FLOAT_EQ(DeltaAngle(10, 350), -20);
    // Exactly half a turn stays positive; one degree more, 181, flips to -179.
    EXPECT_FLOAT_EQ(DeltaAngle(0, 180), 180);
    EXPECT_FLOAT_EQ(DeltaAngle(0, 181), -179);
    EXPECT_FLOAT_EQ(DeltaAngle(720, 90), 90);
}

TEST(Math, EulerYawTurnsForwardTowardsRight) {
    Vec3 f = Quat::Euler(0, 90, 0) * Vec3::Forward();
    EXPECT_EQ(f, Vec3(1, 0, 0));
    Vec3 down = Quat::Euler(90, 0, 0) * Vec3::Forward();
    EXPECT_NEAR(down.y, -1, 1e-5);
    Vec3 e = Quat::Euler(30, 200, 10).EulerAngles();
    EXPECT_NEAR(e.x, 30, 1e-3);
    EXPECT_NEAR(e.y, 200, 1e-3);
    EXPECT_NEAR(e.z, 10, 1e-3);
}

TEST(Math, LookRotationFacesTarget) {
    Vec3 dir = Vec3(3, -2, 5).Normalized();
    Quat q = Quat::LookRotation(dir);
    Vec3 f = q * Vec3::Forward();
    EXPECT_NEAR(f.x, dir.x, 1e-5);
    EXPECT_NEAR(f.y, dir.y, 1e-5);
    EXPECT_NEAR(f.z, dir.z, 1e-5);
    EXPECT_NEAR((q * Vec3::Right()).y, 0, 1e-5);  // no roll
}

TEST(Math, SlerpOfPositionsKeepsLengthsBetween) {
    Vec3 a(10, 5, 0), b(0, 5, 10);
    Vec3 mid = Slerp(a, b, 0.5f);
    EXPECT_NEAR(mid.Magnitude(), a.Magnitude(), 1e-4);
    EXPECT_NEAR(Angle(a, mid), Angle(a, b) / 2, 1e-3);
    EXPECT_EQ(Slerp(a, b, 2.0f), b);  // factor clamped
    Vec3 c(0, 0, 4);
    // Lengths are interpolated along with direction: halfway between 2 and 4 is 3.
    EXPECT_NEAR(Slerp(Vec3(0, 0, 2), c, 0.5f).Magnitude(), 3, 1e-5);
}

TEST(Math, MatrixInverse) {
    Mat4 m = Mat4::TRS({1, 2, 3}, Quat::Euler(10, 20, 30), {2, 3, 4});
    Vec3 p(5, -1, 7);
    Vec3 back = m.Inverse().MultiplyPoint(m.MultiplyPoint(p));
    EXPECT_NEAR(back.x, p.x, 1e-4);
    EXPECT_NEAR(back.y, p.y, 1e-4);
    EXPECT_NEAR(back.z, p.z, 1e-4);
}

}  // namespace
}  // namespace vh
