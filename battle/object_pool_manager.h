#pragma once
// ObjectPoolManager: the battle's pools of bullets and explosion effects, all made when the
// scene starts so nothing is created mid-battle. GetObject hands out the copies of a pool in
// strict rotation, without asking whether the copy is still in use: pools are sized so that
// normal play never takes over a flying bullet.
//
// FXController / Effect: an effect copy is placed, played, and switched off again after its
// own duration in game time (so effects stand still while the battle is paused).

#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/single_instance.h"
#include "engine/core/templates.h"

namespace vh {

class GameObject;

class ObjectPoolManager : public Component, public SingleInstance<ObjectPoolManager> {
  public:
    enum class PoolType : int {
        PlayerBullet = 0,
        EnemyBullet = 1,
        BulletExplosion = 2,
        TankExplosion = 3,
        BlockExplosion = 4,
        MuzzleFlash = 5
    };
    struct ObjectPool {
        std::string name;
        Template objectTemplate;
        int size = 10;
        std::vector<GameObject*> instances;
        int currentID = -1;
    };

    // Indexed by PoolType; set by the scene before Start.
    std::vector<ObjectPool> pools;

    // Makes every pool's copies (deactivated). Called by Start; callable earlier by the builder.
    void CreatePools();
    // The next copy of the pool, activated; nullptr for an empty or unknown pool.
    GameObject* GetObject(PoolType type);

  protected:
    void Start() override { CreatePools(); }

  private:
    bool created_ = false;
};

// A played effect: shown where it is put, hidden after `duration` seconds of game time. Its
// look grows and fades over that time (see Effect::Update), and the particle bursts on its
// object are thrown out as it starts (`duration` should cover theirs).
class Effect : public Component {
  public:
    float duration = 0.5f;
    float size = 1.0f;  // the look's largest scale
    Vec3 shape{1, 1, 1};  // its proportions (a flash flat on the ground: y below 1)
    // Moves the effect to `position` (and rotation), restarts it.
    void Play(Vec3 position);
    float age() const { return age_; }

  protected:
    void Update() override;

  private:
    Routine Run();
    float age_ = 0;
};

class FXController : public Component, public SingleInstance<FXController> {
  public:
    // Takes a copy from `type`'s pool and plays it at `position`.
    static void ShowEffect(ObjectPoolManager::PoolType type, Vec3 position);
};

}  // namespace vh
