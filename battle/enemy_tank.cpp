#include "battle/enemy_tank.h"

#include "battle/game_controller.h"
#include "battle/object_pool_manager.h"
#include "engine/audio/audio_source.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "ui/sound_managers.h"

namespace vh {

void EnemyTank::Hurt(int power) {
    if (!isAlive)
        return;
    lives -= power;
    SoundManager* sound = SoundManager::Instance;
    if (lives > 0) {
        if (sound)
            sound->PlaySound(sound->armorSound);
        return;
    }
    Vec3 p = transform().position();
    GameController* gc = GameController::Instance;
    if (hasBonus) {
        hasBonus = false;
        if (gc)
            gc->ShowBonus(p);
    }
    StopAllRoutines();
    isAlive = false;
    OnDestroyed();
    if (gc) {
        gc->DecreaseEnemiesCount();
        gc->AddScore(reward);
    }
    FXController::ShowEffect(ObjectPoolManager::PoolType::TankExplosion, Vec3(p.x, 0, p.z));
    for (auto* c : gameObject().GetComponentsInChildren<Collider>(true))
        c->SetEnabled(false);
    for (auto* r : gameObject().GetComponentsInChildren<MeshRenderer>(true))
        r->SetVisible(false);
    if (sound) {
        auto* own = gameObject().GetComponent<AudioSource>();
        sound->PlayRandomSound(own ? own : sound->breakSound, sound->explosionSoundClips);
    }
    StartRoutine(RemoveLater());
}

Routine EnemyTank::RemoveLater() {
    co_await WaitForSeconds{kWreckSeconds};
    scene().Destroy(&gameObject());
}

}  // namespace vh
