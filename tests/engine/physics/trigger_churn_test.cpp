// Trigger reports stay consistent under churn: objects moving, colliders switched off and on,
// objects deactivated, destroyed and made anew, and callbacks doing the same to what they
// touch. Every side hears enter, stays and exit in order, never a stay or exit for a pair it
// is not in, never an enter twice. Run under the sanitizers this also shows that no report
// reaches freed memory.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/box_collider.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"

namespace vh {
namespace {

struct Stats {
    int enters = 0, stays = 0, exits = 0, faults = 0;
    std::vector<std::string> firstFaults;
    void Fault(const std::string& what) {
        if (++faults <= 5)
            firstFaults.push_back(what);
    }
};

// Keeps the set of colliders this object is in; checks every report against it.
class Checker : public Component {
  public:
    Checker(Stats* stats, std::mt19937* rng) : stats_(stats), rng_(rng) {}

    void OnTriggerEnter(Collider& other) override {
        ++stats_->enters;
        if (!in_.insert(&other).second)
            stats_->Fault(gameObject().name() + " entered twice");
        int roll = (*rng_)() % 100;
        if (roll < 8) {
            other.SetEnabled(false);
        } else if (roll < 12) {
            scene().Destroy(&other.gameObject());
        } else if (roll < 15) {
            gameObject().SetActive(false);
        }
    }
    void OnTriggerStay(Collider& other) override {
        ++stats_->stays;
        if (!in_.count(&other))
            stats_->Fault(gameObject().name() + " stays without enter");
    }
    void OnTriggerExit(Collider& other) override {
        ++stats_->exits;
        if (!in_.erase(&other))
            stats_->Fault(gameObject().name() + " exits without enter");
    }

  protected:
    // While inactive it hears nothing, exits included: it starts afresh.
    void OnDisable() override { in_.clear(); }

  private:
    std::set<Collider*> in_;
    Stats* stats_;
    std::mt19937* rng_;
};

TEST(TriggerChurn, ReportsStayBalancedWhateverHappens) {
    std::mt19937 rng(1234);
    Stats stats;
    Scene scene("Churn");
    std::vector<GameObject*> live;
    int made = 0;
    auto coord = [&] { return float(rng() % 60) / 10.0f; };
    auto make = [&] {
        GameObject* o = scene.CreateGameObject("o" + std::to_string(made++));
        o->transform().SetPosition({coord(), 0.5f, coord()});
        auto* c = o->AddComponent<BoxCollider>();
        c->SetSize({0.3f + coord() / 6, 1, 0.3f + coord() / 6});
        c->SetIsTrigger(rng() % 2 == 0);
        if (rng() % 3 == 0)
            o->AddComponent<Rigidbody>()->SetIsKinematic(rng() % 2 == 0);
        o->AddComponent<Checker>(&stats, &rng);
        live.push_back(o);
    };
    for (int i = 0; i < 40; ++i)
        make();

    for (int step = 0; step < 400; ++step) {
        for (int k = 0; k < 6; ++k) {
            GameObject* o = live[rng() % live.size()];
            if (o->IsDestroyed())
                continue;
            switch (rng() % 6) {
                case 0:
                    o->transform().SetPosition({coord(), 0.5f, coord()});
                    break;
                case 1:
                    if (auto* rb = o->GetComponent<Rigidbody>())
                        rb->MovePosition(o->transform().position() + Vec3(coord() - 3, 0, 0));
                    break;
                case 2: {
                    auto* c = o->GetComponent<BoxCollider>();
                    c->SetEnabled(!c->enabled());
                    break;
                }
                case 3:
                    o->SetActive(!o->activeSelf());
                    break;
                case 4:
                    scene.Destroy(o);
                    break;
                case 5:
                    if (auto* rb = o->GetComponent<Rigidbody>())
                        rb->SetVelocity({coord() - 3, 0, 0});
                    break;
            }
        }
        scene.RunFixedStep(0.02f);
        scene.ProcessDestroys();
        // Forget what went away; keep the crowd at its size.
        std::vector<GameObject*> kept;
        std::vector<std::string> names;
        for (GameObject* o : scene.RootObjects())
            kept.push_back(o);
        live = kept;
        while (live.size() < 40)
            make();
    }
    EXPECT_EQ(stats.faults, 0) << (stats.firstFaults.empty() ? "" : stats.firstFaults[0]);
    EXPECT_GT(stats.enters, 200);
    EXPECT_GT(stats.stays, 200);
    EXPECT_GT(stats.exits, 100);
}

}  // namespace
}  // namespace vh
