#include "battle/brick_damage.h"

#include <algorithm>

#include "battle/brick_look.h"
#include "battle/object_pool_manager.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/physics/box_collider.h"
#include "level/block_variations.h"

namespace vh {
namespace {

constexpr float kPart = 0.25f;

bool Standing(const GameObject* part) {
    return part && !part->IsDestroyed() && part->activeSelf();
}

}  // namespace

uint32_t BrickDamage::PartsLeft(const GameObject& brick) {
    auto* shape = brick.GetComponent<BlockVariations>();
    if (!shape)
        return 0;
    uint32_t mask = 0;
    for (size_t i = 0; i < shape->parts.size() && i < 32; ++i)
        if (Standing(shape->parts[i]))
            mask |= 1u << i;
    return mask;
}

void BrickDamage::DestroyBlock(GameObject& block) {
    if (block.IsDestroyed())
        return;
    if (auto* c = block.GetComponent<Collider>())
        c->SetEnabled(false);
    // The block stays in the path grid: a broken wall is still a wall there, a broken brick
    // still costs double.
    block.scene().Destroy(&block);
}

bool BrickDamage::FitCollider(GameObject& brick) {
    auto* shape = brick.GetComponent<BlockVariations>();
    if (!shape)
        return true;
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    bool any = false;
    for (GameObject* part : shape->parts) {
        if (!Standing(part))
            continue;
        any = true;
        Vec3 l = part->transform().localPosition();
        lo[0] = std::min(lo[0], l.x - kPart * 0.5f);
        hi[0] = std::max(hi[0], l.x + kPart * 0.5f);
        lo[1] = std::min(lo[1], l.z - kPart * 0.5f);
        hi[1] = std::max(hi[1], l.z + kPart * 0.5f);
    }
    if (!any) {
        DestroyBlock(brick);
        return false;
    }
    if (auto* box = brick.GetComponent<BoxCollider>()) {
        Vec3 c = box->center(), s = box->size();
        box->SetCenter(Vec3((lo[0] + hi[0]) * 0.5f, c.y, (lo[1] + hi[1]) * 0.5f));
        box->SetSize(Vec3(hi[0] - lo[0], s.y, hi[1] - lo[1]));
    }
    if (auto* look = brick.GetComponent<BrickLook>())
        look->Refresh();
    return true;
}

void BrickDamage::KnockOut(GameObject& block) {
    if (block.IsDestroyed())
        return;
    auto* c = block.GetComponent<Collider>();
    FXController::ShowEffect(ObjectPoolManager::PoolType::BlockExplosion,
                             c ? c->bounds().center : block.transform().position());
    DestroyBlock(block);
}

}  // namespace vh
