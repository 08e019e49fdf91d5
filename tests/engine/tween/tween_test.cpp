/*
 * Runs tweens frame by frame in a small scene and checks the values they leave on transforms,
 * float fields and plain setters. A test starts its tweens through Tweens, advances time with Step
 * or Steps, and reads results after those frames, so the expected numbers follow from elapsed time
 * over duration. Together the tests cover looping, easing, the two clocks, killing by object or by
 * target, destruction of the object, chaining from a completion callback, and the place of tweens
 * in the frame.
 */
#include "engine/tween/tween.h"

#include <gtest/gtest.h>

#include "../core/frame_fixture.h"
#include "engine/core/time.h"
#include "engine/tween/tween_system.h"

namespace vh {
namespace {

// Member order matters: object is created from f.scene and t refers into object, so f must be
// declared first.
struct TweenRig {
    test::Frames f;
    GameObject* object = f.scene->CreateGameObject("Bonus");
    Transform& t = object->transform();
};

TEST(Tween, PingPongAndLoopOnBothClocks) {
    struct Case {
        const char* what;
        TweenLoop loop;
        bool realTime;
        // Multiplies the step for tweens on game time: at 0.5 a 0.25 s frame advances them 0.125
        // s, at 0 they stand still.
        float scale;
        // Height after each of 6 frames of 0.25 s, tweening from 0 to 1 over 0.5 s linearly.
        std::vector<float> heights;
        // Whether OnComplete has fired within the six frames. The half-speed round trip needs 1 s
        // of game time but gets 0.75 s, so it is still on its way back at 0.5.
        bool completes;
    };
    const Case cases[] = {
        {"once", TweenLoop::Once, false, 1, {0.5f, 1, 1, 1, 1, 1}, true},
        {"ping-pong", TweenLoop::PingPong, false, 1, {0.5f, 1, 0.5f, 0, 0, 0}, true},
        {"forever", TweenLoop::Forever, false, 1, {0.5f, 1, 0.5f, 0, 0.5f, 1}, false},
        {"game time frozen", TweenLoop::Forever, false, 0, {0, 0, 0, 0, 0, 0}, false},
        {"game time at half speed",
         TweenLoop::PingPong,
         false,
         0.5f,
         {0.25f, 0.5f, 0.75f, 1, 0.75f, 0.5f},
         false},
        {"real time while frozen", TweenLoop::PingPong, true, 0, {0.5f, 1, 0.5f, 0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        TweenRig r;
        Time::SetTimeScale(c.scale);
        bool completed = false;
        // No ease is set, so the linear heights in the table also pin down the default ease.
        Tweens::MoveY(r.t, 1, 0.5f).SetLoop(c.loop).SetRealTime(c.realTime).OnComplete([&] {
            completed = true;
        });
        std::vector<float> seen;
        for (int i = 0; i < 6; ++i) {
            r.f.Step(0.25);
            seen.push_back(r.t.position().y);
        }
        // Stops the test before the loop below could index past the end of heights.
        ASSERT_EQ(seen.size(), c.heights.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_NEAR(seen[i], c.heights[i], 1e-5) << c.what << " frame " << i + 1;
        EXPECT_EQ(completed, c.completes) << c.what;
    }
}

TEST(Tween, SineInOutEasesBothEnds) {
    TweenRig r;
    // The scale starts at 1. At a quarter of the time the eased value is about 1.293, where a
    // linear tween would give 1.5; at the midpoint both give 2.
    Tweens::Scale(r.t, {3, 3, 3}, 1.0f).SetEase(Ease::SineInOut);
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i) {
        r.f.Step(0.25);
        xs.push_back(r.t.localScale().x);
    }
    // 1 + 2 * (1 - cos(pi t)) / 2 at t = 0.25, 0.5, 0.75, 1.
    const float expect[] = {1 + 2 * 0.1464466f, 2, 1 + 2 * 0.8535534f, 3};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(xs[i], expect[i], 1e-4) << i;
}

TEST(Tween, KillAllOfAnObjectAndKillTarget) {
    TweenRig r;
    float opacity = 1;
    int group = 0;  // stands for the holder of the opacity
    // The tween belongs to the object but is also keyed by &group, so it can be stopped alone
    // through KillTarget or with the rest through KillAll.
    auto fade = Tweens::Float(
        *r.object, &group, [&] { return opacity; }, [&](float v) { opacity = v; }, 0, 1);
    auto move = Tweens::Move(r.t, {4, 0, 0}, 1);
    EXPECT_TRUE(Tweens::IsTweening(*r.object));
    EXPECT_TRUE(Tweens::IsTweening(&group));
    r.f.Steps(2, 0.25);
    EXPECT_NEAR(opacity, 0.5f, 1e-5);
    EXPECT_EQ(Tweens::KillTarget(&group), 1);
    EXPECT_FALSE(fade.IsActive());
    EXPECT_TRUE(move.IsActive());
    r.f.Step(0.25);
    EXPECT_NEAR(opacity, 0.5f, 1e-5) << "a killed tween leaves the value where it was";
    EXPECT_NEAR(r.t.position().x, 3, 1e-4);

    bool completed = false;
    // The callback is attached to a tween already under way, and KillAll must run it before
    // returning, as no frame follows.
    move.OnComplete([&] { completed = true; });
    // Only the move is left to count, since KillTarget has already removed the fade.
    EXPECT_EQ(Tweens::KillAll(*r.object, /*complete=*/true), 1);
    EXPECT_TRUE(completed);
    EXPECT_NEAR(r.t.position().x, 4, 1e-4) << "completing jumps to the end";
    EXPECT_FALSE(Tweens::IsTweening(*r.object));
}

TEST(Tween, FadesAFloatFieldOnRealTime) {
    TweenRig r;
    struct Group : Component {
        float alpha = 1;
    };
    Group* g = r.object->AddComponent<Group>();
    Time::SetTimeScale(0);  // a paused game still fades its menus
    // This overload takes the field by reference, and its address then serves as the target for
    // IsTweening.
    Tweens::Float(*r.object, g->alpha, 0, 0.2f).SetRealTime();
    r.f.Step(0.1);
    EXPECT_NEAR(g->alpha, 0.5f, 1e-5);
    EXPECT_TRUE(Tweens::IsTweening(&g->alpha));
    r.f.Step(0.1);
    EXPECT_NEAR(g->alpha, 0, 1e-5);
    EXPECT_FALSE(Tweens::IsTweening(&g->alpha));
}

TEST(Tween, StopsSilentlyWhenItsObjectIsDestroyed) {
    TweenRig r;
    bool completed = false;
    Tween t = Tweens::Move(r.t, {1, 0, 0}, 0.1f).OnComplete([&] { completed = true; });
    r.f.scene->Destroy(r.object);
    r.f.Steps(10);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(t.IsActive());
    // The system must drop the entry itself, not merely skip it each frame.
    EXPECT_EQ(r.f.scene->GetSystem<TweenSystem>()->count(), 0);
}

TEST(Tween, CompletionCanChainTheNextTween) {
    // A wobble: out and back, then out the other way and back.
    TweenRig r;
    int legs = 0;
    Tweens::Scale(r.t, {0.9f, 1.1f, 1}, 0.1f).SetLoop(TweenLoop::PingPong).OnComplete([&] {
        ++legs;
        Tweens::Scale(r.t, {1.1f, 0.9f, 1}, 0.1f).SetLoop(TweenLoop::PingPong).OnComplete([&] {
            ++legs;
        });
    });
    // Two frames of 0.1 s finish the first round trip. The callback starts the second tween in
    // that same frame, but it must not advance until the next one, so the scale still reads 1
    // here.
    r.f.Steps(2, 0.1);
    EXPECT_EQ(legs, 1);
    EXPECT_NEAR(r.t.localScale().x, 1, 1e-5);
    r.f.Step(0.1);
    EXPECT_NEAR(r.t.localScale().x, 1.1f, 1e-5);
    r.f.Step(0.1);
    EXPECT_EQ(legs, 2);
    EXPECT_NEAR(r.t.localScale().x, 1, 1e-5);
}

TEST(Tween, RunsAfterLateUpdateAndPlainNumbers) {
    test::Frames f;
    std::vector<float> values;
    struct Reader : Component {
        float* seenInLate;
        explicit Reader(float* s) : seenInLate(s) {}
        void LateUpdate() override { *seenInLate = transform().position().x; }
    };
    // Starts at -1 so that a LateUpdate that did not run cannot pass for one that saw 0.
    float seenInLate = -1;
    GameObject* o = f.scene->CreateGameObject("O");
    o->AddComponent<Reader>(&seenInLate);
    Tweens::Move(o->transform(), {1, 0, 0}, 1);
    Tweens::Value(*f.scene, 10, 20, 1, [&](float v) { values.push_back(v); });
    f.Step(0.25);
    EXPECT_EQ(seenInLate, 0) << "LateUpdate saw the pose before the tween moved it";
    EXPECT_NEAR(o->transform().position().x, 0.25f, 1e-5);
    f.Steps(3, 0.25);
    // Four entries for four frames: the setter runs once a frame and not when the tween is
    // created. Quarters of 10 are exact in binary, so plain equality works.
    EXPECT_EQ(values, (std::vector<float>{12.5f, 15, 17.5f, 20}));
    // Zero duration jumps to the end on the next frame.
    float v = 0;
    Tweens::Value(*f.scene, 0, 7, 0, [&](float x) { v = x; });
    f.Step();
    EXPECT_EQ(v, 7);
}

}  // namespace
}  // namespace vh
