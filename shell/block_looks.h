#pragma once
// BlockLooks: the shared materials of the game's world, painted procedurally: the five block
// kinds, the ground looks, the boundary posts, the base and the tanks. Made once, on first use,
// and shared by every scene (the editor, the battle, the snapshot and the showcase look the
// same). Materials are shared: edit a copy for a one-off look.

#include <memory>
#include <vector>

#include "engine/render/material.h"

namespace vh {

struct BlockLooks {
    std::shared_ptr<Material> brick, metal, water, forest, ice;
    std::vector<std::shared_ptr<Material>> grounds;  // ground ids 0 grass, 1 sand, 2 snow, 3 soil
    std::shared_ptr<Material> boundPost;
    std::shared_ptr<Material> basePedestal, baseEmblem;
    std::shared_ptr<Material> playerHull, enemyHull, tankTrack, tankBarrel;
    std::shared_ptr<Material> bullet;

    static const BlockLooks& Shared();
};

}  // namespace vh
