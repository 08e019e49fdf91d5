// The simulation behind handles: trigger tracking for every pair of body kinds, the collision
// matrix, kinematic moves, and the ray, overlap and box queries.
#include "engine/physics/physics_space.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/physics/layers.h"

namespace vh {
namespace {

using Kind = TriggerEvent::Kind;

class SpaceTest : public ::testing::Test {
  protected:
    void TearDown() override { Layers::Reset(); }

    // A body with one unit-high box standing on the ground (heights 0..1).
    ShapeHandle Box(BodyKind kind, Vec2 pos, Vec2 half, bool trigger = false, int layer = 0,
                    float minY = 0, float maxY = 1) {
        BodyDef bd;
        bd.kind = kind;
        bd.position = pos;
        bd.fixedRotation = true;
        BodyHandle b = space->CreateBody(bd);
        ShapeDef sd;
        sd.halfExtents = half;
        sd.isTrigger = trigger;
        sd.layer = layer;
        sd.minY = minY;
        sd.maxY = maxY;
        return space->CreateShape(b, sd);
    }

    // The events of one step that involve `s`, as "enter:OTHER" strings with the other shape
    // named by its position in `names`.
    std::vector<std::string> Step(ShapeHandle s, const std::vector<ShapeHandle>& names) {
        space->Step(0.02f);
        std::vector<std::string> out;
        for (const TriggerEvent& e : space->events()) {
            ShapeHandle other = e.a == s ? e.b : e.b == s ? e.a : ShapeHandle{};
            if (!other)
                continue;
            std::string kind = e.kind == Kind::kEnter  ? "enter"
                               : e.kind == Kind::kStay ? "stay"
                                                       : "exit";
            std::string name = "?";
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == other)
                    name = std::to_string(i);
            out.push_back(kind + ":" + name);
        }
        return out;
    }

    BodyHandle BodyOf(ShapeHandle s) { return space->ShapeBody(s); }

