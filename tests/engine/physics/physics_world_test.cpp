// Colliders and rigid bodies on GameObjects: trigger reports to both objects (and the leaving
// cases: disabled, deactivated, destroyed while inside), syncing from transforms, kinematic
// moves, write-back of dynamic bodies, and the queries as game code calls them.
#include "engine/physics/physics_world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/box_collider.h"
#include "engine/physics/layers.h"
#include "engine/physics/physics.h"
#include "engine/physics/rigid_body.h"

namespace vh {
namespace {

using Journal = std::vector<std::string>;

// Writes "<self>:<enter|stay|exit>:<other>" for each trigger report, and runs an action on it.
class Recorder : public Component {
  public:
    explicit Recorder(Journal* journal) : journal_(journal) {}
    std::function<void(Recorder&, Collider&)> onEnter;
    void OnTriggerEnter(Collider& other) override {
        Note("enter", other);
        if (onEnter)
            onEnter(*this, other);
    }
    void OnTriggerStay(Collider& other) override { Note("stay", other); }
    void OnTriggerExit(Collider& other) override { Note("exit", other); }

  private:
    void Note(const char* what, Collider& other) {
        journal_->push_back(gameObject().name() + ":" + what + ":" + other.gameObject().name());
    }
    Journal* journal_;
};

class WorldTest : public ::testing::Test {
  protected:
    void TearDown() override {
        Layers::Reset();
        Physics::SetQueriesHitTriggers(true);
    }

    // One frame with one fixed step, as the application runs it.
    void Step() {
        scene.RunFixedStep(0.02f);
        scene.ProcessDestroys();
    }
    Journal StepJournal() {
        journal.clear();
        Step();
        return journal;
    }

    GameObject* Block(const std::string& name, Vec3 at, Vec3 size = Vec3::One(),
                      bool trigger = false) {
        GameObject* o = scene.CreateGameObject(name);
        o->transform().SetPosition(at);
        auto* c = o->AddComponent<BoxCollider>();
        c->SetSize(size);
        c->SetIsTrigger(trigger);
        o->AddComponent<Recorder>(&journal);
        return o;
    }
    // A bullet: kinematic body with a small trigger, as the pools make them.
    GameObject* Bullet(const std::string& name, Vec3 at) {
        GameObject* o = Block(name, at, {0.2f, 0.2f, 0.2f}, true);
        o->AddComponent<Rigidbody>()->SetIsKinematic(true);
        return o;
    }

