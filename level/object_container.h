#pragma once
// ObjectContainer: the object catalogue, one shared read-only asset. objectGroups is indexed by
// category (group 0 Brick ... group 5 Enemy), each group's objects by itemID; a record
// (categoryID, itemID) names objectGroups[categoryID].objects[itemID]. An entry names its icon
// (a picture name for the editor's buttons) and its two object templates: gameTemplate for the
// game and snapshot scenes, editorTemplate for the level editor. The catalogue is data:
// assets/catalogue/objects.json, which also describes the block looks and the brick's shape
// variations (see BlockTemplates).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "level/block_variations.h"
#include "level/editable_parameters.h"

namespace vh {

class ObjectContainer {
public:
    struct EditorObject {
        std::string icon;
        std::string gameTemplate;    // a registered template name
        std::string editorTemplate;  // a registered template name
    };
    struct EditorObjectGroup {
        std::string name;  // for authoring only
        std::vector<EditorObject> objects;
    };
    // How a block template looks and behaves (read by BlockTemplates).
    struct Look {
        std::string name;  // the game template's name; the editor one adds "Editor"
        std::string tag;
        uint32_t color = 0xffffff;  // 0xRRGGBB
        float height = 1.0f;
        bool parts = false;  // built of the 16 brick parts, with BlockVariations
        bool solid = true;   // stops tanks (a collider on the obstacle layer either way)
        // The editable parameters with their ranges and template values, in stored order (the
        // spawn point's: at least seven, in the order the battle reads them).
        std::vector<LE_ObjectParam> parameters;
    };
    // How many parameters a spawn point look must list: the battle reads the first seven.
    static constexpr size_t kSpawnPointParameterCount = 7;

    std::vector<EditorObjectGroup> objectGroups;
    std::vector<Look> looks;
    std::vector<BlockVariations::BlockVariation> brickVariations;

    // The entry of a record, or nullptr when the category or item is not in the catalogue.
    const EditorObject* Find(int32_t categoryID, int32_t itemID) const;

    // Reads a catalogue. Six groups in category order with at least one item each, every item
    // naming both templates, part indexes 0 to 15, and parameters of a known type whose template
    // value lies in their range, at least seven of them for a look tagged "Spawner"; otherwise
    // returns none with the reason.
    static std::optional<ObjectContainer> Parse(std::string_view json, std::string* error);
    static std::optional<ObjectContainer> Load(const std::filesystem::path& file,
                                               std::string* error);
    // assets/catalogue/objects.json, read once and kept. A shipped catalogue that cannot be read
    // logs the reason and gives an empty catalogue (every record is then skipped when placed).
    static const ObjectContainer& Default();
};

}  // namespace vh
