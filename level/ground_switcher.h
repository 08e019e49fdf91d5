#pragma once
// Ground looks: the surfaces a level may lay under its cells, chosen per level by ground id
// (stored under "Ground" in the level's additional data). The shipped looks are data, in
// assets/ground/looks.json, listed in ground id order: a painted pattern, a tint and a tiling.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vh {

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

}  // namespace vh
