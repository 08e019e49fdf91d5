#include "battle/battle_camera_fit.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/render/camera.h"
#include "engine/render/top_camera_rig.h"

namespace vh {
namespace {

// The top camera shows the whole field with its boundary in any window shape; a field too big
// for that is followed, but the camera never shows past its edge and margin. Wherever the tank
// is, the view is taken at the rig's limits (the farthest the camera goes).
TEST(BattleCameraFit, TheTopCameraShowsTheWholeFieldInEveryWindowShape) {
    struct Case {
        float aspect;
        Vec2 min, max;
        bool whole;
    };
    const Case cases[] = {
        {16.0f / 9.0f, {-7.5f, -1.5f}, {7.5f, 14.5f}, true},     // the training ground, landscape
        {480.0f / 800.0f, {-7.5f, -1.5f}, {7.5f, 14.5f}, true},  // a portrait phone
        {4.0f / 3.0f, {-10.5f, -1.5f}, {10.5f, 20.5f}, true},
        {1.0f / 2.2f, {-7.5f, -1.5f}, {7.5f, 14.5f}, true},         // a tall phone
        {480.0f / 800.0f, {-30.5f, -1.5f}, {30.5f, 60.5f}, false},  // too big to show whole
    };
    Scene scene("Fit");
    auto* fit = scene.CreateGameObject("Fit")->AddComponent<BattleCameraFit>();
    fit->top = scene.CreateGameObject("Top")->AddComponent<Camera>();
    fit->top->orthographic = true;
    fit->topRig = fit->top->gameObject().AddComponent<TopCameraRig>();
    fit->chase = scene.CreateGameObject("Chase")->AddComponent<Camera>();
    for (const Case& c : cases) {
        fit->fieldMin = c.min;
        fit->fieldMax = c.max;
        fit->Fit(c.aspect);
        const float h = fit->top->orthographicSize, w = h * c.aspect;
        const Vec2 lo = fit->topRig->minXZ, hi = fit->topRig->maxXZ;
        ASSERT_LE(lo.x, hi.x);
        ASSERT_LE(lo.y, hi.y);
        SCOPED_TRACE(testing::Message() << "aspect " << c.aspect << ", field to " << c.max.x);
        if (c.whole) {
            EXPECT_LE(hi.x - w, c.min.x);
            EXPECT_GE(lo.x + w, c.max.x);
            EXPECT_LE(hi.y - h, c.min.y);
            EXPECT_GE(lo.y + h, c.max.y);
        } else {
            EXPECT_LE(h, fit->largestTopSize);
        }
        // Never past the field and its margin where the field is wider than the view.
        if (c.max.x - c.min.x > 2 * w) {
            EXPECT_GE(lo.x - w, c.min.x - fit->margin - 1e-4f);
            EXPECT_LE(hi.x + w, c.max.x + fit->margin + 1e-4f);
        }
        // A narrow window widens the chase camera's view; a wide one keeps it.
        if (c.aspect > 1)
            EXPECT_FLOAT_EQ(fit->chase->fieldOfView, fit->chaseFieldOfView);
        else
            EXPECT_GT(fit->chase->fieldOfView, fit->chaseFieldOfView);
    }
}

}  // namespace
}  // namespace vh
