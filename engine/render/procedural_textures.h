#pragma once
// ProceduralTextures: textures painted in code, so the game needs no picture files for its
// basic looks. All tile seamlessly and are deterministic (same seed, same pixels). Each is meant
// to read at a glance from above and at an angle: strong shapes, soft detail, bevelled edges.

#include <cstdint>
#include <memory>

#include "engine/render/texture.h"

namespace vh {

namespace ProceduralTextures {

// Red-brown bricks in running bond with light mortar: 4 courses per tile.
std::shared_ptr<Texture> Brick(int size = 128, uint32_t seed = 1);
// A riveted steel plate with a raised rim.
std::shared_ptr<Texture> MetalPlate(int size = 128, uint32_t seed = 2);
// Blue water with soft wave crests (scroll it for motion).
std::shared_ptr<Texture> Water(int size = 128, uint32_t seed = 3);
// Clusters of leaves in several greens.
std::shared_ptr<Texture> Leaves(int size = 128, uint32_t seed = 4);
// Pale ice with fine cracks and a frosty sheen.
std::shared_ptr<Texture> Ice(int size = 128, uint32_t seed = 5);
// Ground looks: 0 grass, 1 sand, 2 snow, 3 dark soil. Other ids give grass.
std::shared_ptr<Texture> Ground(int look, int size = 128, uint32_t seed = 6);
// Yellow and dark diagonal hazard stripes with a worn concrete base (boundary posts).
std::shared_ptr<Texture> Hazard(int size = 64, uint32_t seed = 7);
// A soft white disc fading out to the edges (alpha), for particles.
std::shared_ptr<Texture> SoftDisc(int size = 32);

}  // namespace ProceduralTextures

}  // namespace vh
