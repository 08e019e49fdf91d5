#include "shell/block_looks.h"

#include "engine/render/procedural_textures.h"

namespace vh {

namespace {

BlockLooks Make() {
    namespace PT = ProceduralTextures;
    BlockLooks l;
    l.brick = Material::Make(PT::Brick());
    l.brick->specular = 0;  // matt surfaces skip the highlight
    l.metal = Material::Make(PT::MetalPlate());
    l.metal->specular = 0.55f;
    l.metal->shininess = 48;
    l.water = Material::Make(PT::Water());
    l.water->specular = 0.9f;
    l.water->shininess = 80;
    l.water->scroll = {0.04f, 0.07f};
    l.forest = Material::Make(PT::Leaves());
    l.forest->specular = 0;
    l.ice = Material::Make(PT::Ice());
    l.ice->specular = 0.8f;
    l.ice->shininess = 60;
    for (int g = 0; g < 4; ++g) {
        auto m = Material::Make(PT::Ground(g));
        m->specular = g == 2 ? 0.15f : 0.0f;  // only the paved look shines
        m->tiling = {20, 20};  // one texture tile per two cells on a 40-unit plane
        m->order = 10;
        l.grounds.push_back(m);
    }
    l.boundPost = Material::Make(PT::Hazard());
    l.boundPost->specular = 0.1f;
    l.basePedestal = Material::Make(Color::Hex(0x3b4350));
    l.basePedestal->specular = 0.3f;
    l.baseEmblem = Material::Make(Color::Hex(0xf2c14e));
    l.baseEmblem->specular = 0.9f;
    l.baseEmblem->shininess = 40;
    l.baseEmblem->emission = Color::Hex(0x201400);
    l.playerHull = Material::Make(Color::Hex(0xe8b83a));
    l.playerHull->specular = 0.35f;
    l.enemyHull = Material::Make(Color::Hex(0xb8c2cc));
    l.enemyHull->specular = 0.45f;
    l.tankTrack = Material::Make(Color::Hex(0x2b2e33));
    l.tankTrack->specular = 0.1f;
    l.tankBarrel = Material::Make(Color::Hex(0x5a5f66));
    l.tankBarrel->specular = 0.6f;
    l.bullet = Material::Make(Color::Hex(0xfff3c0));
    l.bullet->unlit = true;
    return l;
}

}  // namespace

const BlockLooks& BlockLooks::Shared() {
    static const BlockLooks looks = Make();
    return looks;
}

}  // namespace vh