    std::unique_ptr<PhysicsSpace> space = std::make_unique<PhysicsSpace>();
};

using Events = std::vector<std::string>;

// A trigger of every body kind notices a brick of every body kind, the static-static pair
// included, which Box2D alone would never report.
TEST_F(SpaceTest, TriggerEnterStayExitForEveryPairOfBodyKinds) {
    const BodyKind kinds[] = {BodyKind::kStatic, BodyKind::kKinematic, BodyKind::kDynamic};
    for (BodyKind tk : kinds) {
        for (BodyKind bk : kinds) {
            SCOPED_TRACE(testing::Message() << "trigger " << int(tk) << " brick " << int(bk));
            space = std::make_unique<PhysicsSpace>();
            ShapeHandle trigger = Box(tk, {-5, 0}, {0.25f, 0.25f}, true);
            ShapeHandle brick = Box(bk, {0, 0}, {0.5f, 0.5f});
            EXPECT_EQ(Step(trigger, {brick}), Events{});
            space->SetPose(BodyOf(trigger), {0.5f, 0}, 0);
            EXPECT_EQ(Step(trigger, {brick}), Events{"enter:0"});
            EXPECT_TRUE(space->Touching(trigger, brick));
            EXPECT_EQ(Step(trigger, {brick}), Events{"stay:0"});
            space->SetPose(BodyOf(trigger), {5, 0}, 0);
            EXPECT_EQ(Step(trigger, {brick}), Events{"exit:0"});
            EXPECT_EQ(Step(trigger, {brick}), Events{});
        }
    }
}

// Standing beside a cell is not being on it: faces that only touch make no trigger contact.
TEST_F(SpaceTest, TriggerNeedsOverlapNotTouch) {
    ShapeHandle trigger = Box(BodyKind::kStatic, {0, 0}, {0.5f, 0.5f}, true);
    ShapeHandle beside = Box(BodyKind::kStatic, {1, 0}, {0.5f, 0.5f});
    ShapeHandle into = Box(BodyKind::kStatic, {0.99f, 2}, {0.5f, 0.5f});
    EXPECT_EQ(Step(trigger, {beside, into}), Events{});
    space->SetPose(BodyOf(into), {0.99f, 0.5f}, 0);
    EXPECT_EQ(Step(trigger, {beside, into}), Events{"enter:1"});
}

// Two triggers report their pair once; a trigger ignores shapes of its own body.
TEST_F(SpaceTest, TwoTriggersMakeOnePairAndOwnBodyIsIgnored) {
    ShapeHandle a = Box(BodyKind::kKinematic, {0, 0}, {0.5f, 0.5f}, true);
    ShapeDef sd;
    sd.halfExtents = {0.4f, 0.4f};
    ShapeHandle own = space->CreateShape(BodyOf(a), sd);
    ShapeHandle b = Box(BodyKind::kKinematic, {0.5f, 0}, {0.5f, 0.5f}, true);
    EXPECT_EQ(Step(a, {b, own}), Events{"enter:0"});
    EXPECT_EQ(Step(b, {a, own}), (Events{"stay:0", "stay:1"})) << "b does meet the other shape";
}

// A bullet moving 3 units in one step through a wall 0.2 thick still hits it, then leaves it.
TEST_F(SpaceTest, MovingTriggerCountsWhatItsPathCrossed) {
    ShapeHandle bullet = Box(BodyKind::kKinematic, {0, 0}, {0.1f, 0.1f}, true);
    ShapeHandle wall = Box(BodyKind::kStatic, {1.5f, 0}, {0.1f, 2});
    space->MoveTo(BodyOf(bullet), {3, 0}, 0);
    EXPECT_EQ(Step(bullet, {wall}), Events{"enter:0"});
    EXPECT_EQ(space->Position(BodyOf(bullet)), Vec2(3, 0));
    EXPECT_EQ(Step(bullet, {wall}), Events{"exit:0"});
}

// Enters along a moving trigger's path come nearest first, whatever the creation order.
TEST_F(SpaceTest, EntersAlongThePathComeNearestFirst) {
    ShapeHandle far = Box(BodyKind::kStatic, {2.5f, 0}, {0.2f, 0.5f});
    ShapeHandle near = Box(BodyKind::kStatic, {1.0f, 0}, {0.2f, 0.5f});
    ShapeHandle bullet = Box(BodyKind::kKinematic, {0, 0}, {0.1f, 0.1f}, true);
    space->MoveTo(BodyOf(bullet), {3, 0}, 0);
    EXPECT_EQ(Step(bullet, {near, far}), (Events{"enter:0", "enter:1"}));
}

// Exits come before enters and stays, so moving from one ice cell to the next ends "on ice".
TEST_F(SpaceTest, ExitsComeBeforeEntersAndStays) {
    ShapeHandle tank = Box(BodyKind::kStatic, {0, 0}, {0.4f, 0.4f}, true);
    ShapeHandle ice1 = Box(BodyKind::kStatic, {0, 0}, {0.5f, 0.5f});
    ShapeHandle ice2 = Box(BodyKind::kStatic, {1, 0}, {0.5f, 0.5f});
    ShapeHandle ice3 = Box(BodyKind::kStatic, {0.5f, 1}, {0.5f, 0.5f});
    Step(tank, {});
    space->SetPose(BodyOf(tank), {0.5f, 0}, 0);
    EXPECT_EQ(Step(tank, {ice1, ice2, ice3}), (Events{"enter:1", "stay:0"}));
    space->SetPose(BodyOf(tank), {1, 0.7f}, 0);
    EXPECT_EQ(Step(tank, {ice1, ice2, ice3}), (Events{"exit:0", "enter:2", "stay:1"}));
}

// Destroying a shape hands its trigger partners back as exits at once; the next step reports
// nothing about it and its handle stays dead after the slot is reused.
TEST_F(SpaceTest, DestroyedShapeReportsExitsOnce) {
    ShapeHandle trigger = Box(BodyKind::kKinematic, {0, 0}, {0.5f, 0.5f}, true);
    ShapeHandle brick = Box(BodyKind::kStatic, {0.5f, 0}, {0.5f, 0.5f});
    ShapeHandle other = Box(BodyKind::kStatic, {-0.5f, 0}, {0.5f, 0.5f});
    EXPECT_EQ(Step(trigger, {brick, other}), (Events{"enter:0", "enter:1"}));

    std::vector<TriggerEvent> exits;
    space->DestroyBody(BodyOf(brick), &exits);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].kind, Kind::kExit);
    EXPECT_EQ(exits[0].a, brick);
    EXPECT_EQ(exits[0].b, trigger);
    EXPECT_FALSE(space->IsValid(brick));
    EXPECT_EQ(Step(trigger, {brick, other}), Events{"stay:1"});

    ShapeHandle reused = Box(BodyKind::kStatic, {5, 5}, {0.5f, 0.5f});
    EXPECT_FALSE(space->IsValid(brick));
    EXPECT_TRUE(space->IsValid(reused));
    EXPECT_NE(reused, brick);

    exits.clear();
    space->DestroyShape(trigger, &exits);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].b, other);
    EXPECT_TRUE(space->events().empty() || Step(other, {}).empty());
}

