#include "level/block_templates.h"

#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/physics/layers.h"
#include "engine/render/color.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "level/block_variations.h"
#include "level/block_collider.h"

namespace vh {
namespace {

GameObject* Piece(Scene& scene, GameObject& root, const std::string& name, Vec3 localPosition,
                  Vec3 scale, const std::shared_ptr<Material>& material) {
    GameObject* piece = scene.CreateGameObject(name, &root.transform());
    piece->SetLayer(root.layer());
    piece->SetTag(root.tag());
    piece->transform().SetLocalPosition(localPosition);
    piece->transform().SetLocalScale(scale);
    // Blocks stand on the ground: nobody sees their undersides.
    piece->AddComponent<MeshRenderer>(Mesh::GroundBox(), material);
    return piece;
}

GameObject* Build(Scene& scene, const ObjectContainer::Look& look,
                  const std::vector<BlockVariations::BlockVariation>& variations,
                  const std::shared_ptr<Material>& material, const std::string& name) {
    GameObject* root = scene.CreateGameObject(name);
    root->SetTag(look.tag);
    int layer = LayerMask::NameToLayer(BlockTemplates::kObstacleLayer);
    root->SetLayer(layer >= 0 ? layer : 0);
    // The root stands at the cell centre of a unit block; lower looks sit on the same ground.
    float y = -0.5f + look.height * 0.5f;
    AddBlockCollider(*root, Vec3(0, y, 0), Vec3(1, look.height, 1), look.solid);
    if (look.parts) {
        auto* shape = root->AddComponent<BlockVariations>();
        shape->variations = variations;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                Vec3 at(-0.375f + 0.25f * c, y, -0.375f + 0.25f * r);
                shape->parts.push_back(Piece(scene, *root, "Part" + std::to_string(4 * r + c), at,
                                             Vec3(0.25f, look.height, 0.25f), material));
            }
        }
    } else {
        Piece(scene, *root, "Body", Vec3(0, y, 0), Vec3(1, look.height, 1), material);
    }
    if (look.tag == "Spawner")
        root->AddComponent<SpawnPointValues>()->parameters = look.parameters;
    return root;
}

}  // namespace

void BlockTemplates::Register(const ObjectContainer& catalogue) {
    for (const auto& look : catalogue.looks) {
        auto material = Material::Make(Color::Hex(look.color));
        auto variations = catalogue.brickVariations;
        for (const std::string& name : {look.name, look.name + kEditorSuffix}) {
            Templates::Register(name, [look, variations, material, name](Scene& scene) {
                return Build(scene, look, variations, material, name);
            });
        }
    }
}

}  // namespace vh
