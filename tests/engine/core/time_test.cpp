#include <gtest/gtest.h>

#include "engine/core/time.h"
#include "frame_fixture.h"

namespace vh {
namespace {

class FixedCounter : public Component {
  public:
    int fixed = 0;
    double lastFixedTime = 0;

  protected:
    void FixedUpdate() override {
        ++fixed;
        lastFixedTime = Time::time();
    }
};

TEST(Time, FixedStepsFollowGameTime) {
    struct Case {
        const char* what;
        double frame;
        int frames;
        float scale;
        int expectFixed;
    };
    const Case cases[] = {
        {"one step per 0.02 s frame", 0.02, 10, 1, 10},
        {"steps accumulate over short frames", 0.005, 12, 1, 3},
        {"five steps in a 0.1 s frame", 0.1, 1, 1, 5},
        {"sixty frames a second for a second", 1.0 / 60, 60, 1, 50},
        {"half speed halves the steps", 0.02, 10, 0.5f, 5},
        {"none while time is frozen", 0.02, 10, 0, 0},
        {"a long frame is capped", 2.0, 1, 1, 10},
    };
    for (const Case& c : cases) {
        test::Frames f;
        Time::SetTimeScale(c.scale);
        auto* counter = f.scene->CreateGameObject("C")->AddComponent<FixedCounter>();
        f.Steps(c.frames, c.frame);
        EXPECT_EQ(counter->fixed, c.expectFixed) << c.what;
    }
}

TEST(Time, ClocksAndDeltas) {
    test::Frames f;
    f.Step(0.1);
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.1f);
    EXPECT_NEAR(Time::time(), 0.1, 1e-9);
    Time::SetTimeScale(0);
    f.Step(0.1);
    EXPECT_EQ(Time::deltaTime(), 0.0f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.1f);
    EXPECT_NEAR(Time::time(), 0.1, 1e-9);
    EXPECT_NEAR(Time::unscaledTime(), 0.2, 1e-9);
    Time::SetTimeScale(-3);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    Time::SetTimeScale(2);
    f.Step(0.1);
    EXPECT_NEAR(Time::time(), 0.3, 1e-6);
    EXPECT_EQ(Time::frameCount(), 3);
    // A hitch counts as at most maximumDeltaTime of game time.
    Time::SetTimeScale(1);
    f.Step(5.0);
    EXPECT_FLOAT_EQ(Time::deltaTime(), Time::maximumDeltaTime());
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 5.0f);
}

TEST(Time, FixedUpdateSeesTheFixedStep) {
    test::Frames f;
    auto* counter = f.scene->CreateGameObject("C")->AddComponent<FixedCounter>();
    float seen = -1;
    struct Reader : Component {
        float* out;
        explicit Reader(float* o) : out(o) {}
        void FixedUpdate() override { *out = Time::deltaTime(); }
    };
    f.scene->CreateGameObject("R")->AddComponent<Reader>(&seen);
    f.Step(0.05);  // two steps, 0.01 s left over
    EXPECT_FLOAT_EQ(seen, 0.02f);
    EXPECT_EQ(counter->fixed, 2);
    EXPECT_NEAR(counter->lastFixedTime, 0.04, 1e-6);
    f.Step(0.01);
    EXPECT_EQ(counter->fixed, 3) << "the remainder carries over";
}

TEST(Time, NewApplicationStartsFromFreshClocks) {
    {
        test::Frames f;
        Time::SetTimeScale(0.25f);
        f.Steps(3);
    }
    test::Frames g;
    EXPECT_EQ(Time::timeScale(), 1.0f);
    EXPECT_EQ(Time::frameCount(), 0);
    EXPECT_EQ(Time::time(), 0.0);
}

}  // namespace
}  // namespace vh
