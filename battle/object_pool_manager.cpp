#include "battle/object_pool_manager.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/render/particle_burst.h"

namespace vh {

void ObjectPoolManager::CreatePools() {
    if (created_)
        return;
    created_ = true;
    for (ObjectPool& pool : pools) {
        for (int i = 0; i < pool.size; ++i) {
            GameObject* copy = pool.objectTemplate.Instantiate(scene());
            if (!copy)
                break;
            copy->SetActive(false);
            pool.instances.push_back(copy);
        }
    }
}

GameObject* ObjectPoolManager::GetObject(PoolType type) {
    CreatePools();
    auto index = static_cast<size_t>(type);
    if (index >= pools.size() || pools[index].instances.empty())
        return nullptr;
    ObjectPool& pool = pools[index];
    pool.currentID = (pool.currentID + 1) % static_cast<int>(pool.instances.size());
    GameObject* copy = pool.instances[pool.currentID];
    // A copy taken over while in use restarts from scratch: off first ends its routines.
    copy->SetActive(false);
    copy->SetActive(true);
    return copy;
}

void Effect::Play(Vec3 position) {
    transform().SetPosition(position);
    age_ = 0;
    StopAllRoutines();
    StartRoutine(Run());
    for (ParticleBurst* b : gameObject().GetComponents<ParticleBurst>())
        b->Play();
}

Routine Effect::Run() {
    co_await WaitForSeconds{duration};
    gameObject().SetActive(false);
}

void Effect::Update() {
    age_ += Time::deltaTime();
    float t = std::clamp(duration > 0 ? age_ / duration : 1.0f, 0.0f, 1.0f);
    // Quick swell, slow shrink: a burst rather than a balloon.
    float s = size * (t < 0.3f ? 0.4f + 2.0f * t : 1.0f - 0.8f * (t - 0.3f) / 0.7f);
    for (int i = 0; i < transform().childCount(); ++i)
        transform().GetChild(i)->SetLocalScale(Vec3(shape.x * s, shape.y * s, shape.z * s));
}

void FXController::ShowEffect(ObjectPoolManager::PoolType type, Vec3 position) {
    if (!ObjectPoolManager::Instance)
        return;
    GameObject* fx = ObjectPoolManager::Instance->GetObject(type);
    if (!fx)
        return;
    if (auto* e = fx->GetComponent<Effect>())
        e->Play(position);
    else
        fx->transform().SetPosition(position);
}

}  // namespace vh
