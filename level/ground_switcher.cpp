#include "level/ground_switcher.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"
#include "engine/io/asset_dir.h"
#include "engine/render/color.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/procedural_textures.h"

namespace vh {

namespace {

bool Fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return false;
}

// "#rrggbb" -> 0xRRGGBB.
bool ParseTint(const std::string& text, uint32_t& rgb) {
    if (text.size() != 7 || text[0] != '#')
        return false;
    uint32_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        char c = text[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    rgb = v;
    return true;
}

}  // namespace

const std::vector<std::string_view>& GroundPatterns() {
    static const std::vector<std::string_view> patterns = {"grass", "sand", "snow", "soil"};
    return patterns;
}

std::optional<std::vector<GroundLook>> ParseGroundLooks(std::string_view text, std::string* error) {
    using nlohmann::json;
    json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        Fail(error, "ground looks: not JSON");
        return std::nullopt;
    }
    if (!root.is_object() || !root.contains("looks") || !root["looks"].is_array()) {
        Fail(error, "ground looks: no \"looks\" list");
        return std::nullopt;
    }
    std::vector<GroundLook> looks;
    for (const json& item : root["looks"]) {
        const std::string at = "ground look " + std::to_string(looks.size());
        if (!item.is_object()) {
            Fail(error, at + ": not an object");
            return std::nullopt;
        }
        GroundLook look;
        if (!item.contains("name") || !item["name"].is_string() || !item.contains("pattern") ||
            !item["pattern"].is_string()) {
            Fail(error, at + ": needs a name and a pattern");
            return std::nullopt;
        }
        look.name = item["name"].get<std::string>();
        look.pattern = item["pattern"].get<std::string>();
        const auto& patterns = GroundPatterns();
        if (std::find(patterns.begin(), patterns.end(), look.pattern) == patterns.end()) {
            Fail(error, at + ": unknown pattern \"" + look.pattern + "\"");
            return std::nullopt;
        }
        if (item.contains("tint")) {
            if (!item["tint"].is_string() ||
                !ParseTint(item["tint"].get<std::string>(), look.tint)) {
                Fail(error, at + ": tint must read #rrggbb");
                return std::nullopt;
            }
        }
        if (item.contains("tiling")) {
            const json& t = item["tiling"];
            if (!t.is_number() || !std::isfinite(t.get<double>()) || t.get<double>() <= 0 ||
                t.get<double>() > 1e4) {
                Fail(error, at + ": tiling must be a positive number");
                return std::nullopt;
            }
            look.tiling = t.get<float>();
        }
        looks.push_back(std::move(look));
    }
    return looks;
}

std::optional<std::vector<GroundLook>> LoadGroundLooks(const std::filesystem::path& file,
                                                       std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail(error, "ground looks: cannot read " + file.string());
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseGroundLooks(text.str(), error);
}

std::vector<std::shared_ptr<Material>> MakeGroundMaterials(const std::vector<GroundLook>& looks) {
    const auto& patterns = GroundPatterns();
    std::vector<std::shared_ptr<Material>> materials;
    materials.reserve(looks.size());
    for (const GroundLook& look : looks) {
        auto at = std::find(patterns.begin(), patterns.end(), look.pattern);
        const int index = at == patterns.end() ? 0 : static_cast<int>(at - patterns.begin());
        auto material = Material::Make(ProceduralTextures::Ground(index), Color::Hex(look.tint));
        material->tiling = {look.tiling, look.tiling};
        material->specular = 0.02f;  // ground should not shine
        materials.push_back(std::move(material));
    }
    return materials;
}

std::vector<std::shared_ptr<Material>> LoadShippedGroundMaterials() {
    std::string error;
    auto looks = LoadGroundLooks(AssetDir::File("ground/looks.json"), &error);
    if (!looks || looks->empty()) {
        Log::Error(looks ? "ground looks: the list is empty" : error, "; using plain grass");
        looks = std::vector<GroundLook>{{"Grass", "grass", 0xffffff, 24.0f}};
    }
    return MakeGroundMaterials(*looks);
}

bool GroundSwitcher::Switch(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= groundMaterials.size() || !groundMaterials[id]) {
        Log::Warning("Ground look ", id, " does not exist; keeping look ", currentID);
        return false;
    }
    if (groundRenderer)
        groundRenderer->SetMaterial(groundMaterials[id]);
    currentID = id;
    return true;
}

void GroundSwitcher::SetVisible(bool isVisible) {
    if (groundRenderer)
        groundRenderer->SetVisible(isVisible);
}

}  // namespace vh
