#include "battle/bullet.h"

#include <algorithm>
#include <cmath>

#include "battle/battle_layers.h"
#include "battle/brick_damage.h"
#include "battle/enemy_tank.h"
#include "battle/game_controller.h"
#include "battle/object_pool_manager.h"
#include "battle/player_controller.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/mesh_renderer.h"
#include "ui/sound_managers.h"

namespace vh {

void Bullet::Awake() {
    body_ = gameObject().GetComponent<Rigidbody>();
    rend_ = gameObject().GetComponentInChildren<MeshRenderer>(true);
}

void Bullet::StartMove(float speed, bool breaksMetal, bool lingers) {
    gameObject().SetLayer(target == Target::Player ? BattleLayers::kEnemyBullet
                                                   : BattleLayers::kPlayerBullet);
    if (rend_)
        rend_->SetVisible(true);
    canBreakMetal = breaksMetal;
    moveSpeed = speed;
    isAlive = true;
    lingers_ = lingers;
    lingerLeft_ = 0;
    elapsed_ = 0;
}

void Bullet::FixedUpdate() {
    float dt = Time::fixedDeltaTime();
    if (!isAlive) {
        // An ended bullet of the top level flies on a moment, still hitting what it meets.
        if (lingerLeft_ <= 0)
            return;
        lingerLeft_ -= dt;
        if (lingerLeft_ <= 1e-6f) {
            lingerLeft_ = 0;
            Deactivate();
            return;
        }
    } else if (elapsed_ > lifeTime) {
        DestroyBullet();
        return;
    }
    Vec3 next = transform().position() + transform().forward().Normalized() * (dt * moveSpeed);
    if (body_)
        body_->MovePosition(next);
    else
        transform().SetPosition(next);
    elapsed_ += dt;
}

void Bullet::DestroyBullet() {
    if (!isAlive)
        return;
    isAlive = false;
    FXController::ShowEffect(ObjectPoolManager::PoolType::BulletExplosion,
                             transform().position() + transform().forward() * 0.1f);
    if (rend_)
        rend_->SetVisible(false);
    if (target == Target::Enemy && PlayerController::Instance)
        PlayerController::Instance->DecreaseActiveBullets();
    if (lingers_) {
        lingerLeft_ = kLingerSeconds;
        return;
    }
    Deactivate();
}

void Bullet::Deactivate() {
    if (body_) {
        body_->SetVelocity(Vec3());
        body_->Sleep();
    }
    gameObject().SetActive(false);
}

void Bullet::HitBlocks(Collider& origin, const char* tag) {
    // The touched block and every other block of its kind across the bullet's width at the
    // nose go whole: a bullet on the seam of two bricks takes out both.
    Vec3 dir = transform().forward().Normalized();
    Vec3 across(dir.z, 0, -dir.x);
    Vec3 at = transform().position();
    std::vector<GameObject*> blocks = {&origin.gameObject()};
    if (auto* world = PhysicsWorld::current()) {
        Vec3 half = across * (halfWidth - 0.01f) + dir * 0.05f;
        half = Vec3(std::fabs(half.x), 0.4f, std::fabs(half.z));
        for (Collider* c : world->OverlapBox(at + dir * 0.1f, half, Quat::Identity(),
                                             LayerMask::Of(BattleLayers::kObstacles),
                                             QueryTriggerInteraction::kCollide)) {
            GameObject* g = &c->gameObject();
            if (g->CompareTag(tag) && std::find(blocks.begin(), blocks.end(), g) == blocks.end())
                blocks.push_back(g);
        }
    }
    for (GameObject* g : blocks)
        BrickDamage::KnockOut(*g);
}

void Bullet::OnTriggerEnter(Collider& other) {
    // Whether the bullet has ended is not asked: a lingering one still hits.
    if (!isActiveAndEnabled())
        return;
    GameObject& o = other.gameObject();
    SoundManager* sound = SoundManager::Instance;
    bool mine = target == Target::Enemy;
    if (o.CompareTag("Brick")) {
        HitBlocks(other, "Brick");
        DestroyBullet();
        if (mine && sound)
            sound->PlaySound(sound->breakSound);
    } else if (o.CompareTag("Metal")) {
        if (canBreakMetal)
            HitBlocks(other, "Metal");
        DestroyBullet();
        if (mine && sound)
            sound->PlayRandomSound(sound->metalSound, sound->metalSoundClips);
    } else if (o.CompareTag("Bound")) {
        DestroyBullet();
        if (mine && sound)
            sound->PlaySound(sound->metalSound);
    } else if (o.CompareTag("Enemy") && mine) {
        DestroyBullet();
        if (auto* enemy = o.GetComponentInParent<EnemyTank>(true))
            enemy->Hurt(1);
    } else if (o.CompareTag("Player") && !mine) {
        DestroyBullet();
        if (auto* player = o.GetComponentInParent<PlayerController>(true))
            player->Hurt();
    } else if (o.CompareTag("Bullet") && mine) {
        if (auto* b = o.GetComponentInParent<Bullet>(true))
            if (b->target != target)
                b->DestroyBullet();
        DestroyBullet();
    } else if (o.CompareTag("Eagle")) {
        FXController::ShowEffect(ObjectPoolManager::PoolType::BlockExplosion,
                                 o.transform().position());
        other.SetEnabled(false);
        for (auto* r : o.GetComponentsInChildren<MeshRenderer>(true))
            r->SetVisible(false);
        DestroyBullet();
        if (GameController::Instance)
            GameController::Instance->OnBaseDestroyed();
        if (sound)
            sound->PlaySound(sound->breakSound);
    }
}

}  // namespace vh
