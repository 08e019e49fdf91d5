// The scene's per-pass lists and its tag and type registries: each pass visits only what has a
// hook of its own, in the order the components were added, whatever is enabled, disabled, added
// or destroyed meanwhile; the registries answer exactly what a walk over every object would.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "frame_fixture.h"

namespace vh {
namespace {

using test::Frames;
using test::Probe;
using Journal = std::vector<std::string>;

// A block: no per-frame hook of its own.
class Inert : public Component {};

class Base : public Component {};
class Derived : public Base {};
class Other : public Component {
  protected:
    void Update() override {}
};

// The Update lines of the journal, in order.
Journal Updates(const Journal& j) {
    Journal out;
    for (const std::string& line : j)
        if (line.size() > 7 && line.compare(line.size() - 7, 7, ":Update") == 0)
            out.push_back(line.substr(0, line.size() - 7));
    return out;
}

TEST(SceneLists, StaticObjectsLeaveThePassesAfterTheirFirstVisit) {
    Journal j;  // outlives the scenes, whose teardown still writes to it
    Frames f;
    for (int i = 0; i < 500; ++i) {
        GameObject* block = f.scene->CreateGameObject("Block");
        block->AddComponent<Inert>();
        block->AddComponent<Base>();
    }
    Probe* p = f.scene->CreateGameObject("Tank")->AddComponent<Probe>(&j);
    f.Steps(2);
    EXPECT_EQ(f.scene->updateListSize(), 1);
    EXPECT_EQ(f.scene->fixedUpdateListSize(), 1);
    EXPECT_EQ(f.scene->lateUpdateListSize(), 1);
    EXPECT_EQ(p->updates, 2);
    EXPECT_EQ(p->lateUpdates, 2);
    EXPECT_GE(p->fixedUpdates, 1);

    // A component with Update only stays in that pass alone.
    f.scene->CreateGameObject("Other")->AddComponent<Other>();
    f.Steps(2);
    EXPECT_EQ(f.scene->updateListSize(), 2);
    EXPECT_EQ(f.scene->fixedUpdateListSize(), 1);
    EXPECT_EQ(f.scene->lateUpdateListSize(), 1);

    // Disabled components and inactive objects are out of every pass, and back when turned on.
    p->SetEnabled(false);
    EXPECT_EQ(f.scene->updateListSize(), 1);
    p->SetEnabled(true);
    p->gameObject().SetActive(false);
    EXPECT_EQ(f.scene->lateUpdateListSize(), 0);
    p->gameObject().SetActive(true);
    EXPECT_EQ(f.scene->lateUpdateListSize(), 1);
    f.scene->Destroy(&p->gameObject());
    EXPECT_EQ(f.scene->fixedUpdateListSize(), 0);
}

// Five probes A..E; each case changes the scene between frames, and the next frame's Update order
// must be the order of adding, less what is off.
TEST(SceneLists, UpdateOrderStaysTheOrderOfAddingThroughToggles) {
    struct Case {
        const char* name;
        std::function<void(Scene&, std::vector<Probe*>&)> change;
        Journal expected;
    };
    const std::vector<Case> cases = {
        {"disable and enable again",
         [](Scene&, std::vector<Probe*>& p) {
             p[1]->SetEnabled(false);
             p[3]->SetEnabled(false);
             p[1]->SetEnabled(true);
         },
         {"A", "B", "C", "E"}},
        {"deactivate and activate again",
         [](Scene&, std::vector<Probe*>& p) {
             p[0]->gameObject().SetActive(false);
             p[2]->gameObject().SetActive(false);
             p[0]->gameObject().SetActive(true);
         },
         {"A", "B", "D", "E"}},
        {"a parent turned off and on takes its child along",
         [](Scene&, std::vector<Probe*>& p) {
             p[4]->transform().SetParent(&p[1]->transform());
             p[1]->gameObject().SetActive(false);
             p[1]->gameObject().SetActive(true);
             p[3]->gameObject().SetActive(false);
         },
         {"A", "B", "C", "E"}},
        {"destroy first, middle and last",
         [](Scene& s, std::vector<Probe*>& p) {
             s.Destroy(&p[0]->gameObject());
             s.Destroy(&p[2]->gameObject());
             s.Destroy(&p[4]->gameObject());
         },
         {"B", "D"}},
        {"destroying a component alone",
         [](Scene& s, std::vector<Probe*>& p) { s.Destroy(p[1]); },
         {"A", "C", "D", "E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal j;  // outlives the scenes, whose teardown still writes to it
        Frames f;
        std::vector<Probe*> p;
        for (const char* n : {"A", "B", "C", "D", "E"})
            p.push_back(f.scene->CreateGameObject(n)->AddComponent<Probe>(&j));
        f.Step();
        c.change(*f.scene, p);
        f.Step();
        j.clear();
        f.Step();
        EXPECT_EQ(Updates(j), c.expected);
    }
}

TEST(SceneLists, ChangesDuringAnUpdateTakeEffectAsAWalkInOrderWouldSeeThem) {
    Journal j;  // outlives the scenes, whose teardown still writes to it
    Frames f;
    std::vector<Probe*> p;
    for (const char* n : {"A", "B", "C", "D", "E", "F"})
        p.push_back(f.scene->CreateGameObject(n)->AddComponent<Probe>(&j));
    p[0]->SetEnabled(false);  // A is off
    f.Step();
    bool once = true;
    Probe* added = nullptr;
    // C: turns itself and E off, turns A back on (behind the walk: next frame), destroys itself
    // and F, and adds a probe to B (started and updated from the next frame).
    p[2]->onUpdate = [&](Probe& self) {
        if (!once)
            return;
        once = false;
        self.SetEnabled(false);
        p[4]->SetEnabled(false);
        p[0]->SetEnabled(true);
        f.scene->Destroy(&self.gameObject());
        f.scene->Destroy(&p[5]->gameObject());
        added = p[1]->gameObject().AddComponent<Probe>(&j);
    };
    j.clear();
    f.Step();
    EXPECT_EQ(Updates(j), (Journal{"B", "C", "D"}));
    j.clear();
    f.Step();
    // Components run in the order they were added: the one added to B last.
    EXPECT_EQ(Updates(j), (Journal{"A", "B", "D", "B"}));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->updates, 1);

    // A component turned on ahead of the walk runs in the same frame.
    p[1]->onUpdate = [&](Probe&) { p[4]->SetEnabled(true); };
    j.clear();
    f.Step();
    EXPECT_EQ(Updates(j), (Journal{"A", "B", "D", "E", "B"}));
}

TEST(SceneLists, TagAndTypeSearchesFollowRemovalsFirstMiddleAndLast) {
    Frames f;
    std::vector<GameObject*> o;
    for (int i = 0; i < 7; ++i) {
        o.push_back(f.scene->CreateGameObject("T" + std::to_string(i)));
        o.back()->SetTag("Enemy");
        o.back()->AddComponent<Derived>();
    }
    auto names = [](const std::vector<GameObject*>& list) {
        std::string s;
        for (GameObject* g : list)
            s += g->name() + " ";
        return s;
    };
    f.scene->Destroy(o[0]);
    f.scene->Destroy(o[3]);
    f.scene->Destroy(o[6]);
    EXPECT_EQ(names(f.scene->FindGameObjectsWithTag("Enemy")), "T1 T2 T4 T5 ");
    f.Step();
    EXPECT_EQ(names(f.scene->FindGameObjectsWithTag("Enemy")), "T1 T2 T4 T5 ");
    EXPECT_EQ(f.scene->FindWithTag("Enemy"), o[1]);
    EXPECT_EQ(f.scene->FindObjectsOfType<Base>().size(), 4u);
    EXPECT_EQ(f.scene->FindObjectOfType<Derived>(), o[1]->GetComponent<Derived>());
    // An older object taking the tag goes back to its place by creation order.
    o[2]->SetTag("Untagged");
    EXPECT_EQ(names(f.scene->FindGameObjectsWithTag("Enemy")), "T1 T4 T5 ");
    o[2]->SetTag("Enemy");
    EXPECT_EQ(names(f.scene->FindGameObjectsWithTag("Enemy")), "T1 T2 T4 T5 ");
    GameObject* late = f.scene->CreateGameObject("Late");
    late->SetTag("Enemy");
    o[1]->SetTag("Friend");
    EXPECT_EQ(names(f.scene->FindGameObjectsWithTag("Enemy")), "T2 T4 T5 Late ");
    EXPECT_EQ(names(f.scene->FindGameObjectsWithTag("Friend")), "T1 ");
    EXPECT_EQ(f.scene->FindWithTag("Nobody"), nullptr);
}

// Many objects made, changed and destroyed at random (one seed): after every frame, and in
// the middle of frames, each registry search gives what a walk over all objects gives.
TEST(SceneLists, RegistriesAnswerAsAWalkOverEveryObject) {
    Frames f;
    std::mt19937 rng(7);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const char* tags[] = {"Untagged", "Brick", "Enemy", "Bullet"};
    std::vector<Ref<GameObject>> made;
    bool inertAsked = false;
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        Scene& s = *f.scene;
        for (bool inactive : {false, true}) {
            EXPECT_EQ(s.FindObjectsOfType<Base>(inactive), s.ScanObjectsOfType<Base>(inactive));
            EXPECT_EQ(s.FindObjectsOfType<Derived>(inactive),
                      s.ScanObjectsOfType<Derived>(inactive));
            if (inertAsked)
                EXPECT_EQ(s.FindObjectsOfType<Inert>(inactive),
                          s.ScanObjectsOfType<Inert>(inactive));
            auto all = s.ScanObjectsOfType<Base>(inactive);
            EXPECT_EQ(s.FindObjectOfType<Base>(inactive), all.empty() ? nullptr : all.front());
        }
        for (const char* t : tags) {
            auto scan = s.ScanGameObjectsWithTag(t);
            EXPECT_EQ(s.FindGameObjectsWithTag(t), scan) << t;
            EXPECT_EQ(s.FindWithTag(t), scan.empty() ? nullptr : scan.front()) << t;
        }
    };
    // The registries of Base and Derived exist from the start; Inert's is made halfway, from
    // the objects there are by then.
    check("empty");
    for (int frame = 0; frame < 60; ++frame) {
        inertAsked = inertAsked || frame == 30;
        for (int k = 0; k < 40; ++k) {
            const int op = below(10);
            GameObject* some = made.empty() ? nullptr : made[below(int(made.size()))].get();
            if (op <= 2 || !some) {
                GameObject* parent = some && below(3) == 0 ? some : nullptr;
                GameObject* g = f.scene->CreateGameObject(
                    "G" + std::to_string(made.size()), parent ? &parent->transform() : nullptr);
                g->SetTag(tags[below(4)]);
                if (below(2))
                    g->AddComponent<Base>();
                if (below(2))
                    g->AddComponent<Derived>();
                if (below(3) == 0)
                    g->AddComponent<Inert>();
                made.emplace_back(g);
            } else if (op == 3) {
                f.scene->Destroy(some);
            } else if (op == 4) {
                some->SetActive(!some->activeSelf());
            } else if (op == 5) {
                some->SetTag(tags[below(4)]);
            } else if (op == 6) {
                // A component added to an older object sits among its own components.
                if (below(2))
                    some->AddComponent<Derived>();
                else
                    some->AddComponent<Base>();
            } else if (op == 7) {
                if (Base* b = some->GetComponent<Base>())
                    f.scene->Destroy(b);
            } else if (op == 8) {
                if (Base* b = some->GetComponent<Base>())
                    b->SetEnabled(!b->enabled());
            } else {
                f.scene->Destroy(some, 0.05f);
            }
        }
        check("mid-frame");
        f.Step();
        check("after the frame");
        std::erase_if(made, [](const Ref<GameObject>& r) { return !r.get(); });
    }
    EXPECT_GT(f.scene->objectCount(), 50);
}

}  // namespace
}  // namespace vh