// A trigger that never moves hears what moves in and out of it, whichever way it comes: driven
// by its velocity, moved through the step, teleported, or made static there and back.
TEST_F(SpaceTest, StillTriggerHearsEveryWayOfComingAndGoing) {
    ShapeHandle ice = Box(BodyKind::kStatic, {0, 0}, {0.5f, 0.5f}, true);
    ShapeHandle tank = Box(BodyKind::kDynamic, {-3, 0}, {0.4f, 0.4f});
    ShapeHandle bullet = Box(BodyKind::kKinematic, {0, 3}, {0.1f, 0.1f}, true);
    ShapeHandle block = Box(BodyKind::kStatic, {3, 0}, {0.4f, 0.4f});
    const std::vector<ShapeHandle> names = {tank, bullet, block};
    EXPECT_EQ(Step(ice, names), Events{});

    space->SetVelocity(BodyOf(tank), {10, 0});  // 0.2 a step: in at the 12th step
    Events heard;
    for (int i = 0; i < 40; ++i)
        for (const std::string& e : Step(ice, names))
            if (e != "stay:0")
                heard.push_back(e);
    EXPECT_EQ(heard, (Events{"enter:0", "exit:0"}));

    space->MoveTo(BodyOf(bullet), {0, 0.2f}, 0);
    EXPECT_EQ(Step(ice, names), Events{"enter:1"});
    EXPECT_EQ(Step(ice, names), Events{"stay:1"}) << "a moving body that stopped stays in";
    space->MoveTo(BodyOf(bullet), {0, -3}, 0);
    EXPECT_EQ(Step(ice, names), Events{"exit:1"});

    space->SetPose(BodyOf(block), {0.3f, 0}, 0);
    EXPECT_EQ(Step(ice, names), Events{"enter:2"});
    EXPECT_EQ(Step(ice, names), Events{"stay:2"});
    space->SetKind(BodyOf(block), BodyKind::kKinematic);
    space->MoveTo(BodyOf(block), {3, 0}, 0);
    EXPECT_EQ(Step(ice, names), Events{"exit:2"});
    space->SetKind(BodyOf(block), BodyKind::kStatic);
    space->SetPose(BodyOf(block), {-0.3f, 0}, 0);
    EXPECT_EQ(Step(ice, names), Events{"enter:2"});
    space->SetPose(BodyOf(block), {5, 0}, 0);
    EXPECT_EQ(Step(ice, names), Events{"exit:2"});
    EXPECT_EQ(Step(ice, names), Events{});
}

// Still shapes that overlap are entered once and then stay, step after step; the pair ends
// when one of them is reshaped, re-layered or destroyed, and a shape made in its place (the
// slot reused) starts a pair of its own.
TEST_F(SpaceTest, StillPairsStayUntilOneOfThemChanges) {
    ShapeHandle forest = Box(BodyKind::kStatic, {0, 0}, {0.5f, 0.5f}, true);
    ShapeHandle ice = Box(BodyKind::kStatic, {0.5f, 0}, {0.5f, 0.5f}, true);
    ShapeHandle brick = Box(BodyKind::kStatic, {-0.5f, 0}, {0.5f, 0.5f});
    const std::vector<ShapeHandle> names = {ice, brick};
    EXPECT_EQ(Step(forest, names), (Events{"enter:0", "enter:1"}));
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(Step(forest, names), (Events{"stay:0", "stay:1"})) << "step " << i;

    space->SetShapeBox(ice, {0.6f, 0}, {0.1f, 0.5f}, 0);  // now 0.5 .. 0.7 past the ice's body
    EXPECT_EQ(Step(forest, names), (Events{"exit:0", "stay:1"}));
    space->SetShapeBox(ice, {0, 0}, {0.5f, 0.5f}, 0);
    EXPECT_EQ(Step(forest, names), (Events{"enter:0", "stay:1"}));

    Layers::IgnoreCollision(0, 12);
    space->SetShapeLayer(brick, 12);
    EXPECT_EQ(Step(forest, names), (Events{"exit:1", "stay:0"}));
    Layers::IgnoreCollision(0, 12, false);  // the matrix changes: everything is tested anew
    EXPECT_EQ(Step(forest, names), (Events{"enter:1", "stay:0"}));
    EXPECT_EQ(Step(forest, names), (Events{"stay:0", "stay:1"}));

    std::vector<TriggerEvent> exits;
    space->DestroyBody(BodyOf(brick), &exits);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].b, forest);
    EXPECT_EQ(Step(forest, names), Events{"stay:0"});
    ShapeHandle again = Box(BodyKind::kStatic, {-0.5f, 0}, {0.5f, 0.5f});
    EXPECT_EQ(Step(forest, {ice, again}), (Events{"enter:1", "stay:0"}));
    EXPECT_EQ(Step(forest, {ice, again}), (Events{"stay:0", "stay:1"}));
}

