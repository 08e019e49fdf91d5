/*
 * Checks how the application switches scenes and what a scene runs in each frame. A registered
 * builder fills a new scene when LoadScene is called: between frames the switch is done on return,
 * while inside a frame it waits for the frame's end. Objects of the old scene get their teardown
 * hooks, while those in the persistent scene carry on. The remaining tests cover scene systems,
 * templates and work posted from another thread. Tests without the Frames fixture drive an
 * Application by hand, advancing a ManualClock before each Step.
 */
#include <gtest/gtest.h>

#include "engine/core/single_instance.h"
#include "engine/core/templates.h"
#include "engine/core/time.h"
#include "frame_fixture.h"

namespace vh {
namespace {

using Journal = std::vector<std::string>;

class Controller : public Component, public SingleInstance<Controller> {
  public:
    std::string seenInAwake;

  protected:
    // Notes whether Instance already points to this object when Awake runs, so that other code
    // called from Awake may rely on it.
    void Awake() override { seenInAwake = Instance == this ? "self" : "other"; }
};

TEST(Scene, InstanceNamesTheCurrentSceneComponentAcrossReloads) {
    // The application gets the clock's address and needs it in Step, so the clock is declared
    // first and destroyed last.
    ManualClock clock;
    Application app(&clock);
    int builds = 0;
    app.RegisterScene("Game", [&](Scene& s) {
        ++builds;
        s.CreateGameObject("Controller")->AddComponent<Controller>();
    });
    app.RegisterScene("Menu", [](Scene&) {});
    EXPECT_EQ(Controller::Instance, nullptr);

    app.LoadScene("Game");
    Controller* first = Controller::Instance;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->seenInAwake, "self");

    // Reloading the same scene from inside a frame: the switch happens at the frame's end,
    // the old controller is gone and the new one is registered.
    SceneLoad load;
    // The hook is called at the start of a frame. The handle's name is empty until the first
    // request, which keeps the hook from asking for another reload if it runs again.
    int id = app.AddFrameStartHook([&] {
        if (!load.sceneName().empty())
            return;
        load = app.LoadScene("Game");
    });
    clock.Advance(0.02);
    app.Step();
    app.RemoveFrameStartHook(id);
    EXPECT_TRUE(load.isDone());
    EXPECT_EQ(builds, 2);
    ASSERT_NE(Controller::Instance, nullptr);
    // Compares scenes rather than pointers to controllers: the new controller may be given the
    // freed address of the first, so a comparison with it would prove nothing.
    EXPECT_EQ(&Controller::Instance->gameObject().scene(), app.activeScene());

    app.LoadScene("Menu");
    EXPECT_EQ(Controller::Instance, nullptr) << "cleared with its scene";

    // A newer instance takes over; destroying the older one leaves the newer registered.
    app.LoadScene("Game");
    Controller* older = Controller::Instance;
    Controller* newer = app.activeScene()->CreateGameObject("Second")->AddComponent<Controller>();
    EXPECT_EQ(Controller::Instance, newer);
    // When the older controller goes, it must clear Instance only if it is still the registered
    // one.
    app.activeScene()->Destroy(&older->gameObject());
    clock.Advance(0.02);
    app.Step();
    EXPECT_EQ(Controller::Instance, newer);
}

TEST(Scene, UnknownSceneIsRefusedAndTheOldOneStays) {
    ManualClock clock;
    Application app(&clock);
    app.RegisterScene("Menu", [](Scene& s) { s.CreateGameObject("Title"); });
    app.LoadScene("Menu");
    // The refusal shows in the returned handle. The current scene isn't torn down before the name
    // has been found, so its objects stay.
    SceneLoad bad = app.LoadScene("Nowhere");
    EXPECT_TRUE(bad.failed());
    ASSERT_NE(app.activeScene(), nullptr);
    EXPECT_EQ(app.activeScene()->name(), "Menu");
    EXPECT_NE(app.activeScene()->Find("Title"), nullptr);
}

TEST(Scene, PersistentObjectsSurviveSceneSwitches) {
    Journal j;
    test::Frames f("A");
    f.app.RegisterScene("B", [](Scene&) {});
    f.app.persistentScene().CreateGameObject("Ads")->AddComponent<test::Probe>(&j);
    f.scene->CreateGameObject("Local")->AddComponent<test::Probe>(&j);
    f.Step();
    j.clear();
    f.app.LoadScene("B");
    // Local's teardown is in the journal before any Step, and the persistent Ads gets no hook from
    // the switch.
    EXPECT_EQ(j, (Journal{"Local:OnDisable", "Local:OnDestroy"}));
    j.clear();
    f.Step();
    EXPECT_EQ(j, (Journal{"Ads:Update"}));
}

// Records the hooks of a scene system, interleaved with a component's.
class RecordingSystem : public SceneSystem {
  public:
    explicit RecordingSystem(Journal* j) : j_(j) {}
    void FixedStep(float dt) override { j_->push_back("sys:FixedStep " + std::to_string(dt)); }
    void Update() override { j_->push_back("sys:Update"); }
    void LateUpdate() override { j_->push_back("sys:LateUpdate"); }
    void PostLateUpdate() override { j_->push_back("sys:PostLateUpdate"); }
    void Render() override { j_->push_back("sys:Render"); }
    void OnGameObjectDestroyed(GameObject& o) override { j_->push_back("sys:gone " + o.name()); }
    void OnComponentDestroyed(Component& c) override {
        j_->push_back("sys:component of " + c.gameObject().name());
    }

