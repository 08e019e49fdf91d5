#include "battle/battle_digest.h"

#include <cmath>
#include <cstdio>

#include "battle/brick_damage.h"
#include "battle/bullet.h"
#include "battle/enemy_tank.h"
#include "battle/game_controller.h"
#include "battle/player_controller.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/collider.h"

namespace vh {
namespace {

constexpr size_t kAhead = 24;

}  // namespace

void BattleDigest::Mix(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash_ ^= p[i];
        hash_ *= 1099511628211ull;
    }
}

void BattleDigest::Pos(float v) {
    Int(std::isfinite(v) ? std::llround(double{v} * 1e4) : -1);
}

std::string BattleDigest::hex() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash_));
    return buf;
}

void BattleDigest::Add(const Scene& scene, int64_t step) {
    Int(step);
    if (GameController* gc = GameController::Instance) {
        Int(gc->score);
        Int(gc->enemiesLeft);
        Int(static_cast<int>(gc->gameState));
    }
    auto pose = [this](const GameObject& g) {
        Vec3 p = g.transform().position();
        Pos(p.x);
        Pos(p.z);
        Pos(g.transform().eulerAngles().y);
    };
    for (PlayerController* p : scene.FindObjectsOfType<PlayerController>()) {
        pose(p->gameObject());
        Int(p->lives);
        Int(p->currentUpgrade);
        Int(p->isAlive);
    }
    for (EnemyTank* e : scene.FindObjectsOfType<EnemyTank>()) {
        pose(e->gameObject());
        Int(e->lives);
        Int(e->isAlive);
    }
    for (Bullet* b : scene.FindObjectsOfType<Bullet>()) {
        if (!b->isAlive)
            continue;
        Int(static_cast<int>(b->target));
        pose(b->gameObject());
    }
    for (const char* tag : {"Brick", "Metal", "Eagle"}) {
        const std::vector<GameObject*> all = scene.FindGameObjectsWithTag(tag);
        for (size_t i = 0; i < all.size(); ++i) {
            // A big field's blocks are far apart in memory; reading ahead hides the wait.
            if (i + kAhead < all.size()) {
                const char* next = reinterpret_cast<const char*>(all[i + kAhead]);
                __builtin_prefetch(next);
                __builtin_prefetch(next + 64);
                __builtin_prefetch(next + 128);
            }
            GameObject* g = all[i];
            if (g->transform().parent() && g->transform().parent()->gameObject().CompareTag(tag))
                continue;  // a brick's parts carry its tag too
            Vec3 p = g->transform().position();
            Pos(p.x);
            Pos(p.z);
            Int(BrickDamage::PartsLeft(*g));
            auto* c = g->GetComponent<Collider>();
            Int(c && c->enabled());
        }
    }
}

}  // namespace vh