// Only what moved is tested, yet the events come out as from testing every trigger against
// everything near it at each step: two spaces run the same seeded scene of still and moving
// bricks, triggers, tanks and bullets, one of them from scratch, and must agree on every
// event of every step, its order included.
TEST(TriggerDerivation, MatchesTestingEverythingEveryStep) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Layers::Reset();
        PhysicsSpace fresh, kept;
        fresh.SetTriggersFromScratch(true);
        PhysicsSpace* both[2] = {&fresh, &kept};
        std::mt19937 rng(seed);
        auto uniform = [&](float lo, float hi) {
            return std::uniform_real_distribution<float>(lo, hi)(rng);
        };
        auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
        struct Thing {
            BodyHandle body;
            ShapeHandle shape;
            BodyKind kind;
        };
        std::vector<Thing> things;
        // Makes the same body and box in both spaces; the handles agree as the calls do.
        auto make = [&](BodyKind kind, Vec2 at, Vec2 half, bool trigger, int layer) {
            Thing t{};
            const float yaw = rng() % 4 == 0 ? 90.0f : 0.0f;
            for (PhysicsSpace* s : both) {
                BodyDef bd;
                bd.kind = kind;
                bd.position = at;
                bd.yaw = yaw;
                bd.fixedRotation = true;
                t.body = s->CreateBody(bd);
                ShapeDef sd;
                sd.halfExtents = half;
                sd.isTrigger = trigger;
                sd.layer = layer;
                sd.maxY = 1;
                t.shape = s->CreateShape(t.body, sd);
            }
            t.kind = kind;
            things.push_back(t);
        };
        // A field of cells, some overlapping their neighbours a little.
        for (int x = -6; x <= 6; ++x)
            for (int z = -6; z <= 6; ++z) {
                int roll = static_cast<int>(pick(10));
                if (roll < 4)
                    make(BodyKind::kStatic, {float(x), float(z)}, {0.5f, 0.5f}, false, 0);
                else if (roll < 6)
                    make(BodyKind::kStatic, {float(x), float(z)},
                         {0.5f + uniform(0, 0.2f), 0.5f}, true, static_cast<int>(pick(2)));
            }
        for (int i = 0; i < 6; ++i)
            make(BodyKind::kDynamic, {uniform(-6, 6), uniform(-6, 6)}, {0.4f, 0.4f},
                 i % 2 == 0, 1);
        for (int step = 0; step < 300; ++step) {
            for (int k = 0; k < 4; ++k) {
                Thing& t = things[pick(things.size())];
                int what = static_cast<int>(pick(100));
                for (PhysicsSpace* s : both) {
                    if (!s->IsValid(t.body))
                        break;
                    std::mt19937 same(static_cast<uint32_t>(step * 31 + k));
                    auto at = [&] {
                        return Vec2(std::uniform_real_distribution<float>(-7, 7)(same),
                                    std::uniform_real_distribution<float>(-7, 7)(same));
                    };
                    if (t.kind == BodyKind::kDynamic && what < 40)
                        s->SetVelocity(t.body, at() * 2.0f);
                    else if (t.kind == BodyKind::kKinematic && what < 60)
                        s->MoveTo(t.body, s->Position(t.body) + at() * 0.2f, 0);
                    else if (what < 70)
                        s->SetPose(t.body, at(), 0);
                    else if (what < 74)
                        s->SetShapeBox(t.shape, {0, 0}, {0.3f, 0.6f}, 0);
                    else if (what < 78)
                        s->SetShapeLayer(t.shape, static_cast<int>(same() % 3));
                    else if (what < 81)
                        s->SetKind(t.body, t.kind == BodyKind::kStatic ? BodyKind::kKinematic
                                                                       : BodyKind::kStatic);
                }
                if (what >= 78 && what < 81 && fresh.IsValid(t.body))
                    t.kind = fresh.Kind(t.body);
            }
            if (step % 40 == 0) {  // the layer matrix changes now and then
                Layers::IgnoreCollision(1, 2, step % 80 == 0);
            }
            if (step % 7 == 0) {  // a bullet flies a long way through the field
                std::mt19937 same(static_cast<uint32_t>(step));
                Vec2 from(-8, std::uniform_real_distribution<float>(-6, 6)(same));
                make(BodyKind::kKinematic, from, {0.1f, 0.1f}, true, 2);
                for (PhysicsSpace* s : both)
                    s->MoveTo(things.back().body, from + Vec2(6, 1), 0);
            }
            std::vector<TriggerEvent> exits[2];
            if (step % 5 == 0) {  // something is destroyed, or its box
                Thing t = things[pick(things.size())];
                bool whole = rng() % 2 == 0;
                for (int i = 0; i < 2; ++i) {
                    if (whole)
                        both[i]->DestroyBody(t.body, &exits[i]);
                    else
                        both[i]->DestroyShape(t.shape, &exits[i]);
                }
            }
            for (PhysicsSpace* s : both)
                s->Step(0.02f);
            auto text = [](const std::vector<TriggerEvent>& events) {
                std::string out;
                for (const TriggerEvent& e : events)
                    out += std::to_string(int(e.kind)) + ":" + std::to_string(e.a.id) + "-" +
                           std::to_string(e.b.id) + " ";
                return out;
            };
            ASSERT_EQ(text(exits[0]), text(exits[1])) << "step " << step;
            ASSERT_EQ(text(fresh.events()), text(kept.events())) << "step " << step;
        }
    }
    Layers::Reset();
}