  private:
    Journal* j_;
};

class Stepper : public Component {
  public:
    explicit Stepper(Journal* j) : j_(j) {}

  protected:
    // Within a fixed step, deltaTime reports the fixed step of 0.02 s, not the length of the
    // frame, which is 0.04 s in the test below.
    void FixedUpdate() override {
        j_->push_back("FixedUpdate dt=" + std::to_string(Time::deltaTime()));
    }
    void Update() override { j_->push_back("Update"); }
    void LateUpdate() override { j_->push_back("LateUpdate"); }

  private:
    Journal* j_;
};

TEST(Scene, SystemsRunAfterComponentsInEachPhase) {
    Journal j;
    test::Frames f;
    f.scene->AddSystem<RecordingSystem>(&j);
    // Adding a type a second time returns the system already there; a second one would double each
    // "sys:" entry below.
    EXPECT_EQ(&f.scene->AddSystem<RecordingSystem>(&j), f.scene->GetSystem<RecordingSystem>())
        << "one system per type";
    GameObject* o = f.scene->CreateGameObject("O");
    o->AddComponent<Stepper>(&j);
    // 0.04 s holds two fixed steps, and each runs the components before the systems. The later
    // frame of 0.01 s is too short for one, so its journal starts with Update.
    f.Step(0.04);
    const std::string fixed = "FixedUpdate dt=" + std::to_string(0.02f);
    const std::string step = "sys:FixedStep " + std::to_string(0.02f);
    EXPECT_EQ(j, (Journal{fixed, step, fixed, step, "Update", "sys:Update", "LateUpdate",
                          "sys:LateUpdate", "sys:PostLateUpdate", "sys:Render"}));
    j.clear();
    f.scene->Destroy(o);
    f.Step(0.01);
    // The teardown comes after Render, and systems hear of the component before the object that
    // held it.
    EXPECT_EQ(j, (Journal{"sys:Update", "sys:LateUpdate", "sys:PostLateUpdate", "sys:Render",
                          "sys:component of O", "sys:gone O"}));
}

TEST(Scene, TemplatesBuildFreshCopiesAtAPose) {
    test::Frames f;
    Templates::Register("Crate", [](Scene& s) {
        GameObject* o = s.CreateGameObject("Crate");
        o->SetTag("Block");
        o->transform().SetRotation(Quat::Euler(0, 90, 0));
        s.CreateGameObject("Lid", &o->transform())->transform().SetLocalPosition({0, 1, 0});
        return o;
    });
    // Without a rotation argument the builder's own rotation is kept; an explicit one, even
    // identity, replaces it. The lid sits one unit above its crate, and a turn about the vertical
    // axis doesn't move it, so it ends up at (3, 1, 7).
    GameObject* a = Templates::Instantiate("Crate", *f.scene, {3, 0, 7});
    GameObject* b = Templates::Instantiate("Crate", *f.scene, {1, 0, 1}, Quat::Identity());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->transform().position(), Vec3(3, 0, 7));
    EXPECT_EQ(a->transform().rotation(), Quat::Euler(0, 90, 0)) << "keeps the template's rotation";
    EXPECT_EQ(a->transform().Find("Lid")->position(), Vec3(3, 1, 7));
    EXPECT_EQ(b->transform().rotation(), Quat::Identity());
    EXPECT_EQ(f.scene->FindGameObjectsWithTag("Block").size(), 2u);
    EXPECT_EQ(Templates::Instantiate("Missing", *f.scene), nullptr);
    // The registry isn't tied to a scene or application, so the template would otherwise remain
    // for later tests.
    Templates::Unregister("Crate");
}

TEST(Scene, PostedWorkRunsOnTheNextFrame) {
    test::Frames f;
    int ran = 0;
    std::thread worker([&] { f.app.Post([&] { ++ran; }); });
    worker.join();
    // Post only queues the work. The thread has been joined by now and the counter is still 0.
    EXPECT_EQ(ran, 0);
    f.Step();
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

TEST(Scene, ABuilderThatLoadsAnotherSceneHandsOverCleanly) {
    ManualClock clock;
    Application app(&clock);
    Journal j;
    app.RegisterScene("Boot", [&](Scene& s) {
        s.CreateGameObject("Splash")->AddComponent<test::Probe>(&j);
        // Asks for the next scene while this one is still being built. The switch happens before
        // the outer LoadScene returns, and the handle for Boot still counts as done.
        s.application()->LoadScene("Menu");  // straight on
    });
    app.RegisterScene("Menu", [&](Scene& s) { s.CreateGameObject("Title"); });
    SceneLoad boot = app.LoadScene("Boot");
    EXPECT_TRUE(boot.isDone());
    ASSERT_NE(app.activeScene(), nullptr);
    EXPECT_EQ(app.activeScene()->name(), "Menu");
    // Splash is torn down properly although its scene never ran a frame, so there is no Start
    // between its hooks.
    EXPECT_EQ(j,
              (Journal{"Splash:Awake", "Splash:OnEnable", "Splash:OnDisable", "Splash:OnDestroy"}));
}

}  // namespace
}  // namespace vh
