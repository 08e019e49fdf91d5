#include "level/object_container.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "engine/core/log.h"
#include "engine/io/asset_dir.h"
#include "level/object_type.h"

namespace vh {
namespace {

using nlohmann::json;

bool Fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

bool ParseColor(const std::string& s, uint32_t& out) {
    if (s.size() != 7 || s[0] != '#') return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str() + 1, &end, 16);
    if (*end != '\0') return false;
    out = static_cast<uint32_t>(v);
    return true;
}

const char* const kGroupNames[] = {"Brick", "Metal", "Forest", "Water", "Ice", "Enemy"};

// One editable parameter of a look: {"name", "type": "Int" | "Float" | "Bool", "value", "min",
// "max", "unit"}.
bool ParseParameter(const std::string& look, size_t index, const json& p, LE_ObjectParam& out,
                    std::string* error) {
    std::string where = "look " + look + " parameter " + std::to_string(index);
    if (!p.is_object())
        return Fail(error, where + " is not an object");
    out.name = p.value("name", "");
    if (out.name.empty())
        return Fail(error, where + " has no name");
    std::string type = p.value("type", "");
    if (type == "Int") {
        out.type = LE_ObjectParam::Type::Int;
    } else if (type == "Float") {
        out.type = LE_ObjectParam::Type::Float;
    } else if (type == "Bool") {
        out.type = LE_ObjectParam::Type::Bool;
    } else {
        return Fail(error, where + " (" + out.name + ") has no type Int, Float or Bool");
    }
    for (const char* key : {"value", "min", "max"}) {
        if (!p.contains(key) || !p[key].is_number()) {
            return Fail(error, where + " (" + out.name + ") needs a number \"" + key + "\"");
        }
    }
    out.currentValue = p["value"].get<float>();
    out.minValue = p["min"].get<float>();
    out.maxValue = p["max"].get<float>();
    if (p.contains("unit") && !p["unit"].is_string()) {
        return Fail(error, where + " (" + out.name + ") has a unit that is not text");
    }
    out.unit = p.value("unit", "");
    if (!(out.minValue <= out.currentValue && out.currentValue <= out.maxValue)) {
        return Fail(error, where + " (" + out.name + ") has a value outside its range");
    }
    return true;
}

}  // namespace

const ObjectContainer::EditorObject* ObjectContainer::Find(int32_t categoryID,
                                                           int32_t itemID) const {
    if (categoryID < 0 || categoryID >= static_cast<int32_t>(objectGroups.size())) return nullptr;
    const auto& objects = objectGroups[categoryID].objects;
    if (itemID < 0 || itemID >= static_cast<int32_t>(objects.size())) return nullptr;
    return &objects[itemID];
}

std::optional<ObjectContainer> ObjectContainer::Parse(std::string_view text, std::string* error) {
    json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        Fail(error, "the catalogue is not a JSON object");
        return std::nullopt;
    }
    ObjectContainer c;
    const json& groups = root.value("groups", json::array());
    if (!groups.is_array() || groups.size() != static_cast<size_t>(kStoredCategoryCount)) {
        Fail(error, "the catalogue needs six groups, Brick to Enemy");
        return std::nullopt;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        EditorObjectGroup group;
        group.name = groups[g].value("name", "");
        if (group.name != kGroupNames[g]) {
            Fail(error, "group " + std::to_string(g) + " must be " + kGroupNames[g]);
            return std::nullopt;
        }
        const json& objects = groups[g].value("objects", json::array());
        if (!objects.is_array() || objects.empty()) {
            Fail(error, "group " + group.name + " has no objects");
            return std::nullopt;
        }
        for (const json& o : objects) {
            EditorObject e;
            e.icon = o.value("icon", "");
            e.gameTemplate = o.value("gameTemplate", "");
            e.editorTemplate = o.value("editorTemplate", "");
            if (e.gameTemplate.empty() || e.editorTemplate.empty()) {
                Fail(error, "an object of group " + group.name + " lacks a template name");
                return std::nullopt;
            }
            group.objects.push_back(std::move(e));
        }
        c.objectGroups.push_back(std::move(group));
    }
    const json& looks = root.value("looks", json::object());
    for (const auto& [name, l] : looks.items()) {
        Look look;
        look.name = name;
        look.tag = l.value("tag", "");
        look.height = l.value("height", 1.0f);
        look.parts = l.value("parts", false);
        look.solid = l.value("solid", true);
        if (!ParseColor(l.value("color", "#ffffff"), look.color) || look.height <= 0) {
            Fail(error, "look " + name + " has a bad colour or height");
            return std::nullopt;
        }
        const json& parameters = l.value("parameters", json::array());
        if (!parameters.is_array()) {
            Fail(error, "look " + name + " has parameters that are not a list");
            return std::nullopt;
        }
        for (size_t i = 0; i < parameters.size(); ++i) {
            LE_ObjectParam param;
            if (!ParseParameter(name, i, parameters[i], param, error))
                return std::nullopt;
            look.parameters.push_back(std::move(param));
        }
        if (look.tag == "Spawner" && look.parameters.size() < kSpawnPointParameterCount) {
            Fail(error, "look " + name + " is a spawn point and needs at least " +
                            std::to_string(kSpawnPointParameterCount) + " parameters");
            return std::nullopt;
        }
        c.looks.push_back(std::move(look));
    }
    const json& variations = root.value("brickVariations", json::array());
    for (const json& v : variations) {
        BlockVariations::BlockVariation bv;
        bv.name = v.value("name", "");
        for (const json& p : v.value("activeParts", json::array())) {
            if (!p.is_number_integer() || p.get<int>() < 0 || p.get<int>() > 15) {
                Fail(error, "brick variation " + bv.name + " names a part outside 0 to 15");
                return std::nullopt;
            }
            bv.activeParts.push_back(p.get<int32_t>());
        }
        c.brickVariations.push_back(std::move(bv));
    }
    if (c.brickVariations.empty()) c.brickVariations.push_back({"full", {}});
    return c;
}

std::optional<ObjectContainer> ObjectContainer::Load(const std::filesystem::path& file,
                                                     std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail(error, "cannot open " + file.string());
        return std::nullopt;
    }
    std::string text{std::istreambuf_iterator<char>(in), {}};
    auto c = Parse(text, error);
    if (!c && error != nullptr) *error = file.string() + ": " + *error;
    return c;
}

const ObjectContainer& ObjectContainer::Default() {
    static const ObjectContainer catalogue = [] {
        std::string error;
        auto c = Load(AssetDir::File("catalogue/objects.json"), &error);
        if (!c) {
            // A broken installation: every record is then skipped (and logged) when placed.
            Log::Error("The object catalogue cannot be read: ", error);
            return ObjectContainer{};
        }
        return *c;
    }();
    return catalogue;
}

}  // namespace vh