// The collision matrix stops trigger contacts and solid contacts alike, and can be restored.
TEST_F(SpaceTest, IgnoredLayersNeitherTriggerNorCollide) {
    const int bullets = 9, walls = 8;
    Layers::IgnoreCollision(bullets, walls);
    ShapeHandle bullet = Box(BodyKind::kKinematic, {0, 0}, {0.1f, 0.1f}, true, bullets);
    ShapeHandle wall = Box(BodyKind::kStatic, {0.2f, 0}, {0.5f, 0.5f}, false, walls);
    ShapeHandle tank = Box(BodyKind::kDynamic, {-3, 0}, {0.4f, 0.4f}, false, bullets);
    space->SetVelocity(BodyOf(tank), {10, 0});
    EXPECT_EQ(Step(bullet, {wall}), Events{});
    for (int i = 0; i < 50; ++i)
        space->Step(0.02f);
    EXPECT_GT(space->Position(BodyOf(tank)).x, 2.0f) << "the tank drove through the wall";

    Layers::IgnoreCollision(bullets, walls, false);
    EXPECT_EQ(Step(bullet, {wall}), Events{"enter:0"});
    space->SetPose(BodyOf(tank), {-3, 0}, 0);
    space->SetVelocity(BodyOf(tank), {10, 0});
    for (int i = 0; i < 50; ++i)
        space->Step(0.02f);
    EXPECT_NEAR(space->Position(BodyOf(tank)).x, -0.7f, 0.03f) << "stopped by the wall";
}

// Changing a shape's layer takes effect at the next step.
TEST_F(SpaceTest, LayerChangeRefilters) {
    Layers::IgnoreCollision(10, 0);
    ShapeHandle bullet = Box(BodyKind::kKinematic, {0, 0}, {0.1f, 0.1f}, true, 10);
    ShapeHandle brick = Box(BodyKind::kStatic, {0, 0}, {0.5f, 0.5f});
    EXPECT_EQ(Step(bullet, {brick}), Events{});
    space->SetShapeLayer(bullet, 11);
    EXPECT_EQ(Step(bullet, {brick}), Events{"enter:0"});
}

// A kinematic move lands exactly on its target and pushes a dynamic body out of the way; its
// own velocity is kept.
TEST_F(SpaceTest, KinematicMovePushesAndLandsOnTarget) {
    ShapeHandle pusher = Box(BodyKind::kKinematic, {0, 0}, {0.5f, 0.5f});
    ShapeHandle crate = Box(BodyKind::kDynamic, {1.2f, 0}, {0.5f, 0.5f});
    for (int i = 1; i <= 10; ++i) {
        space->MoveTo(BodyOf(pusher), {0.1f * i, 0}, 90);
        space->Step(0.02f);
    }
    EXPECT_EQ(space->Position(BodyOf(pusher)), Vec2(1.0f, 0));
    EXPECT_NEAR(space->Yaw(BodyOf(pusher)), 90, 1e-3);
    EXPECT_EQ(space->Velocity(BodyOf(pusher)), Vec2());
    EXPECT_GT(space->Position(BodyOf(crate)).x, 1.95f);
}

