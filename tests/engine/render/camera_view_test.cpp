/*
 * Checks the camera's mapping between world and screen, its culling volume and the limits on
 * screen capture. Two small builders supply a perspective and a top-down orthographic view, which
 * the tests use as they are or adjust before projecting points whose pixels can be worked out by
 * hand. Further tests send projected points back through the inverse and the picking ray, and
 * compare boxes with the frustum. The capture test swaps the global renderer for its duration, so
 * it has to put the old one back.
 */
#include "engine/render/camera_view.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/render/graphics.h"

namespace vh {
namespace {

CameraView Perspective() {
    CameraView v;
    v.position = {0, 0, 0};
    v.rotation = Quat::Identity();
    v.fieldOfView = 60;
    v.pixelRect = {0, 0, 800, 600};
    return v;
}

CameraView TopDown() {
    CameraView v;
    v.position = {0, 20, 6.5f};
    v.rotation = Quat::Euler(90, 0, 0);  // looking straight down, screen up = +z
    v.orthographic = true;
    // Half the height of the view: 16 units fill 720 pixels, so one unit is 45 pixels in both
    // directions.
    v.orthographicSize = 8;
    v.pixelRect = {0, 0, 1280, 720};
    return v;
}

TEST(CameraView, ScreenDirectionsFollowTheWorld) {
    CameraView v = Perspective();
    Vec3 centre = v.WorldToScreenPoint({0, 0, 10});
    EXPECT_NEAR(centre.x, 400, 1e-3);
    EXPECT_NEAR(centre.y, 300, 1e-3);
    EXPECT_NEAR(centre.z, 10, 1e-4);
    EXPECT_GT(v.WorldToScreenPoint({1, 0, 10}).x, 400);  // +x is right
    EXPECT_GT(v.WorldToScreenPoint({0, 1, 10}).y, 300);  // +y is up
    EXPECT_LT(v.WorldToScreenPoint({0, 0, -5}).z, 0);    // behind

    CameraView top = TopDown();
    Vec3 c = top.WorldToScreenPoint({0, 0, 6.5f});
    EXPECT_NEAR(c.x, 640, 1e-3);
    EXPECT_NEAR(c.y, 360, 1e-3);
    EXPECT_NEAR(c.z, 20, 1e-4);
    // Seen from above, the field's +x is right and +z is up the screen; 8 units = 360 pixels.
    EXPECT_NEAR(top.WorldToScreenPoint({8, 0, 6.5f}).x, 640 + 360, 1e-2);
    EXPECT_NEAR(top.WorldToScreenPoint({0, 0, 14.5f}).y, 720, 1e-2);
}

TEST(CameraView, PerspectiveEdgeOfTheFieldOfView) {
    CameraView v = Perspective();
    // At depth d the top edge of the view is d * tan(30 degrees) above the axis.
    float d = 10, top = d * std::tan(30 * kDeg2Rad);
    EXPECT_NEAR(v.WorldToScreenPoint({0, top, d}).y, 600, 1e-2);
    // The field of view is vertical, so the side edge is wider by the aspect ratio: 5.77 * 800 /
    // 600 = 7.70 at depth 10.
    EXPECT_NEAR(v.WorldToScreenPoint({top * 800.0f / 600.0f, 0, d}).x, 800, 1e-2);
}

TEST(CameraView, ScreenToWorldAndRaysInvertWorldToScreen) {
    CameraView rotated = Perspective();
    rotated.position = {3, 9, -8};
    rotated.rotation = Quat::LookRotation(Vec3{0, 0, 6} - rotated.position);
    // With a left edge other than zero, the round trip fails if only one direction applies the
    // rectangle's offset.
    rotated.pixelRect = {640, 0, 640, 720};  // right half of a split screen
    CameraView ortho = TopDown();
    ortho.pixelRect = {0, 0, 640, 720};
    const Vec3 points[] = {{0, 0, 6}, {-6, 0.5f, 0}, {6, 1, 13}, {2.5f, 0, 7.25f}};
    for (const CameraView& v : {rotated, ortho}) {
        for (Vec3 p : points) {
            Vec3 s = v.WorldToScreenPoint(p);
            // s.z carries the depth, without which a pixel would stand for a whole line of points.
            Vec3 back = v.ScreenToWorldPoint(s);
            EXPECT_NEAR(back.x, p.x, 1e-3);
            EXPECT_NEAR(back.y, p.y, 1e-3);
            EXPECT_NEAR(back.z, p.z, 1e-3);
            Ray r = v.ScreenPointToRay({s.x, s.y});
            // The ray passes through p: the distance from p to the line is ~0.
            Vec3 toP = p - r.origin;
            // This is a distance along the ray only because the direction has unit length; above
            // zero means p lies ahead of the origin.
            float along = Dot(toP, r.direction);
            EXPECT_GT(along, 0);
            EXPECT_LT((toP - r.direction * along).Magnitude(), 1e-3);
        }
    }
}

TEST(CameraView, OrthographicRaysAreParallel) {
    CameraView v = TopDown();
    Ray a = v.ScreenPointToRay({10, 10}), b = v.ScreenPointToRay({1200, 700});
    EXPECT_NEAR(Dot(a.direction, b.direction), 1.0f, 1e-5);
    EXPECT_NEAR(a.direction.y, -1.0f, 1e-5);
}

TEST(Frustum, KeepsWhatTheCameraSeesAndDropsTheRest) {
    CameraView v = Perspective();
    Frustum f = v.frustum();
    struct Case {
        Bounds b;
        bool visible;
        const char* what;
    } cases[] = {
        {{{0, 0, 10}, {0.5f, 0.5f, 0.5f}}, true, "straight ahead"},
        {{{0, 0, -10}, {0.5f, 0.5f, 0.5f}}, false, "behind"},
        {{{50, 0, 10}, {0.5f, 0.5f, 0.5f}}, false, "far right"},
        {{{0, 0, 0.1f}, {0.05f, 0.05f, 0.05f}}, false, "before the near plane"},
        {{{0, 0, 2000}, {1, 1, 1}}, false, "beyond the far plane"},
        {{{0, 0, -1}, {1, 1, 2}}, true, "straddling the camera"},
        {{{7, 0, 10}, {1.5f, 0.5f, 0.5f}}, true, "poking in from the right edge"},
    };
    // The straddling box has all its corners outside the view (at depth 1 the side edge is at
    // 0.77, the corners at 1), so testing corners alone would drop it. The right-edge box spans
    // 5.5 to 8.5 across the edge at 7.70.
    for (const Case& c : cases)
        EXPECT_EQ(f.Intersects(c.b), c.visible) << c.what;
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

TEST(ScreenCapture, AbsurdRectanglesGiveNoPicture) {
    NullRenderer null;
    // The null renderer lives on this stack frame, so the previous one must be restored before the
    // test returns; an ASSERT that left early would skip that.
    Renderer* before = &Graphics::renderer();
    Graphics::SetRenderer(&null);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Rect r;
        bool empty;
    } cases[] = {
        {{0, 0, 870.5f, 490}, false}, {{0, 0, 1e9f, 10}, true}, {{0, 0, 10, 20000}, true},
        {{nan, 0, 10, 10}, true},     {{0, 0, inf, 10}, true},  {{-1e12f, 0, 10, 10}, true},
        {{0, 0, -5, 10}, true},
    };
    for (const Case& c : cases) {
        Picture p = Screen::Capture(c.r);
        EXPECT_EQ(p.empty(), c.empty) << c.r.x << " " << c.r.width << " x " << c.r.height;
    }
    EXPECT_EQ(Screen::Capture({0, 0, 870.5f, 490}).width(), 870);
    Graphics::SetRenderer(before);
}

}  // namespace
}  // namespace vh
