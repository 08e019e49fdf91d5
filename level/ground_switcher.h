#pragma once
// Ground looks: the surfaces a level may lay under its cells, chosen per level by ground id
// (stored under "Ground" in the level's additional data). The shipped looks are data, in
// assets/ground/looks.json, listed in ground id order: a painted pattern, a tint and a tiling.
// GroundSwitcher shows the chosen look on the scene's ground plane.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/single_instance.h"
#include "engine/render/material.h"

namespace vh {

class MeshRenderer;

struct GroundLook {
    std::string name;
    // The painted ground texture: "grass", "sand", "snow" or "soil".
    std::string pattern;
    uint32_t tint = 0xffffff;  // 0xRRGGBB, multiplied into the texture
    float tiling = 1.0f;       // texture repeats across the ground plane
};

// The pattern names that ground looks may use, in the order of the painted ground textures.
const std::vector<std::string_view>& GroundPatterns();

// Reads the looks from the text of a looks file. On malformed text, an unknown pattern, a bad
// tint or a tiling that is not a positive number, returns none and says why in `error`.
std::optional<std::vector<GroundLook>> ParseGroundLooks(std::string_view text, std::string* error);
// The same for a file; a missing or unreadable file is an error too.
std::optional<std::vector<GroundLook>> LoadGroundLooks(const std::filesystem::path& file,
                                                       std::string* error);

// One material per look, in the same order: the look's painted ground texture, tinted and tiled.
std::vector<std::shared_ptr<Material>> MakeGroundMaterials(const std::vector<GroundLook>& looks);
// The materials of the shipped looks (ground/looks.json in the asset folder). When that file
// cannot be read, logs why and gives the one look of plain grass, so a scene still has ground.
std::vector<std::shared_ptr<Material>> LoadShippedGroundMaterials();

// GroundSwitcher: the ground look switcher of a scene that shows a level (one per scene,
// GroundSwitcher::Instance). groundMaterials[id] is the look of ground id `id`; currentID is
// the id last switched to and starts at 0; groundRenderer is the ground plane under the level.
// The scene sets the materials and the plane.
class GroundSwitcher : public Component, public SingleInstance<GroundSwitcher> {
  public:
    std::vector<std::shared_ptr<Material>> groundMaterials;
    int32_t currentID = 0;
    MeshRenderer* groundRenderer = nullptr;

    // Gives the ground plane look `id` and makes it current. An id without a look (a damaged
    // or newer level file) keeps the current look and logs one line; returns whether it
    // switched.
    bool Switch(int32_t id);
    // Shows or hides the ground plane.
    void SetVisible(bool isVisible);
};

}  // namespace vh