// Dynamic bodies: velocity, a one-step force, mass, sleep.
TEST_F(SpaceTest, DynamicBodyVelocityForceAndSleep) {
    ShapeHandle tank = Box(BodyKind::kDynamic, {0, 0}, {0.4f, 0.4f});
    BodyHandle b = BodyOf(tank);
    space->SetMass(b, 2);
    space->AddForce(b, {100, 0});  // 50 units/s^2 for one step
    space->Step(0.02f);
    EXPECT_NEAR(space->Velocity(b).x, 1.0f, 1e-4);
    space->Step(0.02f);
    EXPECT_NEAR(space->Velocity(b).x, 1.0f, 1e-4) << "the force lasts one step";
    space->AddForce(b, {-2, 0}, true);
    EXPECT_NEAR(space->Velocity(b).x, 0.0f, 1e-4);
    space->SetAwake(b, false);
    EXPECT_FALSE(space->IsAwake(b));
    space->SetVelocity(b, {0, 3});
    EXPECT_TRUE(space->IsAwake(b));
    space->Step(0.5f);
    EXPECT_NEAR(space->Position(b).y, 1.5f + 0.04f * 0.5f, 0.05f);
}

// A yaw of 90 degrees turns the box's +z towards +x, as the transform does.
TEST_F(SpaceTest, YawFollowsTransformConvention) {
    BodyDef bd;
    bd.position = {0, 0};
    bd.yaw = 90;
    BodyHandle b = space->CreateBody(bd);
    ShapeDef sd;
    sd.halfExtents = {0.1f, 0.1f};
    sd.center = {0, 2};  // 2 units ahead of the body
    ShapeHandle s = space->CreateShape(b, sd);
    Vec2 c[4];
    ASSERT_EQ(space->ShapeCorners(s, c), 4);
    Vec2 mid = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
    EXPECT_NEAR(mid.x, 2, 1e-5);
    EXPECT_NEAR(mid.y, 0, 1e-5);
}

class QueryTest : public SpaceTest {
  public:
    void SetUp() override {
        // A row of blocks along +x at heights 0..1: layer 8 at x = 1 and 3, layer 9 at x = 2,
        // a trigger (layer 8) at x = 4 and a low slab (heights 0..0.2) at x = 5.
        a = Box(BodyKind::kStatic, {1, 0}, {0.5f, 0.5f}, false, 8);
        b = Box(BodyKind::kStatic, {2, 0}, {0.5f, 0.5f}, false, 9);
        c = Box(BodyKind::kStatic, {3, 0}, {0.5f, 0.5f}, false, 8);
        t = Box(BodyKind::kStatic, {4, 0}, {0.5f, 0.5f}, true, 8);
        slab = Box(BodyKind::kStatic, {5, 0}, {0.5f, 0.5f}, false, 8, 0, 0.2f);
    }
    std::vector<ShapeHandle> Shapes(const std::vector<ShapeHit>& hits) {
        std::vector<ShapeHandle> s;
        for (auto& h : hits)
            s.push_back(h.shape);
        return s;
    }
    ShapeHandle a, b, c, t, slab;
};

