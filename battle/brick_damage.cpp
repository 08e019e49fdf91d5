/*
 * Takes a hit block out of the battle and works out which parts of a brick still stand. KnockOut
 * finds the middle of the block first, shows the debris there, then hands over to DestroyBlock.
 * Both return early on a destroyed block, so repeated hits in one step do no harm.
 */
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
    // The limit of 32 keeps the shift inside the mask's width. Parts 0 and 5 standing give 1 + 32
    // = 33.
    for (size_t i = 0; i < shape->parts.size() && i < 32; ++i)
        if (Standing(shape->parts[i]))
            mask |= 1u << i;
    return mask;
}

void BrickDamage::DestroyBlock(GameObject& block) {
    if (block.IsDestroyed())
        return;
    // Turned off at once, so the block stops colliding whenever the object itself is removed.
    if (auto* c = block.GetComponent<Collider>())
        c->SetEnabled(false);
    // The block stays in the path grid: a broken wall is still a wall there, a broken brick
    // still costs double.
    block.scene().Destroy(&block);
}

Vec3 BrickDamage::DrawnCenter(const GameObject& block) {
    auto* shape = block.GetComponent<BlockVariations>();
    if (!shape)
        return block.transform().position();
    // Starts inside out so the first standing part sets all four bounds. Parts centred at x -0.375
    // and -0.125 span -0.5 to 0, which puts the middle at -0.25.
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    bool any = false;
    float y = block.transform().position().y;
    for (GameObject* part : shape->parts) {
        if (!Standing(part))
            continue;
        any = true;
        Vec3 p = part->transform().position();
        y = p.y;
        lo[0] = std::min(lo[0], p.x - kPart * 0.5f);
        hi[0] = std::max(hi[0], p.x + kPart * 0.5f);
        lo[1] = std::min(lo[1], p.z - kPart * 0.5f);
        hi[1] = std::max(hi[1], p.z + kPart * 0.5f);
    }
    if (!any)
        return block.transform().position();
    return Vec3((lo[0] + hi[0]) * 0.5f, y, (lo[1] + hi[1]) * 0.5f);
}

void BrickDamage::KnockOut(GameObject& block) {
    if (block.IsDestroyed())
        return;
    Vec3 at = DrawnCenter(block);
    // Without parts DrawnCenter gives only the object's position, so the collider's centre is used
    // when there is one.
    if (!block.GetComponent<BlockVariations>())
        if (auto* c = block.GetComponent<Collider>())
            at = c->bounds().center;
    FXController::ShowEffect(ObjectPoolManager::PoolType::BlockExplosion, at);
    DestroyBlock(block);
}

}  // namespace vh
