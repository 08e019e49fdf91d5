// Touch phases and the pinch, from pointer events injected the way the window injects them.
#include <gtest/gtest.h>

#include "engine/input/input.h"

namespace vh {
namespace {

struct InputReset {
    InputReset() { Input::Reset(); }
    ~InputReset() { Input::Reset(); }
};

TEST(InputTouches, ATapWithinOneFrameShowsItsBeganThenEnds) {
    InputReset reset;
    // Down and up between two frames (a quick tap on a slow frame).
    Input::InjectPointerDown(1, {100, 100});
    Input::InjectPointerUp(1, {104, 100});
    Input::BeginFrame();
    ASSERT_NE(Input::GetTouch(1), nullptr);
    EXPECT_EQ(Input::GetTouch(1)->phase, TouchPhase::Began);
    Input::BeginFrame();
    ASSERT_NE(Input::GetTouch(1), nullptr);
    EXPECT_EQ(Input::GetTouch(1)->phase, TouchPhase::Ended);
    EXPECT_EQ(Input::GetTouch(1)->position, (Vec2{104, 100}));
    Input::BeginFrame();
    EXPECT_EQ(Input::GetTouch(1), nullptr);

    // A held finger lifts, and the same id comes down again in the same frame: the old touch
    // ends and the new one begins, and nothing is left behind afterwards.
    Input::InjectPointerDown(2, {10, 10});
    Input::BeginFrame();
    Input::InjectPointerUp(2, {10, 10});
    Input::InjectPointerDown(2, {50, 50});
    Input::InjectPointerUp(2, {50, 50});
    Input::BeginFrame();
    int began = 0, ended = 0;
    for (const Touch& t : Input::touches()) {
        if (t.fingerId != 2) continue;
        began += t.phase == TouchPhase::Began;
        ended += t.phase == TouchPhase::Ended;
    }
    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
    Input::BeginFrame();
    Input::BeginFrame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST(InputPinch, DistanceChangesOfTheSamePairOnly) {
    InputReset reset;
    Input::InjectPointerDown(1, {100, 100});
    Input::InjectPointerDown(2, {200, 100});
    Input::InjectPointerDown(3, {900, 100});
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::pinchDelta(), 0);
    Input::InjectPointerMove(2, {220, 100});
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::pinchDelta(), 20);
    // Finger 1 lifts: the pair is now fingers 2 and 3, far apart; that is no pinch.
    Input::InjectPointerUp(1, {100, 100});
    Input::BeginFrame();
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::pinchDelta(), 0);
    Input::InjectPointerMove(3, {880, 100});
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::pinchDelta(), -20);
    // The wheel stands in for it.
    Input::InjectWheel(2);
    Input::BeginFrame();
    EXPECT_FLOAT_EQ(Input::pinchDelta(), 2 * Input::kWheelPinchPixels);
}

}  // namespace
}  // namespace vh