    Scene scene{"Test"};
    Journal journal;
};

TEST_F(WorldTest, KinematicTriggerEnteringStaticBrickReportsToBothObjects) {
    GameObject* bullet = Bullet("bullet", {0, 0.5f, 0});
    Block("brick", {2, 0.5f, 0});
    auto* body = bullet->GetComponent<Rigidbody>();
    EXPECT_EQ(StepJournal(), Journal{});
    body->MovePosition({1.5f, 0.5f, 0});
    EXPECT_EQ(bullet->transform().position(), Vec3(1.5f, 0.5f, 0))
        << "the transform follows at once";
    EXPECT_EQ(StepJournal(), (Journal{"bullet:enter:brick", "brick:enter:bullet"}));
    EXPECT_EQ(StepJournal(), (Journal{"bullet:stay:brick", "brick:stay:bullet"}));
    body->MovePosition({4, 0.5f, 0});
    EXPECT_EQ(StepJournal(), (Journal{"bullet:exit:brick", "brick:exit:bullet"}));
    EXPECT_EQ(StepJournal(), Journal{});
}

// Two colliders without bodies: a static trigger notices a block moved into it by its transform.
TEST_F(WorldTest, StaticTriggerNoticesStaticBlockMovedByTransform) {
    Block("ice", {0, 0.5f, 0}, Vec3::One(), true);
    GameObject* brick = Block("brick", {5, 0.5f, 0});
    EXPECT_EQ(StepJournal(), Journal{});
    brick->transform().SetPosition({0.5f, 0.5f, 0});
    EXPECT_EQ(StepJournal(), (Journal{"ice:enter:brick", "brick:enter:ice"}));
}

// Colliders that never move: switching either one off ends the pair at once, switching it on
// again starts it anew at the next step, and in between the two hear nothing, however many
// steps pass; a block moved by its transform, or given another layer, is noticed too.
TEST_F(WorldTest, StillTriggerHearsCollidersSwitchedOffAndOn) {
    GameObject* ice = Block("ice", {0, 0.5f, 0}, Vec3::One(), true);
    GameObject* brick = Block("brick", {0.5f, 0.5f, 0});
    EXPECT_EQ(StepJournal(), (Journal{"ice:enter:brick", "brick:enter:ice"}));
    for (GameObject* off : {brick, ice}) {
        SCOPED_TRACE(off->name());
        journal.clear();
        off->GetComponent<BoxCollider>()->SetEnabled(false);
        // The one that stays hears it first.
        EXPECT_EQ(journal, off == brick ? (Journal{"ice:exit:brick", "brick:exit:ice"})
                                        : (Journal{"brick:exit:ice", "ice:exit:brick"}));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(StepJournal(), Journal{});
        off->GetComponent<BoxCollider>()->SetEnabled(true);
        EXPECT_EQ(StepJournal(), (Journal{"ice:enter:brick", "brick:enter:ice"}));
        EXPECT_EQ(StepJournal(), (Journal{"ice:stay:brick", "brick:stay:ice"}));
    }
    brick->transform().SetPosition({3, 0.5f, 0});
    EXPECT_EQ(StepJournal(), (Journal{"ice:exit:brick", "brick:exit:ice"}));
    brick->transform().SetPosition({-0.5f, 0.5f, 0});
    EXPECT_EQ(StepJournal(), (Journal{"ice:enter:brick", "brick:enter:ice"}));
    Layers::IgnoreCollision(0, 7);
    brick->SetLayer(7);
    EXPECT_EQ(StepJournal(), (Journal{"ice:exit:brick", "brick:exit:ice"}));
    brick->SetLayer(0);
    EXPECT_EQ(StepJournal(), (Journal{"ice:enter:brick", "brick:enter:ice"}));
    GameObject* holder = scene.CreateGameObject("holder");
    brick->transform().SetParent(&holder->transform());
    EXPECT_EQ(StepJournal(), (Journal{"ice:stay:brick", "brick:stay:ice"}));
    holder->transform().SetPosition({4, 0, 0});  // the brick goes with it
    EXPECT_EQ(StepJournal(), (Journal{"ice:exit:brick", "brick:exit:ice"}));
}

// Every way of leaving while inside reports one exit at once to the one that stays (and to the
// one leaving when its object is still active), and nothing afterwards, also once the leaver's
// memory is gone.
TEST_F(WorldTest, LeavingWhileInsideReportsOneExit) {
    struct Case {
        const char* name;
        std::function<void(Scene&, GameObject*)> leave;
        Journal expected;
    };
    const Case cases[] = {
        {"collider disabled",
         [](Scene&, GameObject* o) { o->GetComponent<BoxCollider>()->SetEnabled(false); },
         {"tank:exit:bonus", "bonus:exit:tank"}},
        {"object deactivated",
         [](Scene&, GameObject* o) { o->SetActive(false); },
         {"tank:exit:bonus"}},
        {"object destroyed", [](Scene& s, GameObject* o) { s.Destroy(o); }, {"tank:exit:bonus"}},
        {"collider destroyed",
         [](Scene& s, GameObject* o) { s.Destroy(o->GetComponent<BoxCollider>()); },
         {"tank:exit:bonus", "bonus:exit:tank"}},
        {"parent destroyed",
         [](Scene& s, GameObject* o) { s.Destroy(&o->transform().parent()->gameObject()); },
         {"tank:exit:bonus"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Block("tank", {0, 0.5f, 0}, Vec3::One(), true);
        GameObject* holder = scene.CreateGameObject("holder");
        GameObject* bonus = Block("bonus", {0.5f, 0.5f, 0});
        bonus->transform().SetParent(&holder->transform());
        EXPECT_EQ(StepJournal(), (Journal{"tank:enter:bonus", "bonus:enter:tank"}));

        journal.clear();
        k.leave(scene, bonus);
        scene.ProcessDestroys();  // the end of the frame, where destroyed objects go
        EXPECT_EQ(journal, k.expected);
        EXPECT_EQ(StepJournal(), Journal{});
        EXPECT_EQ(StepJournal(), Journal{});
        for (GameObject* o : scene.RootObjects())
            scene.Destroy(o);
        Step();
    }
}

// A bullet's hit handler ends the bullet at the first thing on its path; the second brick it
// crossed in the same step hears nothing, and the first one's destruction is safe inside the
// callback.
TEST_F(WorldTest, CallbacksMayDisableAndDestroyDuringDelivery) {
    GameObject* bullet = Bullet("bullet", {0, 0.5f, 0});
    GameObject* near = Block("near", {1, 0.5f, 0}, {0.2f, 1, 1});
    Block("far", {2, 0.5f, 0}, {0.2f, 1, 1});
    bullet->GetComponent<Recorder>()->onEnter = [&](Recorder& self, Collider& other) {
        self.scene().Destroy(&other.gameObject());
        other.SetEnabled(false);
        self.gameObject().SetActive(false);
    };
    Step();
    bullet->GetComponent<Rigidbody>()->MovePosition({3, 0.5f, 0});
    EXPECT_EQ(StepJournal(), (Journal{"bullet:enter:near"}));
    EXPECT_TRUE(near == nullptr || scene.Find("near") == nullptr);
    EXPECT_EQ(StepJournal(), Journal{});
}

// A collider under a body moves with it; reports go to the collider's object and the body's.
TEST_F(WorldTest, ChildColliderRidesOnItsBodyAndReportsToBoth) {
    GameObject* tank = scene.CreateGameObject("tank");
    tank->AddComponent<Recorder>(&journal);
    GameObject* model = Block("model", {0, 0.5f, 0}, Vec3::One(), true);
    model->transform().SetParent(&tank->transform());
    auto* body = tank->AddComponent<Rigidbody>();  // added after the collider below it
    body->SetFreezeRotation(true);
    Block("ice", {2.9f, 0.5f, 0});
    EXPECT_EQ(model->GetComponent<BoxCollider>()->attachedRigidbody(), body);
    body->SetVelocity({50, 0, 0});  // one unit a step
    Step();
    EXPECT_EQ(tank->transform().position(), Vec3(1, 0, 0));
    EXPECT_EQ(model->transform().position(), Vec3(1, 0.5f, 0));
    EXPECT_EQ(StepJournal(), (Journal{"model:enter:ice", "tank:enter:ice", "ice:enter:model"}));
}

// Dynamic bodies: moved by velocity and written back (height kept), stopped by static blocks,
// pushed by kinematic moves, and teleported by setting the transform.
TEST_F(WorldTest, DynamicBodiesWriteBackAndCollide) {
    Layers::Define(8, "Obstacles");
    GameObject* wall = Block("wall", {3, 0.5f, 0});
    wall->SetLayer(8);
    GameObject* tank = Block("tank", {0, 0.25f, 0}, {0.8f, 0.5f, 0.8f});
    auto* body = tank->AddComponent<Rigidbody>();
    body->SetFreezeRotation(true);
    body->SetVelocity({6, 0, 0});
    for (int i = 0; i < 50; ++i)
        Step();
    Vec3 p = tank->transform().position();
    EXPECT_NEAR(p.x, 3 - 0.5f - 0.4f, 0.03f) << "stopped by the wall";
    EXPECT_EQ(p.y, 0.25f);
    EXPECT_EQ(tank->transform().rotation(), Quat::Identity());

    tank->transform().SetPosition({0, 0.25f, 5});
    Step();
    EXPECT_NEAR(tank->transform().position().z, 5, 1e-4) << "teleported by its transform";

    GameObject* pusher = Block("pusher", {-2, 0.5f, 5});
    auto* kin = pusher->AddComponent<Rigidbody>();
    kin->SetIsKinematic(true);
    body->SetVelocity({});
    for (int i = 1; i <= 20; ++i) {
        kin->MovePosition({-2 + 0.1f * i, 0.5f, 5});
        Step();
    }
    EXPECT_EQ(pusher->transform().position(), Vec3(0, 0.5f, 5));
    EXPECT_GT(tank->transform().position().x, 0.85f) << "pushed out of the way";
}

class QueryWorldTest : public WorldTest {
  protected:
    void SetUp() override {
        Layers::Define(8, "Obstacles");
        Layers::Define(9, "Enemy");
        // Along +x at heights 0..1: brick (Obstacles), enemy (Enemy), metal (Obstacles), and a
        // forest trigger (Obstacles).
        brick = Block("brick", {1, 0.5f, 0});
        brick->SetLayer(8);
        enemy = Block("enemy", {2, 0.5f, 0});
        enemy->SetLayer(9);
        metal = Block("metal", {3, 0.5f, 0});
        metal->SetLayer(8);
        forest = Block("forest", {4, 0.5f, 0}, Vec3::One(), true);
        forest->SetLayer(8);
    }
    static std::vector<std::string> Names(const std::vector<RaycastHit>& hits) {
        std::vector<std::string> n;
        for (auto& h : hits)
            n.push_back(h.collider->gameObject().name());
        return n;
    }
    GameObject *brick, *enemy, *metal, *forest;
};

TEST_F(QueryWorldTest, RaycastsByMaskNearestFirst) {
    using Names_ = std::vector<std::string>;
    const Vec3 from(0, 0.5f, 0), right(1, 0, 0);
    EXPECT_EQ(Names(Physics::RaycastAll(from, right)),
              (Names_{"brick", "enemy", "metal", "forest"}));
    EXPECT_EQ(Names(Physics::RaycastAll(from, right, Physics::kInfinity,
                                        LayerMask::GetMask("Obstacles"))),
              (Names_{"brick", "metal", "forest"}));
    EXPECT_EQ(Names(Physics::RaycastAll(from, right, Physics::kInfinity,
                                        LayerMask::GetMask("Obstacles", "Enemy"),
                                        QueryTriggerInteraction::kIgnore)),
              (Names_{"brick", "enemy", "metal"}));
    EXPECT_EQ(Names(Physics::RaycastAll({5, 0.5f, 0}, -right, 2.1f)), (Names_{"forest", "metal"}));

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(from, right, &hit, 10, LayerMask::GetMask("Enemy")));
    EXPECT_EQ(hit.collider->gameObject().name(), "enemy");
    EXPECT_NEAR(hit.distance, 1.5f, 1e-4);
    EXPECT_EQ(hit.point, Vec3(1.5f, 0.5f, 0));
    EXPECT_EQ(hit.normal, Vec3(-1, 0, 0));
    EXPECT_EQ(hit.transform(), &enemy->transform());
    EXPECT_FALSE(Physics::Raycast(from, right, &hit, 0.4f));

    // What moved or went away counts at once, without a step.
    brick->transform().SetPosition({1, 0.5f, 3});
    scene.Destroy(enemy);
    EXPECT_EQ(Names(Physics::RaycastAll(from, right)), (Names_{"metal", "forest"}));
    EXPECT_EQ(Names(Physics::RaycastAll({1, 0.5f, 0}, {0, 0, 1})), (Names_{"brick"}));
}

// Finding what stands in a cell: a box cast down from above, the root of what it hits.
TEST_F(QueryWorldTest, BoxCastDownAndOverlapByLayer) {
    const float h = 1 / 2.2f;
    GameObject* root = scene.CreateGameObject("block root");
    GameObject* part = Block("part", {6, 0.25f, 0}, {0.5f, 0.5f, 0.5f});
    part->SetLayer(8);
    part->transform().SetParent(&root->transform());
    RaycastHit hit;
    ASSERT_TRUE(Physics::BoxCast({6, 2, 0}, {h, h, h}, Vec3::Down(), &hit, Quat::Identity(), 100,
                                 LayerMask::GetMask("Obstacles")));
    EXPECT_EQ(&hit.transform()->root(), &root->transform());
    EXPECT_FALSE(Physics::BoxCast({7, 2, 0}, {h, h, h}, Vec3::Down(), &hit, Quat::Identity(), 100,
                                  LayerMask::GetMask("Obstacles")));
    EXPECT_FALSE(Physics::BoxCast({2, 2, 0}, {h, h, h}, Vec3::Down(), &hit, Quat::Identity(), 100,
                                  LayerMask::GetMask("Obstacles")))
        << "the enemy is on another layer";
    ASSERT_TRUE(Physics::BoxCast({4, 2, 0}, {h, h, h}, Vec3::Down(), &hit, Quat::Identity(), 100,
                                 LayerMask::GetMask("Obstacles")))
        << "trigger blocks stand in cells too";
    EXPECT_EQ(hit.collider->gameObject().name(), "forest");

    auto names = [](const std::vector<Collider*>& cs) {
        std::vector<std::string> n;
        for (Collider* c : cs)
            n.push_back(c->gameObject().name());
        return n;
    };
    using Names_ = std::vector<std::string>;
    EXPECT_EQ(names(Physics::OverlapBox({1.5f, 0.5f, 0}, {0.6f, 0.3f, 0.3f})),
              (Names_{"brick", "enemy"}));
    EXPECT_EQ(names(Physics::OverlapBox({1.5f, 0.5f, 0}, {1.6f, 0.3f, 0.3f}, Quat::Identity(),
                                        LayerMask::GetMask("Obstacles"))),
              (Names_{"brick", "metal"}));
    metal->GetComponent<BoxCollider>()->SetEnabled(false);
    EXPECT_EQ(names(Physics::OverlapBox({1.5f, 0.5f, 0}, {1.6f, 0.3f, 0.3f}, Quat::Identity(),
                                        LayerMask::GetMask("Obstacles"))),
              (Names_{"brick"}));
}

// The collision matrix and a layer change on the object apply to trigger reports.
TEST_F(WorldTest, LayerMatrixAndLayerChanges) {
    Layers::Define(10, "PlayerBullet");
    Layers::Define(11, "EnemyBullet");
    Physics::IgnoreLayerCollision(10, 10);
    GameObject* a = Bullet("a", {0, 0.5f, 0});
    GameObject* b = Bullet("b", {0.1f, 0.5f, 0});
    a->SetLayer(10);
    b->SetLayer(10);
    EXPECT_EQ(StepJournal(), Journal{}) << "two bullets of one side pass each other";
    b->SetLayer(11);
    EXPECT_EQ(StepJournal(), (Journal{"a:enter:b", "b:enter:a"}));
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(10, 10));
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// Where a collider's box ends up from its transform: turned, scaled, laid on its side, and
// riding on a body that turns.
TEST_F(WorldTest, ColliderBoxFollowsTurnScaleAndParentBody) {
    struct Case {
        const char* name;
        Quat rotation;
        Vec3 scale, size;
        Vec3 extents;  // the expected world bounds' half size
    };
    const Case cases[] = {
        {"plain", Quat::Identity(), Vec3::One(), {3, 1, 0.5f}, {1.5f, 0.5f, 0.25f}},
        {"turned 90 about y",
         Quat::Euler(0, 90, 0),
         Vec3::One(),
         {3, 1, 0.5f},
         {0.25f, 0.5f, 1.5f}},
        {"scaled", Quat::Identity(), {2, 1, 4}, {1, 1, 1}, {1, 0.5f, 2}},
        {"on its side (90 about z)",
         Quat::Euler(0, 0, 90),
         Vec3::One(),
         {3, 1, 0.5f},
         {0.5f, 1.5f, 0.25f}},
        {"nose up (90 about x)",
         Quat::Euler(90, 0, 0),
         Vec3::One(),
         {3, 1, 0.5f},
         {1.5f, 0.25f, 0.5f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GameObject* o = Block("box", {10, 5, 10}, k.size);
        o->transform().SetRotation(k.rotation);
        o->transform().SetLocalScale(k.scale);
        Bounds b = o->GetComponent<BoxCollider>()->bounds();
        EXPECT_EQ(b.center, Vec3(10, 5, 10));
        EXPECT_EQ(b.extents, k.extents);
        // The physics shape agrees: rays from outside meet its faces.
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast({0, 5, 10}, {1, 0, 0}, &hit));
        EXPECT_NEAR(hit.point.x, 10 - k.extents.x, 1e-4);
        ASSERT_TRUE(Physics::Raycast({10, 5, 0}, {0, 0, 1}, &hit));
        EXPECT_NEAR(hit.point.z, 10 - k.extents.z, 1e-4);
        ASSERT_TRUE(Physics::Raycast({10, 20, 10}, {0, -1, 0}, &hit));
        EXPECT_NEAR(hit.point.y, 5 + k.extents.y, 1e-4);
        scene.Destroy(o);
        Step();
    }
}

// A turret two units ahead of its tank turns with the tank, whether the tank is turned by its
// transform or by the physics (whose turn is written back: a positive turn about y takes +z
// towards +x).
TEST_F(WorldTest, ChildShapeTurnsWithItsBody) {
    GameObject* tank = Block("tank", {0, 0.5f, 0}, {0.5f, 1, 0.5f});
    auto* body = tank->AddComponent<Rigidbody>();
    GameObject* turret = Block("turret", {0, 0.5f, 2}, {0.5f, 1, 0.5f});
    turret->transform().SetParent(&tank->transform());
    Step();
    tank->transform().SetRotation(Quat::Euler(0, 90, 0));
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({5, 0.5f, 0}, {-1, 0, 0}, &hit));
    EXPECT_EQ(hit.collider->gameObject().name(), "turret");
    EXPECT_NEAR(hit.distance, 5 - 2.25f, 1e-3);

    turret->transform().SetParent(nullptr);  // static from now on
    EXPECT_EQ(turret->GetComponent<BoxCollider>()->attachedRigidbody(), nullptr);
    tank->transform().SetRotation(Quat::Identity());
    body->SetAngularVelocity({0, 450, 0});  // 90 degrees in 10 steps
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_NEAR(tank->transform().eulerAngles().y, 90, 0.5f);
    EXPECT_NEAR(tank->transform().forward().x, 1, 1e-3);
    EXPECT_EQ(tank->transform().position(), Vec3(0, 0.5f, 0)) << "turning about its own centre";
    EXPECT_EQ(turret->transform().position(), Vec3(2, 0.5f, 0));
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// Game code's queries go to the active scene's world, also when the persistent scene made one
// later, and to the new scene's after a switch.
TEST(CurrentWorld, IsTheActiveScenesWorld) {
    ManualClock clock;
    Application app(&clock);
    auto builder = [](float x) {
        return [x](Scene& s) {
            GameObject* o = s.CreateGameObject("block");
            o->transform().SetPosition({x, 0.5f, 0});
            o->AddComponent<BoxCollider>();
        };
    };
    app.RegisterScene("A", builder(2));
    app.RegisterScene("B", builder(4));
    app.LoadScene("A");
    GameObject* keep = app.persistentScene().CreateGameObject("kept");
    keep->transform().SetPosition({1, 0.5f, 0});
    keep->AddComponent<BoxCollider>();
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0.5f, 0}, {1, 0, 0}, &hit));
    EXPECT_NEAR(hit.distance, 1.5f, 1e-4);
    app.LoadScene("B");
    ASSERT_TRUE(Physics::Raycast({0, 0.5f, 0}, {1, 0, 0}, &hit));
    EXPECT_NEAR(hit.distance, 3.5f, 1e-4);
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

// A transform with NaN or infinite values (a bad division in game code) must not break the
// world: the collider sits out until its transform is sound again.
TEST_F(WorldTest, NonFiniteTransformsAreSatOut) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    const Vec3 bad[] = {{nan, 0.5f, 0}, {inf, 0.5f, 0}, {0, nan, 0}, {-inf, 0.5f, inf}};
    for (Vec3 v : bad) {
        GameObject* block = Block("block", v);
        GameObject* tank = Block("tank", {0, 0.5f, 3}, {0.8f, 1, 0.8f});
        tank->AddComponent<Rigidbody>()->SetVelocity({1, 0, 0});
        Step();
        tank->transform().SetPosition(v);
        Step();
        Step();
        EXPECT_FALSE(Physics::Raycast({-5, 0.5f, 0}, {1, 0, 0}, nullptr, 20));
        EXPECT_EQ(Physics::RaycastAll(v, {1, 0, 0}).size(), 0u);
        EXPECT_EQ(Physics::OverlapBox(v, {1, 1, 1}).size(), 0u);
        GameObject* wall = Block("wall", {-3, 0.5f, -3});
        Step();
        wall->transform().SetPosition(v);  // a collider that was in place goes out
        EXPECT_FALSE(Physics::Raycast({-3, 0.5f, -5}, {0, 0, 1}, nullptr, 20));
        block->transform().SetPosition({2, 0.5f, 0});
        RaycastHit hit;
        ASSERT_TRUE(Physics::Raycast({-5, 0.5f, 0}, {1, 0, 0}, &hit, 20));
        EXPECT_EQ(hit.collider->gameObject().name(), "block");
        EXPECT_TRUE(std::isfinite(tank->transform().position().x)) << "its body's pose came back";
        for (GameObject* o : scene.RootObjects())
            scene.Destroy(o);
        Step();
    }
}

}  // namespace
}  // namespace vh
