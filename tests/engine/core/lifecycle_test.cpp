/*
 * Checks which component hooks run, and in what order, from an object's creation through its
 * frames to its destruction. Probe components write hook names into a Journal or count their
 * updates, while the Frames fixture holds the scene and advances it one frame per Step. A typical
 * test acts on the scene, steps it and compares the whole journal, often clearing it first so that
 * earlier hooks don't count. Destroy marks its target at once, so lookups and Ref stop seeing it,
 * but OnDisable, OnDestroy and the removal wait for the end of the frame.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/log.h"

#include "engine/core/ref.h"
#include "engine/core/time.h"
#include "frame_fixture.h"

namespace vh {
namespace {

using test::Frames;
using test::Probe;
using Journal = std::vector<std::string>;

TEST(Lifecycle, HooksRunInOrderAcrossFrames) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    GameObject* a = f.scene->CreateGameObject("A");
    Probe* p = a->AddComponent<Probe>(&j);
    // Awake and OnEnable run inside AddComponent, before any frame. Start waits for the first Step
    // and comes ahead of that frame's Update.
    EXPECT_EQ(j, (Journal{"A:Awake", "A:OnEnable"}));
    f.Step();
    f.Step();
    EXPECT_EQ(j, (Journal{"A:Awake", "A:OnEnable", "A:Start", "A:Update", "A:Update"}));
    // Probe counts these two hooks instead of writing them to j. A default frame lasts 0.02 s,
    // enough for one fixed step, so two frames give 2.
    EXPECT_EQ(p->fixedUpdates, 2);
    EXPECT_EQ(p->lateUpdates, 2);
    j.clear();
    f.scene->Destroy(a);
    EXPECT_TRUE(a->IsDestroyed());
    EXPECT_TRUE(j.empty()) << "removal waits for the end of the frame";
    f.Step();
    EXPECT_EQ(j, (Journal{"A:OnDisable", "A:OnDestroy"}));
    EXPECT_EQ(f.scene->objectCount(), 0);
}

TEST(Lifecycle, EnableAndActiveFlagsDriveOnEnableAndOnDisable) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    GameObject* parent = f.scene->CreateGameObject("P");
    GameObject* child = f.scene->CreateGameObject("C", &parent->transform());
    Probe* p = child->AddComponent<Probe>(&j);
    j.clear();

    // The cases build on each other: each starts from the state the previous one left, so
    // reordering or removing one changes what the later ones expect. A hook is due only when the
    // combined state (component enabled, object and parents active) flips, not whenever a single
    // flag does.
    struct Case {
        std::function<void()> act;
        Journal expect;
        bool activeAndEnabled;
    };
    const Case cases[] = {
        {[&] { parent->SetActive(false); }, {"C:OnDisable"}, false},
        {[&] { p->SetEnabled(false); }, {}, false},     // object already inactive
        {[&] { parent->SetActive(true); }, {}, false},  // component still disabled
        {[&] { p->SetEnabled(true); }, {"C:OnEnable"}, true},
        {[&] { child->SetActive(false); }, {"C:OnDisable"}, false},
        {[&] { child->SetActive(false); }, {}, false},  // no change, no hook
        {[&] { child->SetActive(true); }, {"C:OnEnable"}, true},
        {[&] { child->transform().SetParent(nullptr); }, {}, true},
        {[&] { parent->SetActive(false); }, {}, true},  // no longer its parent
    };
    int i = 0;
    for (const Case& c : cases) {
        c.act();
        EXPECT_EQ(j, c.expect) << "case " << i;
        EXPECT_EQ(p->isActiveAndEnabled(), c.activeAndEnabled) << "case " << i;
        j.clear();
        ++i;
    }
    // Joining an inactive parent deactivates in the hierarchy without touching activeSelf.
    child->transform().SetParent(&parent->transform());
    // The last case left the parent inactive, so joining it again is enough to flip the child's
    // combined state.
    EXPECT_EQ(j, (Journal{"C:OnDisable"}));
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
}

TEST(Lifecycle, StartWaitsUntilEnabledAndActive) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    GameObject* o = f.scene->CreateGameObject("O");
    o->SetActive(false);
    Probe* p = o->AddComponent<Probe>(&j);
    // Awake doesn't need an active object, but OnEnable does, so it is held back here.
    EXPECT_EQ(j, (Journal{"O:Awake"}));
    f.Steps(3);
    EXPECT_EQ(p->updates, 0);
    o->SetActive(true);
    f.Step();
    // OnEnable came from SetActive itself. Start and Update came from the one frame after it; the
    // three inactive frames left nothing behind.
    EXPECT_EQ(j, (Journal{"O:Awake", "O:OnEnable", "O:Start", "O:Update"}));
}

TEST(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    Probe* spawner = f.scene->CreateGameObject("S")->AddComponent<Probe>(nullptr);
    Probe* spawned = nullptr;
    // The spawner has no journal, so j holds N's hooks alone. The null check makes the spawner
    // create N in the first frame only, although this handler runs again in the second.
    spawner->onUpdate = [&](Probe& self) {
        if (!spawned)
            spawned = self.scene().CreateGameObject("N")->AddComponent<Probe>(&j);
    };
    f.Step();
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(j, (Journal{"N:Awake", "N:OnEnable"}));
    EXPECT_EQ(spawned->lateUpdates, 0) << "not started, so not updated in its first frame";
    f.Step();
    EXPECT_EQ(j, (Journal{"N:Awake", "N:OnEnable", "N:Start", "N:Update"}));
    // Start came before the first FixedUpdate as well.
    EXPECT_EQ(spawned->fixedUpdates, 1);
}

TEST(Lifecycle, UpdateThatDestroysOthersAndItselfIsSafe) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    std::vector<Probe*> probes;
    for (const char* n : {"A", "B", "C", "D"})
        probes.push_back(f.scene->CreateGameObject(n)->AddComponent<Probe>(&j));
    // This frame gets the four Start calls out of the way, so that the next one shows nothing but
    // the effects of the destruction.
    f.Step();
    j.clear();
    // B destroys A (already updated), C (not yet updated) and itself, and creates E.
    probes[1]->onUpdate = [&](Probe& self) {
        // Pointers stay usable for the rest of this frame because removal comes at its end. That
        // is why B can go on creating E after destroying its own object.
        self.scene().Destroy(&probes[0]->gameObject());
        self.scene().Destroy(&probes[2]->gameObject());
        self.scene().Destroy(&self.gameObject());
        self.scene().CreateGameObject("E")->AddComponent<Probe>(&j);
    };
    // LateUpdate is noted only for D: the destroyed B and C must not reach it.
    for (Probe* p : probes)
        p->onLateUpdate = [&](Probe& self) { j.push_back(self.gameObject().name() + ":Late"); };
    f.Step();
    // E wakes in the middle of B's Update but isn't updated yet. C is skipped because it was
    // marked before its turn. The teardown at the end follows the order of the Destroy calls (A,
    // C, B), not the order of creation.
    EXPECT_EQ(j, (Journal{"A:Update", "B:Update", "E:Awake", "E:OnEnable", "D:Update", "D:Late",
                          "A:OnDisable", "A:OnDestroy", "C:OnDisable", "C:OnDestroy", "B:OnDisable",
                          "B:OnDestroy"}));
    j.clear();
    f.Step();
    // E's pending Start runs before any Update of the frame, even that of the older D.
    EXPECT_EQ(j, (Journal{"E:Start", "D:Update", "E:Update", "D:Late"}));
    EXPECT_EQ(f.scene->objectCount(), 2);
}

TEST(Lifecycle, ChildrenGoWithTheirParentAndOnDestroyMayDestroyMore) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    GameObject* root = f.scene->CreateGameObject("R");
    GameObject* kid = f.scene->CreateGameObject("K", &root->transform());
    GameObject* grandkid = f.scene->CreateGameObject("G", &kid->transform());
    GameObject* other = f.scene->CreateGameObject("X");
    for (GameObject* o : {root, kid, grandkid, other})
        o->AddComponent<Probe>(&j);
    // X is destroyed from within R's teardown, that is, while the scene is already removing
    // objects.
    root->GetComponent<Probe>()->onDestroy = [&](Probe& self) { self.scene().Destroy(other); };
    Ref<GameObject> kidRef = kid;
    f.Step();
    j.clear();

    f.scene->Destroy(kid);  // destroyed first on its own, then with its parent
    f.scene->Destroy(root);
    // Marking the parent marks its descendants too, so the grandchild can't be found even before
    // the frame has run.
    EXPECT_TRUE(grandkid->IsDestroyed());
    EXPECT_EQ(f.scene->Find("G"), nullptr);
    EXPECT_FALSE(kidRef);
    f.Step();
    // X still gets its Update, since nothing has destroyed it at that point. K and G then go as
    // one group, with both OnDisable calls before the first OnDestroy, and neither is torn down
    // again with R. X follows in the same frame.
    EXPECT_EQ(j, (Journal{"X:Update", "K:OnDisable", "G:OnDisable", "K:OnDestroy", "G:OnDestroy",
                          "R:OnDisable", "R:OnDestroy", "X:OnDisable", "X:OnDestroy"}));
    EXPECT_EQ(f.scene->objectCount(), 0);
    EXPECT_TRUE(f.scene->RootObjects().empty());
}

TEST(Lifecycle, DestroyingOneComponentKeepsTheObject) {
    Journal j;  // outlives the scene, whose teardown still writes to it
    Frames f;
    GameObject* o = f.scene->CreateGameObject("O");
    Probe* a = o->AddComponent<Probe>(&j);
    Probe* b = o->AddComponent<Probe>(nullptr);
    f.Step();
    j.clear();
    f.scene->Destroy(a);
    EXPECT_EQ(o->GetComponent<Probe>(), b) << "a destroyed component is no longer found";
    f.Step();
    // a was marked before this frame, so it gets no further Update. b has no journal, and its two
    // updates show that it ran in both frames.
    EXPECT_EQ(j, (Journal{"O:OnDisable", "O:OnDestroy"}));
    EXPECT_EQ(o->GetComponents<Probe>().size(), 1u);
    EXPECT_EQ(b->updates, 2);
}

TEST(Lifecycle, DelayedDestroyCountsGameTime) {
    Frames f;
    GameObject* o = f.scene->CreateGameObject("O");
    Ref<GameObject> ref = o;
    f.scene->Destroy(o, 0.1f);
    f.Steps(4);  // 0.08 s
    EXPECT_TRUE(ref);
    Time::SetTimeScale(0);
    f.Steps(10);
    EXPECT_TRUE(ref) << "frozen game time holds the delay";
    Time::SetTimeScale(1);
    // The fifth unfrozen frame brings game time to 5 x 0.02 = 0.1 s, which meets the delay. The
    // ten frozen frames added nothing.
    f.Step();
    EXPECT_FALSE(ref);
}

TEST(Lifecycle, LayersAndTags) {
    Frames f;
    GameObject* o = f.scene->CreateGameObject("O");
    EXPECT_EQ(o->tag(), "Untagged");
    // An out-of-range layer is ignored and the previous value stays, neither clamped nor wrapped.
    // 31 is the highest layer accepted.
    for (int bad : {-1, 32, 1000}) {
        o->SetLayer(5);
        o->SetLayer(bad);
        EXPECT_EQ(o->layer(), 5) << bad;
    }
    o->SetLayer(31);
    EXPECT_EQ(o->layer(), 31);
    GameObject* e1 = f.scene->CreateGameObject("E1");
    GameObject* e2 = f.scene->CreateGameObject("E2");
    GameObject* e3 = f.scene->CreateGameObject("E3");
    for (GameObject* e : {e1, e2, e3})
        e->SetTag("Enemy");
    e2->SetActive(false);
    f.scene->Destroy(e3);
    // Tag searches skip both the inactive e2 and the destroyed e3, although e3 hasn't been removed
    // from the scene yet.
    EXPECT_EQ(f.scene->FindWithTag("Enemy"), e1);
    EXPECT_EQ(f.scene->FindGameObjectsWithTag("Enemy"), (std::vector<GameObject*>{e1}));
    EXPECT_TRUE(e1->CompareTag("Enemy"));
    EXPECT_EQ(f.scene->FindWithTag("Player"), nullptr);
}

}  // namespace
}  // namespace vh

namespace vh {
namespace {

TEST(Lifecycle, OnDestroySeesItsSiblingsAndAFaultyUpdateHurtsNoOneElse) {
    test::Frames f;
    struct Sibling : Component {};
    struct Checker : Component {
        bool* sawSibling;
        explicit Checker(bool* s) : sawSibling(s) {}
        // Runs during the teardown of the whole object, and the component added before this one
        // must still be found then.
        void OnDestroy() override { *sawSibling = gameObject().GetComponent<Sibling>() != nullptr; }
    };
    struct Faulty : Component {
        void Update() override { throw std::runtime_error("bad state"); }
    };
    bool sawSibling = false;
    GameObject* o = f.scene->CreateGameObject("O");
    o->AddComponent<Sibling>();
    o->AddComponent<Checker>(&sawSibling);
    f.scene->CreateGameObject("F")->AddComponent<Faulty>();
    test::Probe* after = f.scene->CreateGameObject("After")->AddComponent<test::Probe>(nullptr);
    Ref<Transform> ref = &o->transform();
    LogCapture log;
    f.Steps(2);
    EXPECT_EQ(after->updates, 2);
    // The exception is caught and logged per call, and the component stays in use: it throws again
    // in the second frame, hence two entries.
    EXPECT_EQ(log.Count("Update of 'F' failed: bad state"), 2);
    f.scene->Destroy(o);
    EXPECT_FALSE(ref);
    f.Step();
    EXPECT_TRUE(sawSibling);
}

}  // namespace
}  // namespace vh