TEST_F(QueryTest, RaycastAllIsSortedAndFilteredByMaskTriggersAndHeight) {
    struct Case {
        const char* name;
        Vec3 origin, dir;
        float maxDistance;
        QueryFilter filter;
        std::vector<ShapeHandle QueryTest::*> expected;
    };
    const QueryFilter all{0xFFFFFFFFu, false}, only8{1u << 8, false}, withTriggers{~0u, true};
    const Case cases[] = {
        {"forward, all layers",
         {0, 0.5f, 0},
         {1, 0, 0},
         100,
         all,
         {&QueryTest::a, &QueryTest::b, &QueryTest::c}},
        {"backward from the far end",
         {7, 0.5f, 0},
         {-1, 0, 0},
         100,
         all,
         {&QueryTest::c, &QueryTest::b, &QueryTest::a}},
        {"layer 8 only", {0, 0.5f, 0}, {1, 0, 0}, 100, only8, {&QueryTest::a, &QueryTest::c}},
        {"triggers asked for",
         {0, 0.5f, 0},
         {1, 0, 0},
         100,
         withTriggers,
         {&QueryTest::a, &QueryTest::b, &QueryTest::c, &QueryTest::t}},
        {"low ray meets the slab",
         {0, 0.1f, 0},
         {1, 0, 0},
         100,
         all,
         {&QueryTest::a, &QueryTest::b, &QueryTest::c, &QueryTest::slab}},
        {"max distance stops short",
         {0, 0.5f, 0},
         {1, 0, 0},
         1.6f,
         all,
         {&QueryTest::a, &QueryTest::b}},
        {"starting inside a is not a hit on a",
         {1, 0.5f, 0},
         {1, 0, 0},
         100,
         all,
         {&QueryTest::b, &QueryTest::c}},
        {"over the blocks", {0, 1.5f, 0}, {1, 0, 0}, 100, all, {}},
        {"straight down onto b", {2, 5, 0}, {0, -1, 0}, 100, all, {&QueryTest::b}},
        {"slanted down onto c", {2, 3, 0}, {1, -2, 0}, 100, all, {&QueryTest::c}},
        {"along the row's side face",
         {0, 0.5f, 0.5f},
         {1, 0, 0},
         100,
         all,
         {&QueryTest::a, &QueryTest::b, &QueryTest::c}},
        {"zero direction", {0, 0.5f, 0}, {0, 0, 0}, 100, all, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<ShapeHit> hits;
        space->RaycastAll(k.origin, k.dir, k.maxDistance, k.filter, &hits);
        std::vector<ShapeHandle> expected;
        for (auto m : k.expected)
            expected.push_back(this->*m);
        EXPECT_EQ(Shapes(hits), expected);
        for (size_t i = 1; i < hits.size(); ++i)
            EXPECT_LE(hits[i - 1].distance, hits[i].distance);
        ShapeHit first;
        EXPECT_EQ(space->Raycast(k.origin, k.dir, k.maxDistance, k.filter, &first),
                  !expected.empty());
        if (!expected.empty()) {
            EXPECT_EQ(first.shape, expected.front());
        }
    }
}

TEST_F(QueryTest, NearestHitGivesPointNormalAndDistance) {
    ShapeHit hit;
    ASSERT_TRUE(space->Raycast({0, 0.5f, 0}, {2, 0, 0}, 10, {}, &hit));
    EXPECT_EQ(hit.shape, a);
    EXPECT_NEAR(hit.distance, 0.5f, 1e-4);
    EXPECT_EQ(hit.point, Vec3(0.5f, 0.5f, 0));
    EXPECT_EQ(hit.normal, Vec3(-1, 0, 0));
    ASSERT_TRUE(space->Raycast({2, 4, 0}, {0, -1, 0}, 10, {}, &hit));
    EXPECT_EQ(hit.shape, b);
    EXPECT_NEAR(hit.distance, 3, 1e-4);
    EXPECT_EQ(hit.normal, Vec3(0, 1, 0));
    EXPECT_FALSE(space->Raycast({0, 0.5f, 0}, {1, 0, 0}, 0.4f, {}, &hit));
}

TEST_F(QueryTest, OverlapBoxByLayerAndTriggers) {
    struct Case {
        const char* name;
        Vec3 center, half;
        float yaw;
        QueryFilter filter;
        std::vector<ShapeHandle QueryTest::*> expected;
    };
    const Case cases[] = {
        {"inside one cell", {2, 0.5f, 0}, {0.45f, 0.45f, 0.45f}, 0, {}, {&QueryTest::b}},
        {"spanning two cells",
         {1.5f, 0.5f, 0},
         {0.3f, 0.3f, 0.3f},
         0,
         {},
         {&QueryTest::a, &QueryTest::b}},
        {"layer 8 only",
         {1.5f, 0.5f, 0},
         {1.2f, 0.3f, 0.3f},
         0,
         {1u << 8, false},
         {&QueryTest::a, &QueryTest::c}},
        {"the trigger cell, triggers ignored", {4, 0.5f, 0}, {0.3f, 0.3f, 0.3f}, 0, {}, {}},
        {"the trigger cell, triggers asked for",
         {4, 0.5f, 0},
         {0.3f, 0.3f, 0.3f},
         0,
         {~0u, true},
         {&QueryTest::t}},
        {"above the slab", {5, 0.6f, 0}, {0.3f, 0.3f, 0.3f}, 0, {}, {}},
        {"turned 45 degrees reaches the neighbours",
         {2, 0.5f, 0},
         {0.8f, 0.3f, 0.1f},
         45,
         {},
         {&QueryTest::a, &QueryTest::b, &QueryTest::c}},
        {"empty ground", {2, 0.5f, 3}, {0.45f, 0.45f, 0.45f}, 0, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<ShapeHandle> found;
        space->OverlapBox(k.center, k.half, k.yaw, k.filter, &found);
        std::vector<ShapeHandle> expected;
        for (auto m : k.expected)
            expected.push_back(this->*m);
        EXPECT_EQ(found, expected);
    }
}

// The downward cast that finds what stands in a cell: the topmost shape under the box, on the
// asked layers, never the neighbours.
TEST_F(QueryTest, DownwardBoxCastFindsWhatStandsInTheCell) {
    const float h = 1 / 2.2f;
    ShapeHit hit;
    ASSERT_TRUE(space->BoxCast({2, 2, 0}, {h, h, h}, 0, Vec3::Down(), 100, {}, &hit));
    EXPECT_EQ(hit.shape, b);
    EXPECT_NEAR(hit.distance, 2 - h - 1, 1e-4);
    EXPECT_EQ(hit.normal, Vec3::Up());
    EXPECT_EQ(hit.point, Vec3(2, 1, 0));
    EXPECT_FALSE(space->BoxCast({2, 2, 0}, {h, h, h}, 0, Vec3::Down(), 100, {1u << 8}, &hit));
    EXPECT_FALSE(space->BoxCast({2, 2, 1}, {h, h, h}, 0, Vec3::Down(), 100, {}, &hit));
    EXPECT_FALSE(space->BoxCast({2, 2, 0}, {h, h, h}, 0, Vec3::Down(), 0.5f, {}, &hit));

    // A second, taller block in the same cell is the one met first.
    ShapeHandle top = Box(BodyKind::kStatic, {2, 0}, {0.2f, 0.2f}, false, 8, 0, 1.3f);
    ASSERT_TRUE(space->BoxCast({2, 2, 0}, {h, h, h}, 0, Vec3::Down(), 100, {}, &hit));
    EXPECT_EQ(hit.shape, top);
    std::vector<ShapeHit> hits;
    space->BoxCastAll({2, 2, 0}, {h, h, h}, 0, Vec3::Down(), 100, {}, &hits);
    EXPECT_EQ(Shapes(hits), (std::vector<ShapeHandle>{top, b}));
}

TEST_F(QueryTest, SidewaysBoxCastSkipsWhatItStartsIn) {
    std::vector<ShapeHit> hits;
    space->BoxCastAll({1, 0.5f, 0}, {0.3f, 0.3f, 0.3f}, 0, {1, 0, 0}, 10, {}, &hits);
    EXPECT_EQ(Shapes(hits), (std::vector<ShapeHandle>{b, c, slab}));
    ASSERT_FALSE(hits.empty());
    EXPECT_NEAR(hits[0].distance, 1.5f - 1.3f, 1e-4);
    EXPECT_EQ(hits[0].normal, Vec3(-1, 0, 0));
    EXPECT_EQ(hits[0].point, Vec3(1.5f, 0.5f, 0));
}

TEST(LayersTest, NamesMasksAndMatrix) {
    Layers::Reset();
    EXPECT_EQ(LayerMask::NameToLayer("Default"), 0);
    EXPECT_EQ(LayerMask::NameToLayer("Obstacles"), -1);
    EXPECT_TRUE(Layers::Define(8, "Obstacles"));
    EXPECT_TRUE(Layers::Define(9, "Enemy"));
    EXPECT_FALSE(Layers::Define(10, "Enemy")) << "a name belongs to one layer";
    EXPECT_FALSE(Layers::Define(32, "Far"));
    EXPECT_FALSE(Layers::Define(11, ""));
    EXPECT_EQ(LayerMask::NameToLayer("Enemy"), 9);
    EXPECT_EQ(LayerMask::LayerToName(8), "Obstacles");
    EXPECT_EQ(LayerMask::LayerToName(40), "");
    EXPECT_EQ(LayerMask::GetMask("Obstacles", "Enemy", "Nothing").value, (1u << 8) | (1u << 9));
    EXPECT_FALSE(LayerMask::DefaultRaycastLayers().Contains(2));
    EXPECT_TRUE(LayerMask::DefaultRaycastLayers().Contains(8));

    uint32_t v = Layers::matrixVersion();
    Layers::IgnoreCollision(8, 9);
    EXPECT_NE(Layers::matrixVersion(), v);
    EXPECT_FALSE(Layers::Collide(9, 8));
    EXPECT_TRUE(Layers::Collide(8, 8));
    EXPECT_FALSE(Layers::CollisionMask(8).Contains(9));
    Layers::IgnoreCollision(9, 8, false);
    EXPECT_TRUE(Layers::Collide(8, 9));
    EXPECT_FALSE(Layers::Collide(-1, 8));
    Layers::Reset();
    EXPECT_EQ(LayerMask::NameToLayer("Enemy"), -1);
}

}  // namespace
}  // namespace vh
