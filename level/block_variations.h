#pragma once
// BlockVariations: the shape of a brick. A brick is 16 quarter-cell parts in a 4 x 4 grid;
// parts[4r + c] is row r, column c (row 0 nearest -z, column 0 nearest -x). A variation lists
// the parts it shows (an empty list shows all of them); variations[variationID] is the shape a
// level stores. Only drawing changes: colliders stay the template's.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace vh {

class GameObject;

class BlockVariations : public Component {
public:
    struct BlockVariation {
        std::string name;  // for authoring only
        std::vector<int32_t> activeParts;
        bool Shows(int32_t part) const;
    };

    std::vector<GameObject*> parts;  // set by the template, 16 in row order
    std::vector<BlockVariation> variations;
    int32_t currentVariationID = 0;

    // Applies variation `variationID`: sets currentVariationID and shows exactly its parts. The
    // id must be an index of `variations` (callers clamp stored ids, see IsValid).
    void SetVariation(int32_t variationID);
    // Moves to the next variation (wrapping to 0), applies it and returns its index.
    int32_t Change();
    bool IsValid(int32_t variationID) const {
        return variationID >= 0 && variationID < static_cast<int32_t>(variations.size());
    }
};

}  // namespace vh
